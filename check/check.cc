#include "check/check.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check/options.h"
#include "check/propose.h"
#include "check/render.h"
#include "check/report.h"
#include "check/scan.h"
#include "check/verdicts.h"
#include "companion/decode.h"
#include "companion/input_file.h"
#include "companion/output_file.h"
#include "companion/wording.h"
#include "textfile/os_file.h"
#include "textfile/text.h"

namespace tagstamp {
namespace {

constexpr std::string_view kProgram = "tagstamp-check";

// The path of a name as the converter finds it: upper-cased, then matched
// against the names on disk in any case of their letters.
std::string PathOf(const std::string& name) {
  return name == "-" ? name : FoundPath(UpperCase(name));
}

// What the line ends of a file read through say: a problem, when tagstamp
// reads its lines otherwise than its user does.
void NoteLineEnds(const std::string& name, const LineEndNotes& notes,
                  std::vector<Finding>* findings) {
  const std::optional<LineEndTrouble> trouble = LineEndsSaid(name, notes);
  if (!trouble) {
    return;
  }
  const bool lineFeedsAlone = trouble->line == 0;
  findings->push_back(Finding{
      lineFeedsAlone ? "lf-line-ends" : "mixed-line-ends",
      true,
      name + (lineFeedsAlone ? "" : ":" + std::to_string(trouble->line)) +
          ": " + trouble->what,
      lineFeedsAlone ? 1 : notes.lineFeeds,
      {Place{name, trouble->line, 0}}});
}

// Writes what the run made to its output; false, with the failure said.
bool Put(const Program& program, const CheckOptions& options,
         std::span<const RunInput> inputs, const std::string& bytes) {
  OutputFile output;
  if (!output.Open(program, options.output, inputs)) {
    return false;
  }
  program.WorkBegun();
  if (const OsResult written = WriteAll(output.Descriptor(), bytes);
      written.error != 0) {
    program.SayAbout(
        options.output.empty() ? "standard output" : options.output,
        SystemReason(written.error));
    return false;
  }
  return output.Keep(program);
}

int Propose(const Program& program, const CheckOptions& options,
            Decoder* decoder, std::size_t blockSize) {
  const std::string& name = *options.source;
  std::string why;
  SourceReport source;
  {
    InputFile input;
    if (!input.Open(program, name, PathOf(name), &why)) {
      program.SayAbout(name, why);
      return kCheckUnreadable;
    }
    std::vector<Finding> findings;
    const FieldTable none;
    source = ScanSource(name == "-" ? "standard input" : name,
                        input.Descriptor(), none, options.lineEnds, decoder,
                        blockSize, &findings, kProposalColumns);
  }
  if (source.unread) {
    program.SayAbout(name, *source.unread);
    return kCheckUnreadable;
  }
  if (source.records == 0) {
    program.SayAbout(name, "holds no record line (no line that is not empty)");
    return kCheckUnreadable;
  }
  std::vector<RunInput> inputs;
  AddRunInput(program, PathOf(name), name == "-", "the source " + name,
              &inputs);
  return Put(program, options, inputs, ProposeSettings(source, decoder))
             ? kCheckAllKept
             : kCheckUnreadable;
}

int Check(const Program& program, int argc, char** argv,
          std::size_t blockSize) {
  CheckOptions options;
  if (const std::optional<int> ended =
          ReadCheckOptions(program, argc, argv, &options)) {
    return *ended;
  }
  const std::unique_ptr<Decoder> decoder =
      OpenDecoder(program, options.encoding);
  if (decoder == nullptr) {
    return kCheckUnreadable;
  }
  if (options.propose) {
    return Propose(program, options, decoder.get(), blockSize);
  }
  Report report;
  report.samples = options.samples;
  SettingsReport& settings = report.settings;
  settings.name = options.settings;
  std::string why;
  bool read = false;
  {
    InputFile input;
    if (!input.Open(program, options.settings, PathOf(options.settings),
                    &why)) {
      program.SayAbout(options.settings, why);
      return kCheckUnreadable;
    }
    read = ReadVerdicts(input.Descriptor(), options.lineEnds, &settings, &why);
  }
  if (!read) {
    program.SayAbout(options.settings, why);
    return kCheckUnreadable;
  }
  if (options.lineEnds == LineEnds::kAtReturn) {
    NoteLineEnds(options.settings, settings.lineEnds, &report.findings);
  }
  if (settings.ignored > 0) {
    report.findings.push_back(
        Finding{"ignored-lines",
                true,
                std::to_string(settings.ignored) +
                    (settings.ignored == 1 ? " settings line is"
                                           : " settings lines are") +
                    " ignored, so tagstamp leaves out what " +
                    (settings.ignored == 1 ? "it" : "they") + " would define",
                settings.ignored,
                {}});
  }
  std::vector<RunInput> inputs;
  AddRunInput(program, PathOf(options.settings), options.settings == "-",
              "the settings file " + options.settings, &inputs);
  bool sourceTrouble = false;
  if (options.source) {
    const std::string& name = *options.source;
    const std::string shown = name == "-" ? "standard input" : name;
    AddRunInput(program, PathOf(name), name == "-",
                name == "-" ? shown : "the source " + name, &inputs);
    InputFile input;
    if (!input.Open(program, name, PathOf(name), &why)) {
      program.SayAbout(name, why);
      sourceTrouble = true;
    } else {
      report.source = ScanSource(shown, input.Descriptor(), settings.table,
                                 options.lineEnds, decoder.get(), blockSize,
                                 &report.findings);
      const SourceReport& source = *report.source;
      if (source.unread) {
        program.SayAbout(name, *source.unread);
        sourceTrouble = true;
      } else if (source.records == 0) {
        program.SayAbout(name,
                         "holds no record line (no line that is not empty)");
        sourceTrouble = true;
      }
      if (options.lineEnds == LineEnds::kAtReturn && !source.unread) {
        NoteLineEnds(shown, source.lineEnds, &report.findings);
      }
      WarnBeyondFirstRecord(source, &settings);
    }
  }
  std::string out;
  switch (options.format) {
    case CheckFormat::kText:
      out = TextReport(report, decoder.get());
      break;
    case CheckFormat::kJson:
      out = JsonReport(report, decoder.get());
      break;
    case CheckFormat::kHtml:
      out = HtmlReport(report, decoder.get());
      break;
  }
  if (!Put(program, options, inputs, out)) {
    return kCheckUnreadable;
  }
  return report.HasProblem() || sourceTrouble ? kCheckSomeIgnored
                                              : kCheckAllKept;
}

}  // namespace

int RunCheck(int argc, char** argv, int messages, std::size_t blockSize) {
  const Program program(kProgram, messages);
  return program.Run([&] { return Check(program, argc, argv, blockSize); });
}

}  // namespace tagstamp
