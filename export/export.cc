#include "export/export.h"

#include <memory>
#include <string>
#include <vector>

#include "companion/decode.h"
#include "companion/output.h"
#include "companion/output_file.h"
#include "export/field_names.h"
#include "export/options.h"
#include "export/rows.h"
#include "export/writer.h"
#include "settings/field_table.h"
#include "settings/load_settings.h"
#include "stream/message_reader.h"
#include "stream/settings_file.h"
#include "textfile/os_file.h"

namespace tagstamp {
namespace {

constexpr std::string_view kProgram = "tagstamp-export";

// The line-end warnings for a file read through: its lines end in LF alone,
// or it mixes line ends.
void SayLineEnds(const Program& program, const std::string& name,
                 const LineEndNotes& notes, bool settings) {
  if (notes.lineFeeds == 0) {
    return;
  }
  if (!notes.sawCarriageReturn) {
    program.SayAbout(
        name, settings ? "its lines end in LF alone, so tagstamp reads it as "
                         "one line; " +
                             LineEndFix(name) + ", or give --newline=lf"
                       : "lines end in LF alone, so the whole file is one "
                         "line; use --newline=lf");
    return;
  }
  program.SayAbout(
      name + ":" + std::to_string(notes.firstLineFeedLine),
      "warning: an LF inside the line (the file mixes line ends); tagstamp "
      "reads it as part of the line (" +
          std::to_string(notes.lineFeeds) +
          (notes.lineFeeds == 1 ? " LF" : " LFs") + " inside lines in all); " +
          LineEndFix(name));
}

// The settings and what the output makes of them.
struct Fields {
  FieldTable table;
  // The labels decoded, and the names the output gives them.
  std::vector<std::string> labels;
  std::vector<std::string> names;
};

// Reads the settings with the line rules of the run; false, with the message
// said, when they cannot be used.
bool LoadFields(const Program& program, const ExportOptions& options,
                const std::string& path, Decoder* decoder, Fields* fields) {
  const std::string& name = options.settings;
  const OsResult opened = Os().OpenToStream(path);
  if (opened.error != 0) {
    std::string why = SystemReason(opened.error);
    if (!options.settingsGiven) {
      why += "; give the settings file with -s FILE";
    }
    program.SayAbout(name, why);
    return false;
  }
  const int fd = static_cast<int>(opened.value);
  std::vector<std::pair<std::int64_t, std::string>> definitions;
  std::int64_t firstLeftOut = 0;
  const SettingsFileRead read = ReadSettingsFile(
      fd, options.lineEnds, &fields->table,
      [&](std::int64_t number, std::string_view line, LineVerdict verdict) {
        if (verdict == LineVerdict::kDefinition) {
          definitions.emplace_back(number, std::string(line));
        } else if (verdict == LineVerdict::kTableFull && firstLeftOut == 0) {
          firstLeftOut = number;
        }
      });
  (void)Os().Close(fd);
  if (read.readError != 0) {
    program.SayAbout(name, SystemReason(read.readError));
    return false;
  }
  if (read.lines == 0) {
    program.SayAbout(name, "holds no line");
    return false;
  }
  if (options.lineEnds == LineEnds::kAtReturn) {
    SayLineEnds(program, name, read.lineEnds, true);
  }
  const FieldTable& table = fields->table;
  if (table.count == 0) {
    program.SayAbout(name,
                     "warning: gives no field definition, so the messages "
                     "have no fields");
  }
  if (firstLeftOut != 0) {
    program.SayAbout(name + ":" + std::to_string(firstLeftOut),
                     "warning: a definition after the first " +
                         std::to_string(kMaxFieldDefinitions) +
                         ", which tagstamp leaves out, as it does every one "
                         "after it");
  }
  for (std::int64_t j = 0; j < table.count; ++j) {
    const FieldDefinition& field = table.entries[static_cast<std::size_t>(j)];
    std::string label;
    std::size_t bad = 0;
    if (!decoder->DecodeAll(field.label, &label, &bad)) {
      const auto& [number, line] = definitions[static_cast<std::size_t>(j)];
      const std::size_t at = line.find(field.label);
      char hex[8];
      std::snprintf(
          hex, sizeof hex, "0x%02X",
          static_cast<unsigned>(static_cast<unsigned char>(field.label[bad])));
      program.SayAbout(
          name + ":" + std::to_string(number),
          std::string("byte ") + hex + " at column " +
              std::to_string((at == std::string::npos ? 0 : at) + bad + 1) +
              " is not " + decoder->Name());
      return false;
    }
    fields->labels.push_back(std::move(label));
  }
  fields->names =
      UniqueFieldNames(fields->labels, options.format == ExportFormat::kCsv);
  return true;
}

// Whether a source looks like a settings file given where a source goes:
// it holds definition lines, and no line longer than the longest of them.
// A settings file is small, so a source of more lines than any settings file
// has is not looked at beyond them.
class SettingsLookalike {
 public:
  void See(const Message& message) {
    if (lines > kMostLines) [[likely]] {
      return;
    }
    lines += static_cast<std::int64_t>(message.body.size()) + 2;
    if (lines > kMostLines) {
      definitions = 0;
      return;
    }
    See(message.record);
    for (const MessageLine& line : message.body) {
      See(line);
    }
    if (message.hasSeparator) {
      See(message.separator);
    }
  }
  bool Looks() const { return definitions > 0 && longest <= longestDefinition; }
  std::int64_t Definitions() const { return definitions; }

