/*
 * Runs the checker from its arguments to an exit status. Check reads the options and opens the
 * decoder, then either hands over to Propose, which fits a settings text to the sources, or reads
 * the settings, scans at most one source against them and renders the findings in the chosen
 * format. Both modes open the output before they read any input and write to it once, at the end,
 * through WriteOutput. A file that cannot be opened ends the run, except the source in Check,
 * which becomes a finding in the report.
 */
#include "check/check.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check/findings.h"
#include "check/layout_view.h"
#include "check/options.h"
#include "check/propose.h"
#include "check/render.h"
#include "check/report.h"
#include "check/scan.h"
#include "check/verdicts.h"
#include "check/wording.h"
#include "companion/decode.h"
#include "companion/input_file.h"
#include "companion/output_file.h"
#include "companion/run_names.h"
#include "companion/wording.h"
#include "stream/record_reader.h"
#include "textfile/os_file.h"
#include "types/type_guess.h"

namespace tagstamp {
namespace {

constexpr std::string_view kProgram = "tagstamp-check";

// A file the run is given: as typed, and the file read for it, which is the
// one the converter reads for that name; standard input for "-".
struct GivenFile {
  std::string typed;
  // What ConverterPath gives, even when no file answers to it; "-" for standard input.
  std::string path;
  // The name used in messages, with its role in front, as in "the source" and then the path.
  std::string shown;
  // A file answers to the path.
  bool found = false;