 private:
  // Lengths are those of the lines as the messages hold them: a body line
  // without its trailing blanks, a record as it is.
  void See(const MessageLine& line) {
    longest = std::max(longest, line.text.size());
    // A definition holds commas; most lines of a message file do not.
    if ((line.kinds & kHoldsComma) != 0) [[unlikely]] {
      scratch.count = 0;
      if (HandleSettingsLine(line.text, &scratch) == LineVerdict::kDefinition) {
        ++definitions;
        longestDefinition = std::max(longestDefinition, line.text.size());
      }
    }
  }

  static constexpr std::int64_t kMostLines = 10000;

  FieldTable scratch;
  std::int64_t lines = 0;
  std::int64_t definitions = 0;
  std::size_t longest = 0;
  std::size_t longestDefinition = 0;
};

class Exporter {
 public:
  Exporter(const Program& frame, const ExportOptions& chosen, Fields* settings,
           Decoder* decoder, OutputFile* destination, std::size_t readBlock)
      : program(frame),
        options(chosen),
        blockSize(readBlock),
        output(destination),
        out(destination->Descriptor()),
        writer(options.format == ExportFormat::kCsv
                   ? MakeCsvWriter(&out)
                   : MakeJsonLinesWriter(&out)),
        rows(settings->table, settings->labels, decoder, options.keepBlanks) {
    writer->Begin(settings->names);
  }

  // Exports every source; the exit status.
  int Run() {
    bool every = true;
    for (const std::string& source : options.sources) {
      every = ExportSource(source) && every;
      if (out.Error() != 0) {
        break;
      }
    }
    out.Flush();
    if (const int error = out.Error(); error != 0) {
      // A reader that went away (as `head` does) ends the run without a
      // word.
      if (error != EPIPE) {
        program.SayAbout(
            options.output.empty() ? "standard output" : options.output,
            SystemReason(error));
      }
      return kExportIncomplete;
    }
    if (!every) {
      if (!options.output.empty()) {
        program.SayAbout(options.output,
                         "not replaced, as not every source was exported");
      }
      return kExportIncomplete;
    }
    return output->Keep(program) ? kExportDone : kExportIncomplete;
  }

 private:
  // Exports the messages of one source; false when it could not be read
  // through, or held a byte that is no text in its code page, or a message
  // too large to hold.
  bool ExportSource(const std::string& name) {
    int fd = program.Standard(kStandardInput);
    if (name != "-") {
      const OsResult opened = Os().OpenToStream(name);
      if (opened.error != 0) {
        program.SayAbout(name, SystemReason(opened.error));
        return false;
      }
      fd = static_cast<int>(opened.value);
    }
    const std::string shown = Utf8Shown(name);
    writer->StartSource(shown);
    MessageReader reader(fd, blockSize, options.lineEnds);
    SettingsLookalike lookalike;
    const bool read = ReadMessages(name, shown, &reader, &lookalike);
    if (name != "-") {
      (void)Os().Close(fd);
    }
    if (read && options.lineEnds == LineEnds::kAtReturn) {
      SayLineEnds(program, name, reader.LineEndsSeen(), false);
    }
    if (read && lookalike.Looks()) {
      program.SayAbout(
          name, "warning: it looks like a settings file (" +
                    std::to_string(lookalike.Definitions()) +
                    (lookalike.Definitions() == 1 ? " line is" : " lines are") +
                    " field definitions, and no line is longer than they "
                    "are); give the settings file with -s FILE");
    }
    return read;
  }

  bool ReadMessages(const std::string& name, const std::string& shown,
                    MessageReader* reader, SettingsLookalike* lookalike) {
    bool whole = true;
    for (;;) {
      const Message* message = nullptr;
      switch (reader->Next(&message)) {
        case MessageStep::kMessage:
          lookalike->See(*message);
          problems.clear();
          if (!rows.Make(*message, &row, &problems)) {
            for (const std::string& problem : problems) {
              std::string what = shown;
              what += ':';
              what += problem;
              program.Say(what);
            }
            return false;
          }
          writer->Write(row);
          program.WorkBegun();
          if (out.Error() != 0) {
            return false;
          }
          break;
        case MessageStep::kTooLarge:
          program.Say(shown + ":" + std::to_string(reader->TooLargeAt()) +
                      ": the message is too large for the memory available");
          whole = false;
          break;
        case MessageStep::kWaiting:
          // What is complete goes out before a read that would wait; a
          // file written first under another name has no reader yet.
          if (output->IsStandardOutput()) {
            out.Flush();
            if (out.Error() != 0) {
              return false;
            }
          }
          break;
        case MessageStep::kReadFailed:
          program.SayAbout(name, SystemReason(reader->ReadError()));
          return false;
        case MessageStep::kEnd:
          return whole;
      }
    }
  }

  const Program& program;
  const ExportOptions& options;
  std::size_t blockSize;
  OutputFile* output;
  OutputStream out;
  std::unique_ptr<Writer> writer;
  RowMaker rows;
  Row row;
  std::vector<std::string> problems;
};

int Export(const Program& program, int argc, char** argv,
           std::size_t blockSize) {
  ExportOptions options;
  if (const std::optional<int> ended =
          ReadExportOptions(program, argc, argv, &options)) {
    return *ended;
  }
  const std::unique_ptr<Decoder> decoder =
      OpenDecoder(program, options.encoding);
  if (decoder == nullptr) {
    return kExportCannotStart;
  }
  // A name given is used as it is; the default is found as the converter
  // finds it, in any case of its letters.
  const std::string settingsPath =
      options.settingsGiven ? options.settings : FoundPath(options.settings);
  // The files the run reads, which the output may not be.
  std::vector<RunInput> inputs;
  AddRunInput(program, settingsPath, false,
              "the settings file " + options.settings, &inputs);
  for (const std::string& source : options.sources) {
    AddRunInput(program, source, source == "-",
                source == "-" ? "standard input" : "the source " + source,
                &inputs);
  }
  OutputFile output;
  if (!output.Open(program, options.output, inputs)) {
    return kExportCannotStart;
  }
  Fields fields;
  if (!LoadFields(program, options, settingsPath, decoder.get(), &fields)) {
    return kExportCannotStart;
  }
  Exporter exporter(program, options, &fields, decoder.get(), &output,
                    blockSize);
  return exporter.Run();
}

}  // namespace

int RunExport(int argc, char** argv, int messages, std::size_t blockSize) {
  const Program program(kProgram, messages);
  return program.Run([&] { return Export(program, argc, argv, blockSize); });
}

}  // namespace tagstamp