  bool IsStandardInput() const { return typed == "-"; }
};

GivenFile Given(const std::string& typed, std::string_view role) {
  GivenFile file;
  file.typed = typed;
  file.path = typed == "-" ? typed : ConverterPath(typed);
  // A name that no file answers to, in any case, is said as it was typed.
  FileStatus status;
  // "-" is not looked up, so found stays false for standard input.
  file.found =
      typed != "-" && Os().StatusOf(file.path, true, &status).error == 0;
  file.shown = typed == "-"
                   ? "standard input"
                   : std::string(role) + " " + (file.found ? file.path : typed);
  return file;
}

// The name a report gives a file: the one read (the one typed when there is
// none), or "standard input".
std::string ReadName(const GivenFile& file) {
  // Standard input must be tested first: its found is false, and the last branch would give "-".
  return file.IsStandardInput() ? "standard input"
         : file.found           ? file.path
                                : file.typed;
}

// The output, refused before anything is read when it may not be written:
// a name that is, in any case of its letters, a file the run reads or the
// converter would read, and anything OutputFile refuses.
bool OpenOutput(const Program& program, const CheckOptions& options,
                const std::vector<GivenFile>& files, OutputFile* output) {
  // The same files go into two lists: named for the comparison by name, inputs for the checks made
  // when the output is opened.
  std::vector<NamedInput> named;
  std::vector<RunInput> inputs;
  for (const GivenFile& file : files) {
    named.push_back(NamedInput{file.path, file.shown});
    AddRunInput(program, file.path, file.IsStandardInput(), file.shown,
                &inputs);
  }
  // A name that matches an input fails here and never reaches Open.
  return OutputNamesNoInput(program, options.output, named) &&
         output->Open(program, options.output, inputs);
}

// Writes what the run made to its output; false, with the failure said.
bool WriteOutput(const Program& program, const CheckOptions& options,
                 OutputFile* output, const std::string& bytes) {
  program.WorkBegun();
  if (const OsResult written = WriteAll(output->Descriptor(), bytes);
      written.error != 0) {
    program.SayAbout(
        options.output.empty() ? "standard output" : options.output,
        SystemReason(written.error));
    return false;
  }
  // Reached only when WriteAll reported no error; after a failed write Keep is not called.
  return output->Keep(program);
}

// Reads the sources up to twice: first through one scan shared by all of them, from which the
// fields are proposed, then for the types of the values in those fields. Doubtful line ends or a
// proposal without fields still write the text, but the status is then kCheckProblem.
int Propose(const Program& program, const CheckOptions& options,
            Decoder* decoder, std::size_t blockSize) {
  std::vector<GivenFile> files;
  for (const std::string& source : options.sources) {
    files.push_back(Given(source, "the source"));
  }
  OutputFile output;
  if (!OpenOutput(program, options, files, &output)) {
    return kCheckCannotRun;
  }
  // There is no layout to check against yet, so the table is empty and the view rests on
  // kProposalColumns alone.
  const FieldTable none;
  const LayoutView view = ViewOf(none, kProposalColumns);
  SourceScan scan(none, view, decoder);
  std::vector<std::string> names;
  bool trouble = false;
  for (const GivenFile& file : files) {
    std::string why;
    InputFile input;
    if (!input.Open(program, file.typed, file.path, &why)) {
      program.SayAbout(ReadName(file), why);
      return kCheckCannotRun;
    }
    LineEndNotes notes;
    int error = 0;
    if (!scan.Read(ReadName(file), input.Descriptor(), options.lineEnds,
                   blockSize, &notes, &error)) {
      program.SayAbout(file.typed, SystemReason(error));
      return kCheckCannotRun;
    }
    names.push_back(ReadName(file));
    if (const std::optional<LineEndTrouble> ends =
            LineEndsSaid(ReadName(file), notes)) {
      // A proposal fitted to a file that tagstamp reads otherwise would be
      // fitted to what the converter does not see.
      program.SayAbout(
          ReadName(file) +
              (ends->line > 0 ? ":" + std::to_string(ends->line) : ""),
          ends->what + ", or propose with --newline=lf");
      trouble = true;
    }
  }
  // Finish needs somewhere to put findings, but a proposal uses only the source report it returns.
  std::vector<Finding> findings;
  const SourceReport source = scan.Finish(&findings);
  if (source.records == 0) {
    program.Say(
        "no record line (no line that is not empty) in what was read: "
        "nothing to propose");
    // Returns before WriteOutput, so nothing is written when there are no records.
    return kCheckProblem;
  }
  // The type that every value of a proposed field fits goes beside it as a
  // comment: the sources are read again for the values, which only files
  // can be.
  std::vector<std::optional<TypeProposal>> types;
  // A single "-" among the sources leaves types empty for the whole proposal, not just for that
  // source.
  if (std::none_of(files.begin(), files.end(), [](const GivenFile& file) {
        return file.IsStandardInput();
      })) {
    std::vector<std::string> unused;
    const std::vector<ProposedField> fields = ProposedFields(source, &unused);
    // One guess for each field, in the order of fields, which types keeps. The guesses span all
    // the files, so a type has to fit the values of every source.
    std::vector<TypeGuess> guesses(fields.size());
    for (const GivenFile& file : files) {
      std::string why;
      InputFile input;
      if (!input.Open(program, file.typed, file.path, &why)) {
        program.SayAbout(ReadName(file), why);
        return kCheckCannotRun;
      }
      RecordReader reader(input.Descriptor(), blockSize, options.lineEnds);
      SourceLine line;
      for (RecordStep step = reader.Next(&line);
           step != RecordStep::kEnd && step != RecordStep::kReadFailed;
           step = reader.Next(&line)) {
        if (step != RecordStep::kRecord) {
          continue;
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
          // Columns count from 1 and last is included: a field from 11 to 18 gives from = 10 and a
          // length of 18 - 10 = 8. A line of 14 bytes yields the 4 it has there, and a line of 10
          // or fewer is passed over, so the field counts as absent rather than as an empty value.
          const auto from = static_cast<std::size_t>(fields[i].first - 1);
          if (from < line.text.size()) {
            guesses[i].See(line.text.substr(
                from, static_cast<std::size_t>(fields[i].last) - from));
          }
        }
      }
    }
    for (const TypeGuess& guess : guesses) {
      types.push_back(guess.Proposal());
    }
  }
  const Proposal proposal = ProposeSettings(source, names, decoder, types);
  for (const std::string& warning : proposal.warnings) {
    program.Say(warning);
  }
  if (proposal.fields.empty()) {
    trouble = true;
  }
  if (!WriteOutput(program, options, &output, proposal.text)) {
    return kCheckCannotRun;
  }
  return trouble ? kCheckProblem : kCheckNoProblem;
}

int Check(const Program& program, int argc, char** argv,
          std::size_t blockSize) {
  CheckOptions options;
  // A value here means that the run ends with its options, and is the exit status; no value means
  // go on.
  if (const std::optional<int> ended =
          ReadCheckOptions(program, argc, argv, &options)) {
    return *ended;
  }
  // Owned here for the whole run; Propose, the scan and the report writers only borrow the
  // pointer.
  const std::unique_ptr<Decoder> decoder =
      OpenDecoder(program, options.encoding);
  if (decoder == nullptr) {
    return kCheckCannotRun;
  }
  if (options.propose) {
    return Propose(program, options, decoder.get(), blockSize);
  }
  // The settings file comes first and the source, if there is one, second. The uses of front() and
  // back() below depend on this order.
  std::vector<GivenFile> files = {Given(options.settings, "the settings file")};
  if (!options.sources.empty()) {
    files.push_back(Given(options.sources.front(), "the source"));
  }
  OutputFile output;
  if (!OpenOutput(program, options, files, &output)) {
    return kCheckCannotRun;
  }
  Report report;
  report.samples = options.samples;
  SettingsReport& settings = report.settings;
  settings.typed = files.front().typed;
  settings.name = ReadName(files.front());
  std::string why;
  bool read = false;
  {
    // The block ends the life of this input before another one is opened for the source.
    InputFile input;
    if (!input.Open(program, files.front().typed, files.front().path, &why)) {
      program.SayAbout(settings.name, why);
      return kCheckCannotRun;
    }
    read = ReadVerdicts(input.Descriptor(), options.lineEnds, &settings, &why);
  }
  // Without settings there is no layout to check against, so a failure here ends the run with no
  // report.
  if (!read) {
    program.SayAbout(settings.name, why);
    return kCheckCannotRun;
  }
  if (options.lineEnds == LineEnds::kAtReturn) {
    FindLineEnds(settings.name, settings.lineEnds, &report.findings);
  }
  FindIgnoredLines(settings, &report.findings);
  FindTypeLines(settings, &report.findings);
  // Built once, from the settings alone, because the scan and FindLayout must work on the same
  // columns.
  report.view =
      ViewOf(settings.table, CountedColumns(LayoutEnd(settings.table)));
  if (files.size() > 1) {
    const GivenFile& file = files.back();
    const std::string name = ReadName(file);
    InputFile input;
    // Prepared for two failures, a source that does not open and one whose reading stops midway.
    // Each fills in its reason and count, and only then is the finding added.
    Finding unread;
    unread.cause = Cause::kSourceUnreadable;
    unread.problem = true;
    unread.file = name;
    if (!input.Open(program, file.typed, file.path, &why)) {
      // The run goes on: the findings about the settings are still reported, with no source report
      // beside them.
      program.SayAbout(name, why);
      unread.reason = why;
      unread.count = 1;
      report.findings.push_back(unread);
    } else {
      // The last argument is an empty span when the settings declare no types. Otherwise it
      // borrows settings.types, which must stay in place while the scan works.
      SourceScan scan(
          settings.table, report.view, decoder.get(), byte_search::kSearch,
          settings.declaresTypes ? std::span<const FieldType>(settings.types)
                                 : std::span<const FieldType>());
      LineEndNotes notes;
      int error = 0;
      const bool whole = scan.Read(name, input.Descriptor(), options.lineEnds,
                                   blockSize, &notes, &error);
      // Finish is called even after a failed read, so that the records seen up to then are still
      // reported.
      report.source = scan.Finish(&report.findings);
      SourceReport& source = *report.source;
      // These are set after Finish, because the assignment above replaces the whole source report.
      source.typed = file.typed;
      source.name = name;
      source.lineEnds = notes;
      // The failed read is tested first: when reading broke off, a count of zero does not show
      // that the file has no records.
      if (!whole) {
        program.SayAbout(name, SystemReason(error));
        unread.reason = SystemReason(error) + " after " +
                        Counted(source.records, "record", "records");
        unread.count = 1;
        report.findings.push_back(unread);
      } else if (source.records == 0) {
        Finding empty;
        empty.cause = Cause::kNoRecords;
        empty.problem = true;
        empty.file = name;
        empty.count = 1;
        report.findings.push_back(empty);
      }
      if (options.lineEnds == LineEnds::kAtReturn) {
        FindLineEnds(name, notes, &report.findings);
      }
      // This also holds for a source that failed midway: its layout is judged by the records that
      // were read. With none, there is no first record to mark the settings against.
      if (source.records > 0) {
        MarkBeyondFirstRecord(source, &settings);
        FindLayout(source, report.view, settings.table, &report.boundaries,
                   &report.findings);
      }
    }
  }
  // Findings have been added in the order of the passes, settings first and layout last, so they
  // are sorted once all are in and before any format is rendered.
  OrderFindings(&report.findings);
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
  // An output that cannot be written outweighs the findings: the status is then kCheckCannotRun,
  // whatever the report holds.
  if (!WriteOutput(program, options, &output, out)) {
    return kCheckCannotRun;
  }
  return report.Status();
}

}  // namespace

// The whole check runs inside program.Run, whose result is the exit status; blockSize is handed
// down to the code that reads the files.
int RunCheck(int argc, char** argv, int messages, std::size_t blockSize) {
  const Program program(kProgram, messages);
  return program.Run([&] { return Check(program, argc, argv, blockSize); });
}

}  // namespace tagstamp
