#include "export/export.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/version.h"
#include "companion/decode.h"
#include "companion/field_names.h"
#include "companion/input_file.h"
#include "companion/json_text.h"
#include "companion/output.h"
#include "companion/output_file.h"
#include "companion/run_names.h"
#include "companion/sha256.h"
#include "companion/wording.h"
#include "export/jobs.h"
#include "export/manifest.h"
#include "export/options.h"
#include "export/output_names.h"
#include "export/parts.h"
#include "export/progress.h"
#include "export/rows.h"
#include "export/schema.h"
#include "export/turns.h"
#include "export/typed_rows.h"
#include "export/writer.h"
#include "settings/field_table.h"
#include "settings/load_settings.h"
#include "stream/message_reader.h"
#include "stream/settings_file.h"
#include "textfile/os_file.h"
#include "types/annotations.h"

namespace tagstamp {
namespace {

constexpr std::string_view kProgram = "tagstamp-export";

// The columns beside file and line that the run asks for: the code page of
// each message when -e gives a list.
ExtraColumns ExtraColumnsOf(const ExportOptions& options) {
  return ExtraColumns{options.codePages.size() > 1, options.offset};
}

// The line-end warning for a file read through, when its lines end in LF
// alone or it mixes line ends; whether one was said. The exporter reads a
// file of LF lines as its user does when told.
bool SayLineEnds(const Program& program, const std::string& name,
                 const LineEndNotes& notes) {
  const std::optional<LineEndTrouble> trouble = LineEndsSaid(name, notes);
  if (!trouble) {
    return false;
  }
  if (trouble->line == 0) {
    program.SayAbout(name, trouble->what + ", or give --newline=lf");
  } else {
    program.SayAbout(name + ":" + std::to_string(trouble->line), trouble->what);
  }
  return true;
}

// The settings and what the output makes of them.
struct Fields {
  FieldTable table;
  // The labels decoded, and the names the output gives them.
  std::vector<std::string> labels;
  std::vector<std::string> names;
  // Each field's type, and whether the export is typed: some definition has
  // a declared type, and --no-types was not given.
  std::vector<FieldType> types;
  bool typed = false;
};

// Reads the settings with the line rules of the run; false, with the message
// said, when they cannot be used.
bool LoadFields(const Program& program, const ExportOptions& options,
                const std::string& path, std::span<Decoder* const> decoders,
                Fields* fields) {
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
  std::vector<std::int64_t> lost;
  TypeAnnotations annotations;
  const SettingsFileRead read = ReadSettingsFile(
      fd, options.lineEnds, &fields->table,
      [&](std::int64_t number, std::string_view line, LineVerdict verdict) {
        if (!options.noTypes) {
          annotations.See(number, line, verdict);
        }
        if (verdict == LineVerdict::kDefinition) {
          definitions.emplace_back(number, std::string(line));
        } else if (verdict == LineVerdict::kTableFull && firstLeftOut == 0) {
          firstLeftOut = number;
        } else if (verdict == LineVerdict::kLost) {
          lost.push_back(number);
        }
      });
  (void)Os().Close(fd);
  if (const std::optional<std::string> unusable = UnusableSettings(read)) {
    program.SayAbout(name, *unusable);
    return false;
  }
  if (options.lineEnds == LineEnds::kAtReturn) {
    SayLineEnds(program, name, read.lineEnds);
  }
  for (const std::int64_t number : lost) {
    program.SayAbout(name + ":" + std::to_string(number),
                     "warning: " + LostLines(1, number));
  }
  if (annotations.HasProblem()) {
    for (const AnnotationVerdict& verdict : annotations.Verdicts()) {
      if (verdict.kind == AnnotationVerdict::Kind::kProblem) {
        program.SayAbout(name + ":" + std::to_string(verdict.line),
                         verdict.reason);
      }
    }
    program.SayAbout(name,
                     "its types cannot be used as they stand; fix those "
                     "lines, or give --no-types to export every value as "
                     "text");
    return false;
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
    // A label, like a message, is read in the first code page it is text
    // in.
    const auto page =
        std::find_if(decoders.begin(), decoders.end(), [&](Decoder* decoder) {
          return decoder->DecodeAll(field.label, &label, &bad);
        });
    if (page == decoders.end()) {
      (void)decoders.front()->DecodeAll(field.label, &label, &bad);
      const auto& [number, line] = definitions[static_cast<std::size_t>(j)];
      const std::size_t at = line.find(field.label);
      program.SayAbout(
          name + ":" + std::to_string(number),
          ByteNotText(field.label[bad],
                      static_cast<std::int64_t>(
                          (at == std::string::npos ? 0 : at) + bad + 1),
                      options.encoding));
      return false;
    }
    fields->labels.push_back(std::move(label));
  }
  // In CSV the labels stand beside the message's own columns.
  const std::vector<std::string_view> taken =
      options.format == ExportFormat::kCsv
          ? CsvColumnsBesideFields(ExtraColumnsOf(options))
          : std::vector<std::string_view>();
  fields->names = UniqueFieldNames(fields->labels, taken);
  const std::span<const FieldType> types = annotations.Fields();
  fields->types.assign(types.begin(), types.end());
  fields->types.resize(static_cast<std::size_t>(table.count));
  fields->typed = annotations.AnyDeclared();
  return true;
}

// Whether a source looks like a settings file given where a source goes:
// it holds definition lines, and no line longer than the longest of them.
// A settings file is small, so a source with a message past the lines any
// settings file has never looks like one. Counted part by part, as each
// message tells all it needs, and the parts' counts joined in order.
struct Lookalike {
  void See(const Message& message) {
    if (beyond) [[likely]] {
      return;
    }
    if (LastLineOf(message) > kMostLines) {
      beyond = true;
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
  void Join(const Lookalike& later) {
    beyond = beyond || later.beyond;
    definitions += later.definitions;
    longest = std::max(longest, later.longest);
    longestDefinition = std::max(longestDefinition, later.longestDefinition);
  }
  bool Looks() const {
    return !beyond && definitions > 0 && longest <= longestDefinition;
  }

  static constexpr std::int64_t kMostLines = 10000;

  bool beyond = false;
  std::int64_t definitions = 0;
  std::size_t longest = 0;
  std::size_t longestDefinition = 0;

 private:
  static std::int64_t LastLineOf(const Message& message) {
    if (message.hasSeparator) {
      return message.separator.number;
    }
    return message.body.empty() ? message.record.number
                                : message.body.back().number;
  }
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

  FieldTable scratch;
};

// The path of `name` in `directory`.
std::string InDirectory(std::string_view directory, std::string_view name) {
  while (directory.size() > 1 && directory.back() == '/') {
    directory.remove_suffix(1);
  }
  std::string path(directory);
  if (path != "/") {
    path += '/';
  }
  return path + std::string(name);
}

// What of a source is read: all of it, or an exact part of a regular file.
struct SourceRange {
  // The part's first byte and its length; -1 for the whole source.
  std::int64_t offset = 0;
  std::int64_t length = -1;
  // The lines before it, which its lines' numbers count.
  std::int64_t linesBefore = 0;
};

// A regular file split into parts, open once for all of them: each part
// reads it through this descriptor at its own offsets, so that every part
// reads the file that was split, even when its name comes to name another
// file meanwhile (as a log is rotated).
struct SplitFile {
  explicit SplitFile(int descriptor) : fd(descriptor) {}
  ~SplitFile() { (void)Os().Close(fd); }
  SplitFile(const SplitFile&) = delete;
  SplitFile& operator=(const SplitFile&) = delete;
  int fd;
  // Its size when it was split.
  std::int64_t size = 0;
};

// One unit of work: a source, or an exact part of a regular file, numbered
// in the order of the output.
struct Unit {
  std::int64_t index = 0;
  std::size_t source = 0;
  SourceRange range;
  // Of its source's units: the first, the last, and which it is.
  bool first = true;
  bool last = true;
  std::int64_t part = 0;
  // A part after the first of a file split here: the lines before it are
  // those of the parts before, which each counts for the next.
  bool chained = false;
  // A part of a file split here: the file, open.
  std::shared_ptr<const SplitFile> file = nullptr;
  // Its source is no regular file (a pipe, standard input): what it makes
  // goes out as it comes once its turn has come, as a reader may wait for
  // it.
  bool stream = true;
};

// Where the messages of a unit go.
struct Sink {
  OutputStream* out = nullptr;
  Writer* writer = nullptr;
  // What is complete goes out before a read that would wait: a file
  // written first under another name has no reader yet.
  bool flushWhenWaiting = false;
  // With --body=lines, where the body lines go.
  OutputStream* bodyOut = nullptr;
  Writer* bodyWriter = nullptr;
};

// What exporting a unit, or all of a source, came to.
struct SourceResult {
  // Read through, and every message written.
  bool exported = false;
  // The first thing said of why not.
  std::string failure;
  std::int64_t messages = 0;
  // The record lines of the first and last message, 0 without one.
  std::int64_t firstLine = 0;
  std::int64_t lastLine = 0;
  // A warning was said of it.
  bool warned = false;
  // Body lines that hold an LF or a CR, which a table of body lines quotes.
  std::int64_t bodyLineBreaks = 0;
  // Values that do not fit their types.
  std::int64_t problems = 0;
  // Every byte of the source, when it was asked for and read to its end.
  std::optional<FileDigest> digest;
  // What the source's lines say, for the warnings said once it is read.
  LineEndNotes lineEnds;
  Lookalike lookalike;
  // The source ends here: a byte that is no text, a read that failed.
  bool stopsSource = false;
  // The run ends here: a value that does not fit with --on-problem=fail,
  // or the output could not be written (its errno).
  bool stopsRun = false;
  // What stopped the run was a value that does not fit.
  bool stopsOnProblem = false;
  int outputError = 0;
};

// What the units of one source pass on, in their order.
struct SourceState {
  // A unit stopped the source: those after it are not exported.
  std::atomic<bool> stopped{false};
  SourceResult joined;
};

// Where a unit's messages go: said at once in its turn, held before it.
class UnitVoice {
 public:
  UnitVoice(const Program& frame, bool inTurn)
      : program(frame), released(inTurn) {}
  void Say(std::string what) {
    if (released) {
      program.Say(what);
    } else {
      held.push_back(std::move(what));
    }
  }
  void Release() {
    if (released) {
      return;
    }
    released = true;
    for (const std::string& what : held) {
      program.Say(what);
    }
    held.clear();
  }

 private:
  const Program& program;
  bool released;
  std::vector<std::string> held;
};

// Hands out the units in order: each source whole, or a large regular file
// in exact parts found as they are asked for; and passes the lines counted
// in each part to the next.
class Planner {
 public:
  Planner(const ExportOptions& chosen, bool split, const SourceRange& only,
          std::int64_t part)
      : options(chosen), splitting(split), range(only), partBytes(part) {}
  Planner(const Planner&) = delete;
  Planner& operator=(const Planner&) = delete;

  // Whether every source is a regular file, and none standard input.
  bool AllRegular() const {
    return std::all_of(options.sources.begin(), options.sources.end(),
                       [](const std::string& source) {
                         return source != "-" && Regular(source);
                       });
  }

  // How many units there will be, about: for the number of threads.
  std::int64_t Estimate() const {
    std::int64_t units = 0;
    for (const std::string& source : options.sources) {
      const std::int64_t size = SplitSize(source);
      units += size > 0 ? (size + partBytes - 1) / partBytes : 1;
    }
    return units;
  }

  // The next unit; false when there is none, or the run has stopped.
  bool Next(Unit* unit) {
    const std::lock_guard<std::mutex> hold(mutex);
    if (stopped || next >= options.sources.size()) {
      return false;
    }
    unit->index = index++;
    unit->source = next;
    if (plan.file == nullptr && !StartSplit()) {
      // One unit, the whole source or the part asked for.
      *unit = Unit{unit->index, next, range};
      unit->stream = !Regular(options.sources[next]);
      ++next;
      return true;
    }
    unit->stream = false;
    unit->file = plan.file;
    unit->first = plan.part == 0;
    unit->part = plan.part++;
    unit->chained = !unit->first;
    unit->range.offset = plan.begin;
    unit->range.linesBefore = unit->first ? range.linesBefore : 0;
    const std::int64_t nominal =
        plan.start + unit->part * partBytes + partBytes;
    std::int64_t end = plan.end;
    if (nominal < plan.end) {
      FileBytes bytes(plan.file->fd, plan.file->size);
      const SplitPoint point = FindSplitPoint(
          bytes, std::max(nominal, plan.begin), options.lineEnds);
      // A read that fails here fails in the part's own reading too.
      if (point.error == 0 && !point.ended) {
        end = std::min(point.offset, plan.end);
      }
    }
    unit->range.length = end - plan.begin;
    unit->last = end >= plan.end;
    plan.begin = end;
    if (unit->last) {
      plan.file.reset();
      ++next;
    }
    return true;
  }

  // For a part: hands on the lines it holds (`lines`, and whether the data
  // ends in it), once it knows the lines before it, which it waits for and
  // puts in *linesBefore. False when the data ended in a part before it, or
  // the run stopped: it then holds nothing.
  bool Chain(const Unit& unit, std::int64_t lines, bool dataEnds,
             std::int64_t* linesBefore) {
    std::unique_lock<std::mutex> hold(mutex);
    Chained& chain = chains[unit.source];
    const auto before = static_cast<std::size_t>(unit.part);
    if (unit.chained) {
      // The lines up to the end of the part before.
      changed.wait(hold,
                   [&] { return stopped || chain.after.size() >= before; });
      if (stopped || chain.ended) {
        chain.ended = true;
        chain.after.resize(before + 1, 0);
        changed.notify_all();
        return false;
      }
      *linesBefore = chain.after[before - 1];
    }
    chain.after.resize(before + 1);
    chain.after[before] = *linesBefore + lines;
    chain.ended = chain.ended || dataEnds;
    changed.notify_all();
    return true;
  }

  // A part that ends without handing on its lines (it holds nothing, or is
  // not wanted): the parts after it hold nothing either.
  void EndChain(const Unit& unit) {
    if (unit.range.length < 0 || unit.last) {
      return;
    }
    const std::lock_guard<std::mutex> hold(mutex);
    Chained& chain = chains[unit.source];
    const auto at = static_cast<std::size_t>(unit.part);
    if (chain.after.size() <= at) {
      chain.after.resize(at + 1, 0);
    }
    chain.ended = true;
    changed.notify_all();
  }

  // No unit is handed out from now on, and no part waits for lines.
  void Stop() {
    const std::lock_guard<std::mutex> hold(mutex);
    stopped = true;
    changed.notify_all();
  }

 private:
  static bool Regular(const std::string& source) {
    FileStatus status;
    return source != "-" && Os().StatusOf(source, true, &status).error == 0 &&
           status.kind == FileKind::kRegular;
  }

  // The size of `source` when it is to be split: a regular file of a few
  // parts at least; 0 otherwise.
  std::int64_t SplitSize(const std::string& source) const {
    if (!splitting || source == "-") {
      return 0;
    }
    FileStatus status;
    if (Os().StatusOf(source, true, &status).error != 0 ||
        status.kind != FileKind::kRegular) {
      return 0;
    }
    const std::int64_t length = range.length >= 0
                                    ? range.length
                                    : static_cast<std::int64_t>(status.size);
    return length >= 2 * partBytes ? length : 0;
  }

  // Begins to split the next source, when it is to be: its file open.
  bool StartSplit() {
    const std::string& source = options.sources[next];
    const std::int64_t length = SplitSize(source);
    if (length == 0) {
      return false;
    }
    const OsResult opened = Os().OpenToStream(source);
    if (opened.error != 0) {
      return false;
    }
    auto file = std::make_shared<SplitFile>(static_cast<int>(opened.value));
    FileStatus status;
    if (Os().StatusOfOpen(file->fd, &status).error != 0 ||
        status.kind != FileKind::kRegular) {
      return false;
    }
    file->size = static_cast<std::int64_t>(status.size);
    plan.file = std::move(file);
    plan.start = plan.begin = range.length >= 0 ? range.offset : 0;
    plan.end =
        range.length >= 0 ? range.offset + range.length : plan.file->size;
    plan.part = 0;
    return true;
  }

  struct Split {
    std::shared_ptr<const SplitFile> file = nullptr;
    // Where its parts are cut from, where the next part begins, and where
    // the last ends.
    std::int64_t start = 0;
    std::int64_t begin = 0;
    std::int64_t end = 0;
    std::int64_t part = 0;
  };
  struct Chained {
    // The lines up to the end of each part, as far as they are known.
    std::vector<std::int64_t> after;
    // The data ended in a part: the parts after it hold nothing.
    bool ended = false;
  };

  const ExportOptions& options;
  bool splitting;
  SourceRange range;
  std::int64_t partBytes;
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
  std::size_t next = 0;
  std::int64_t index = 0;
  Split plan;
  std::map<std::size_t, Chained> chains;
};

// The jobs of a run that -j does not name: as many as the cores this
// process may run on; one under a limit of address space, which each job
// would take a share of (its stack, its buffers) that the limit was set to
// hold.
std::int64_t DefaultJobs() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    return 1;
  }
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::max(1, CPU_COUNT(&set));
  }
  return std::max<std::int64_t>(1, std::thread::hardware_concurrency());
}

// How many units more than threads may be in flight: exported, and held
// until their turn.
constexpr std::int64_t kUnitsAhead = 2;

class Exporter {
 public:
  // `problems`, when given, is where the values that do not fit their types
  // are written.
  Exporter(const Program& frame, const ExportOptions& chosen, Fields* settings,
           std::vector<Decoder*> decoders, std::span<const RunInput> read,
           OutputFile* problemsTo, std::size_t readBlock, std::int64_t partSize,
           Progress* shown)
      : program(frame),
        options(chosen),
        fields(*settings),
        inputs(read),
        blockSize(readBlock),
        partBytes(partSize),
        progress(shown),
        pages(std::move(decoders)),
        problemLog(settings->types, settings->names),
        problemsFile(problemsTo) {
    if (problemsFile != nullptr) {
      problemsOut = std::make_unique<OutputStream>(problemsFile->Descriptor());
      problemLog.WriteTo(problemsOut.get());
    }
  }

  // Exports every source into one output, or with `range` the part of its
  // one source; the exit status. With more than one job, sources and parts
  // of large files are exported at once, each in its turn.
  int RunIntoOne(OutputFile* output, const SourceRange& range = {}) {
    const std::int64_t jobs = options.jobs > 0 ? options.jobs : DefaultJobs();
    Planner planner(options, jobs > 1, range, partBytes);
    const std::int64_t workers = std::min(jobs, planner.Estimate());
    // A few more units in flight than threads, so that a thread that
    // finishes one before its turn goes on with the next, while what waits
    // for its turn stays a few units' output.
    InOrderCommits commits(&turns, workers + kUnitsAhead);
    // Into -o's file the units write at their places, each as soon as the
    // sizes of those before it are known: that file is a new regular one,
    // the run's alone from its first byte, put in place only when whole, and
    // a run that ends before leaves nothing of it. Standard output is
    // written in turn, so that a run ended by a signal leaves the start of
    // the export in its file, without gaps. A source that is no regular file
    // lets out what it makes as it comes, in turn, at the file's offset.
    std::optional<Places> places;
    if (workers > 1 && planner.AllRegular() && !output->IsStandardOutput()) {
      places.emplace(0);
    }
    const Shared shared{output, &planner, workers > 1, &commits,
                        places ? &*places : nullptr};
    std::vector<std::thread> threads;
    for (std::int64_t i = 1; i < workers; ++i) {
      try {
        threads.emplace_back([&] { Work(shared, false); });
      } catch (const std::system_error&) {
        // As many as could be made; the rest of the work is theirs.
        break;
      }
    }
    Work(shared, true);
    for (std::thread& thread : threads) {
      thread.join();
    }
    if (places) {
      const int error = EndPlacedOutput(output->Descriptor(), places->Next());
      if (error != 0 && outputError == 0) {
        outputError = error;
      }
    }
    if (memoryExhausted) {
      throw std::bad_alloc();
    }
    const bool problemsKept = FinishProblems();
    if (outputError != 0) {
      // A reader that went away (as `head` does) ends the run without a
      // word.
      if (outputError != EPIPE) {
        program.SayAbout(
            options.output.empty() ? "standard output" : options.output,
            SystemReason(outputError));
      }
      return kExportIncomplete;
    }
    if (tally.exported < static_cast<std::int64_t>(options.sources.size())) {
      if (!options.output.empty()) {
        program.SayAbout(options.output,
                         "not replaced, as not every source was exported");
      }
      return kExportIncomplete;
    }
    const bool kept = output->Keep(program);
    return kept && problemsKept && problemLog.Count() == 0 ? kExportDone
                                                           : kExportIncomplete;
  }

  // Exports each source into a file of its own in `directory`, named as
  // `names` say, then writes SHA256SUMS and, last, manifest.json; the exit
  // status. With more than one job, sources are exported at once by other
  // threads, while this one opens their files and then, in the sources'
  // order, says what each said and puts its files in place.
  int RunIntoDirectory(const std::string& directory,
                       std::span<const SourceOutputNames> names) {
    Manifest manifest = StartManifest();
    const std::size_t count = options.sources.size();
    const std::int64_t jobs = options.jobs > 0 ? options.jobs : DefaultJobs();
    FileQueue queue;
    std::vector<std::unique_ptr<FileUnit>> units(count);
    {
      std::vector<std::unique_ptr<FileHelper>> helpers = FileHelpers(
          std::min<std::int64_t>(jobs, static_cast<std::int64_t>(count)));
      StartHelpers(&helpers, &queue);
      // Opened ahead of the one finished next: enough to keep each
      // thread busy while it is finished.
      const std::size_t ahead = std::max<std::size_t>(1, 2 * helpers.size());
      std::optional<Worker> inLine;
      std::size_t opened = 0;
      try {
        if (helpers.empty()) {
          inLine.emplace(*this, pages);
        }
        for (std::size_t finished = 0;
             finished < count && !runStopped && !memoryExhausted; ++finished) {
          // A source read from standard input waits for those before it,
          // so that two "-" read it one after the other.
          while (opened < count && opened - finished < ahead &&
                 (options.sources[opened] != "-" || opened == finished)) {
            units[opened] = std::make_unique<FileUnit>(fields, opened);
            FileUnit& unit = *units[opened];
            OpenFiles(&unit, directory, names[opened]);
            if (inLine) {
              ExportFiles(*inLine, &unit);
              unit.done = true;
            } else {
              queue.Push(&unit);
            }
            ++opened;
          }
          queue.AwaitDone(*units[finished]);
          if (!memoryExhausted) {
            manifest.sources.push_back(FinishFiles(&*units[finished]));
          }
          units[finished].reset();
        }
      } catch (const std::bad_alloc&) {
        memoryExhausted = true;
        runStopped = true;
      }
      queue.Close();
      for (const std::unique_ptr<FileHelper>& helper : helpers) {
        if (helper->thread.joinable()) {
          helper->thread.join();
        }
      }
    }
    // What was opened after a source that stopped the run is dropped
    // unsaid, as if never begun.
    units.clear();
    if (memoryExhausted) {
      throw std::bad_alloc();
    }
    const bool every = tally.exported == static_cast<std::int64_t>(count);
    const bool problemsKept = FinishProblems();
    SayLeftOver(directory, manifest);
    const bool listed =
        WriteWhole(directory, std::string(kSumsName), Sha256Sums(manifest)) &&
        WriteWhole(directory, std::string(kManifestName),
                   ManifestJson(manifest));
    return every && listed && problemsKept && problemLog.Count() == 0
               ? kExportDone
               : kExportIncomplete;
  }

  // The summary of the run, said when standard error is a terminal or
  // --summary asks for it.
  void SaySummary() const {
    if (!options.summary && !IsTerminal(program.MessageDescriptor())) {
      return;
    }
    const std::int64_t sources =
        static_cast<std::int64_t>(options.sources.size());
    std::string summary = "summary: " + Counted(sources, "source", "sources");
    if (tally.exported < sources) {
      summary +=
          " (" + std::to_string(sources - tally.exported) + " not exported)";
    }
    summary += ", " + Counted(tally.messages, "message", "messages") + ", " +
               Counted(tally.warned, "source", "sources") + " with warnings, " +
               Counted(tally.problems, "problem", "problems");
    program.Say(summary);
  }

 private:
  // What one thread needs to export a unit: its own decoders (iconv keeps
  // state), rows and types.
  struct Worker {
    Worker(const Exporter& run, std::vector<Decoder*> decoders)
        : rows(run.fields.table, run.fields.labels, std::move(decoders),
               run.options.keepBlanks) {
      if (run.fields.typed) {
        typer.emplace(run.fields.types);
      }
    }
    RowMaker rows;
    Row row;
    std::vector<std::string> problems;
    std::optional<RowTyper> typer;
    // Where the values that do not fit go, when no unit of a shared output
    // takes them.
    ProblemLog* log = nullptr;
  };

  // The streams a unit holds its output in until it is committed, lent
  // from those of units committed before, so that their memory is taken
  // once.
  class Streams {
   public:
    std::unique_ptr<OutputStream> Take() {
      {
        const std::lock_guard<std::mutex> hold(mutex);
        if (!kept.empty()) {
          std::unique_ptr<OutputStream> stream = std::move(kept.back());
          kept.pop_back();
          return stream;
        }
      }
      return std::make_unique<OutputStream>(-1);
    }
    void Give(std::unique_ptr<OutputStream> stream) {
      if (stream == nullptr) {
        return;
      }
      const std::lock_guard<std::mutex> hold(mutex);
      kept.push_back(std::move(stream));
    }

   private:
    std::mutex mutex;
    std::vector<std::unique_ptr<OutputStream>> kept;
  };

  // What the threads of a run share.
  struct Shared {
    OutputFile* output;
    Planner* planner;
    // More than one job: a unit holds what it makes of a regular file
    // until it is done, so that it goes out in one piece while the others
    // go on.
    bool several;
    InOrderCommits* commits;
    // Set when the output is written at places.
    Places* places;
  };

  // A thread's work: units from the planner until there are none, each
  // exported, then taken in its turn.
  void Work(const Shared& shared, bool first) {
    std::vector<std::unique_ptr<Decoder>> own;
    std::optional<Worker> worker;
    try {
      std::vector<Decoder*> decoders = pages;
      if (!first) {
        // Each thread reads with decoders of its own.
        for (Decoder*& decoder : decoders) {
          std::string reason;
          own.push_back(Decoder::Open(decoder->Name(), &reason));
          if (own.back() == nullptr) {
            return;
          }
          decoder = own.back().get();
        }
      }
      worker.emplace(*this, std::move(decoders));
    } catch (const std::bad_alloc&) {
      if (first) {
        throw;
      }
      // Fewer threads do the work.
      return;
    }
    Unit unit;
    for (;;) {
      shared.commits->Enter();
      if (!shared.planner->Next(&unit)) {
        shared.commits->Leave();
        return;
      }
      // Each unit's turn passes, whatever happens, so that no unit after it
      // waits for ever; a unit finished before its turn is committed by the
      // thread that has it then, while this one takes the next.
      std::unique_ptr<UnitWork> work;
      try {
        work = std::make_unique<UnitWork>(*this, shared, unit);
        work->Export(*worker);
        work->PlaceWhenKnown();
      } catch (const std::bad_alloc&) {
        StopForMemory(shared);
      }
      shared.commits->Finish(unit.index, std::move(work));
    }
  }

  void StopForMemory(const Shared& shared) {
    memoryExhausted = true;
    runStopped = true;
    shared.planner->Stop();
  }

  // One unit exported into what it holds until its turn, then handed on.
  class UnitWork : public Finished {
   public:
    UnitWork(Exporter& exporter, const Shared& shared, const Unit& taken)
        : run(exporter),
          planner(*shared.planner),
          unit(taken),
          places(shared.places),
          streamed(unit.stream && places == nullptr),
          inTurn(run.turns.IsTurnOf(unit.index)),
          direct(inTurn && (streamed || !shared.several)),
          lent(run.streams, true),
          lentForProblems(run.streams, run.problemsFile != nullptr),
          output(lent.stream.get(), shared.output->Descriptor(), direct,
                 &run.turns, unit.index, places),
          voice(run.program, inTurn),
          log(run.fields.types, run.fields.names),
          state(run.SourceOf(unit.source)),
          standardOutput(shared.output->IsStandardOutput()) {
      if (run.problemsFile != nullptr) {
        problems.emplace(lentForProblems.stream.get(),
                         run.problemsFile->Descriptor(), direct, &run.turns,
                         unit.index);
        log.WriteTo(&problems->Stream());
      }
    }

    void Export(Worker& worker) {
      // The output's first unit begins it, whatever comes of its source.
      writer =
          run.NewWriter(&output.Stream(), CsvTable::kMessages, unit.index == 0);
      const std::string& name = run.options.sources[unit.source];
      if (name == "-") {
        // Standard input is read in its turn, so that two "-" read it one
        // after the other.
        run.turns.Await(unit.index);
      }
      if (Dropped()) {
        return;
      }
      SourceRange range = unit.range;
      if (unit.file != nullptr && !unit.last) {
        // The lines of this part, for the part after it.
        const LinesBetween counted = CountLines(range);
        if (counted.endOfData) {
          range.length = counted.endOfDataAt - range.offset;
        }
        if (!planner.Chain(unit, counted.lines, counted.endOfData,
                           &range.linesBefore)) {
          return;
        }
      } else if (unit.chained &&
                 !planner.Chain(unit, 0, false, &range.linesBefore)) {
        return;
      }
      Sink sink{&output.Stream(), writer.get(), false};
      exported = true;
      result = run.ExportSource(worker, name, sink, false, range, this,
                                unit.file ? unit.file->fd : -1);
    }

    // Written at places, once the unit is exported: its bytes go to its
    // place now, from the thread that made them while they are still in its
    // cache, when the units before it are all finished; otherwise in its
    // turn. What a unit dropped in its turn would write counts nothing.
    void PlaceWhenKnown() {
      if (places == nullptr) {
        return;
      }
      const bool wanted = exported && !Dropped();
      const std::int64_t at =
          places->Finished(unit.index, wanted ? output.Held() : 0,
                           !wanted || result.stopsSource || result.stopsRun);
      if (at >= 0 && wanted) {
        (void)output.PlaceAt(at);
      }
    }

    // In the unit's turn: what it holds goes out, and what it came to is
    // taken into the source's and the run's.
    void Commit() override {
      try {
        CommitInTurn();
      } catch (const std::bad_alloc&) {
        run.memoryExhausted = true;
        run.runStopped = true;
        planner.Stop();
      }
    }

   private:
    // A stream lent for as long as the unit lasts.
    struct Lent {
      Lent(Streams& pool, bool taken)
          : from(pool), stream(taken ? pool.Take() : nullptr) {}
      ~Lent() { from.Give(std::move(stream)); }
      Lent(const Lent&) = delete;
      Lent& operator=(const Lent&) = delete;
      Streams& from;
      std::unique_ptr<OutputStream> stream;
    };

    void CommitInTurn() {
      if (!exported || Dropped()) {
        // A unit after a stop, or one whose part holds nothing: no part
        // after it waits for its lines.
        planner.EndChain(unit);
        if (unit.last && !state.stopped && !run.runStopped) {
          FinishSource();
        }
        return;
      }
      run.program.WorkBegun();
      TakeTurn();
      output.Stream().Flush();
      if (problems) {
        problems->Stream().Flush();
      }
      const int error = result.outputError != 0 ? result.outputError
                                                : output.Stream().Error();
      if (error != 0 && run.outputError == 0) {
        run.outputError = error;
        result.stopsRun = true;
      }
      run.problemLog.Merge(log);
      SourceResult& joined = state.joined;
      if (joined.messages == 0) {
        joined.firstLine = result.firstLine;
      }
      joined.messages += result.messages;
      joined.lastLine = result.messages > 0 ? result.lastLine : joined.lastLine;
      joined.problems += result.problems;
      joined.bodyLineBreaks += result.bodyLineBreaks;
      LineEndNotes& notes = joined.lineEnds;
      if (notes.firstLineFeedLine == 0) {
        notes.firstLineFeedLine = result.lineEnds.firstLineFeedLine;
      }
      notes.lineFeeds += result.lineEnds.lineFeeds;
      notes.sawCarriageReturn =
          notes.sawCarriageReturn || result.lineEnds.sawCarriageReturn;
      joined.lookalike.Join(result.lookalike);
      joined.exported = joined.exported && result.exported;
      if (result.stopsRun) {
        run.runStopped = true;
        planner.Stop();
      }
      if (result.stopsSource || result.stopsRun) {
        state.stopped = true;
      }
      if (unit.last || state.stopped) {
        FinishSource();
      }
    }

   public:
    // Says what it holds once the turn has come, and lets out what it
    // makes of a stream; whether it is the unit's turn. A unit whose turn
    // comes after one that stopped its source or the run says nothing: it
    // is dropped, as if it had never been read. The stop is known once the
    // turn is, as the unit before makes it in its own turn.
    bool CheckTurn() {
      if (!inTurn && run.turns.IsTurnOf(unit.index) && !Dropped()) {
        inTurn = true;
        voice.Release();
        if (streamed) {
          TakeTurn();
        }
      }
      return inTurn;
    }
    void Say(std::string what) { voice.Say(std::move(what)); }
    bool StandardOutputInTurn() { return standardOutput && CheckTurn(); }
    ProblemLog& Log() { return log; }
    // Whether what this unit makes is not wanted: an earlier unit stopped
    // its source or the run.
    bool Dropped() const { return state.stopped || run.runStopped; }

   private:
    void TakeTurn() {
      inTurn = true;
      voice.Release();
      if (const int error = output.Release(); error != 0) {
        result.outputError = error;
      }
      if (problems) {
        (void)problems->Release();
      }
    }

    // The lines of a part of the split file. A read that fails here fails
    // in the part's own reading too, which says so.
    LinesBetween CountLines(const SourceRange& range) const {
      FileBytes bytes(unit.file->fd, unit.file->size);
      return CountLinesBetween(bytes, range.offset, range.offset + range.length,
                               run.options.lineEnds);
    }

    // The unit is the last of its source, or stopped it: the warnings of
    // the whole source are said, and it is counted.
    void FinishSource() {
      SourceResult& joined = state.joined;
      const std::string& name = run.options.sources[unit.source];
      if (joined.exported && !state.stopped) {
        run.SayWarnings(name, &joined);
      }
      run.tally.exported += joined.exported && !state.stopped;
      run.tally.messages += joined.messages;
      run.tally.warned += joined.warned;
      run.tally.problems += joined.problems;
      if (run.progress != nullptr) {
        run.progress->SourceDone();
      }
    }

    Exporter& run;
    Planner& planner;
    Unit unit;
    Places* places;
    // What it makes goes out as it comes, once in turn.
    bool streamed;
    bool inTurn;
    // It writes to the output as it goes, from the start.
    bool direct;
    Lent lent;
    Lent lentForProblems;
    HeldOutput output;
    std::optional<HeldOutput> problems;
    UnitVoice voice;
    ProblemLog log;
    SourceState& state;
    bool standardOutput;
    std::unique_ptr<Writer> writer;
    bool exported = false;
    SourceResult result;
  };

  SourceState& SourceOf(std::size_t source) {
    const std::lock_guard<std::mutex> hold(statesMutex);
    std::unique_ptr<SourceState>& state = states[source];
    if (state == nullptr) {
      state = std::make_unique<SourceState>();
      state->joined.exported = true;
    }
    return *state;
  }

  // Says what did not fit its type, and puts the problems file in place;
  // false, with the failure said, when it could not be written.
  bool FinishProblems() {
    if (!options.failOnProblem) {
      problemLog.Summarize(program);
    }
    if (problemsFile == nullptr) {
      return true;
    }
    problemsOut->Flush();
    if (const int error = problemsOut->Error(); error != 0) {
      program.SayAbout(options.problemsFile, SystemReason(error));
      problemsFile->Abandon();
      return false;
    }
    return problemsFile->Keep(program);
  }

  std::unique_ptr<Writer> NewWriter(OutputStream* out,
                                    CsvTable table = CsvTable::kMessages,
                                    bool begins = true) const {
    std::unique_ptr<Writer> writer = options.format == ExportFormat::kCsv
                                         ? MakeCsvTableWriter(out, table)
                                         : MakeJsonLinesWriter(out);
    writer->Extras(ExtraColumnsOf(options));
    // Only the first part of a file begins the output.
    if (options.part > 1 || !begins) {
      writer->WithoutHeader();
    }
    writer->Begin(fields.names);
    return writer;
  }

  Manifest StartManifest() const {
    Manifest manifest;
    manifest.program = std::string(kProgram);
    manifest.version = std::string(kVersion);
    manifest.format = options.format == ExportFormat::kCsv ? "csv" : "jsonl";
    manifest.codePages = options.codePages;
    manifest.newline =
        options.lineEnds == LineEnds::kAlsoLineFeed ? "lf" : "crlf";
    manifest.keepBlanks = options.keepBlanks;
    const FieldTable& table = fields.table;
    for (std::size_t j = 0; j < static_cast<std::size_t>(table.count); ++j) {
      const FieldDefinition& field = table.entries[j];
      ManifestField entry{fields.labels[j], fields.names[j], field.start,
                          field.length, field.newLine};
      if (fields.typed && fields.types[j].declared) {
        entry.type = TypeText(fields.types[j].type);
        entry.declared = true;
      }
      manifest.fields.push_back(std::move(entry));
    }
    return manifest;
  }
  // One output file of a source under --output-dir.
  struct Written {
    const char* kind = nullptr;
    std::string name;
    std::string path;
    OutputFile file;
    Sha256 digest;
    std::unique_ptr<OutputStream> out;
    std::unique_ptr<Writer> writer;
  };

  // One source into its own files (its messages, and with --body=lines its
  // body lines): opened, exported, then kept only when every message of it
  // was written.
  struct FileUnit {
    FileUnit(const Fields& fields, std::size_t index)
        : source(index), log(fields.types, fields.names) {}
    std::size_t source;
    std::vector<std::unique_ptr<Written>> files;
    Written* body = nullptr;
    Sink sink;
    // Its files are open, and it is to be exported.
    bool opened = false;
    // What the manifest says of it.
    ManifestSource entry;
    SourceResult result;
    // What was said of it, held until it is finished.
    std::vector<std::string> said;
    ProblemLog log;
    // Exported, or never to be: under the queue's lock.
    bool done = false;
  };

  // What is said on this thread is held in `held` while it stands.
  class HeldMessages {
   public:
    explicit HeldMessages(std::vector<std::string>* held) {
      Program::HoldOnThisThread(held);
    }
    ~HeldMessages() { Program::HoldOnThisThread(nullptr); }
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;
  };

  // The sources opened and waiting for a thread to export them.
  class FileQueue {
   public:
    void Push(FileUnit* unit) {
      {
        const std::lock_guard<std::mutex> hold(mutex);
        waiting.push_back(unit);
      }
      changed.notify_all();
    }
    // The next source to export; null once the queue is closed.
    FileUnit* Pop() {
      std::unique_lock<std::mutex> hold(mutex);
      changed.wait(hold, [&] { return closed || next < waiting.size(); });
      return closed ? nullptr : waiting[next++];
    }
    void Done(FileUnit* unit) {
      {
        const std::lock_guard<std::mutex> hold(mutex);
        unit->done = true;
      }
      changed.notify_all();
    }
    void AwaitDone(const FileUnit& unit) {
      std::unique_lock<std::mutex> hold(mutex);
      changed.wait(hold, [&] { return unit.done; });
    }
    // No more sources: each thread ends after the one it exports.
    void Close() {
      {
        const std::lock_guard<std::mutex> hold(mutex);
        closed = true;
      }
      changed.notify_all();
    }

   private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<FileUnit*> waiting;
    std::size_t next = 0;
    bool closed = false;
  };

  // A thread that exports sources under --output-dir, with what it reads
  // with.
  struct FileHelper {
    std::vector<std::unique_ptr<Decoder>> own;
    std::optional<Worker> worker;
    std::thread thread;
  };

  // The readers of `jobs` threads, when there is more than one: none when
  // there is one job, or only one could be made.
  std::vector<std::unique_ptr<FileHelper>> FileHelpers(std::int64_t jobs) {
    std::vector<std::unique_ptr<FileHelper>> helpers;
    for (std::int64_t i = 0; i < jobs && jobs > 1; ++i) {
      auto helper = std::make_unique<FileHelper>();
      std::vector<Decoder*> decoders = pages;
      if (i > 0) {
        // Each thread reads with decoders of its own (iconv keeps state).
        for (Decoder*& decoder : decoders) {
          std::string reason;
          helper->own.push_back(Decoder::Open(decoder->Name(), &reason));
          if (helper->own.back() == nullptr) {
            break;
          }
          decoder = helper->own.back().get();
        }
        if (!helper->own.empty() && helper->own.back() == nullptr) {
          break;
        }
      }
      helper->worker.emplace(*this, std::move(decoders));
      helpers.push_back(std::move(helper));
    }
    if (helpers.size() == 1) {
      helpers.clear();
    }
    return helpers;
  }

  // Starts the threads of `helpers`, each exporting what `queue` holds
  // until it is closed. They start with every signal held, so that a
  // signal is taken by this thread, which alone makes and puts files in
  // place; the threads that could not be made are dropped.
  void StartHelpers(std::vector<std::unique_ptr<FileHelper>>* helpers,
                    FileQueue* queue) {
    sigset_t every;
    sigset_t before;
    sigfillset(&every);
    ::pthread_sigmask(SIG_BLOCK, &every, &before);
    std::size_t started = 0;
    for (const std::unique_ptr<FileHelper>& helper : *helpers) {
      try {
        helper->thread = std::thread([this, queue, worker = &*helper->worker] {
          while (FileUnit* unit = queue->Pop()) {
            try {
              ExportFiles(*worker, unit);
            } catch (const std::bad_alloc&) {
              memoryExhausted = true;
              runStopped = true;
            }
            queue->Done(unit);
          }
        });
      } catch (const std::system_error&) {
        break;
      }
      ++started;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    helpers->resize(started);
  }

  // Opens the files of `unit` in `directory`, named as `names` say; what is
  // said is held in the unit.
  void OpenFiles(FileUnit* unit, const std::string& directory,
                 const SourceOutputNames& names) {
    const HeldMessages held(&unit->said);
    unit->entry.name = Utf8Shown(options.sources[unit->source]);
    std::vector<std::unique_ptr<Written>>& files = unit->files;
    files.push_back(std::make_unique<Written>());
    files.back()->kind = "messages";
    files.back()->name = names.messages;
    Written* misfits = nullptr;
    if (!names.body.empty()) {
      files.push_back(std::make_unique<Written>());
      unit->body = files.back().get();
      unit->body->kind = "body";
      unit->body->name = names.body;
    }
    if (!names.problems.empty()) {
      files.push_back(std::make_unique<Written>());
      misfits = files.back().get();
      misfits->kind = "problems";
      misfits->name = names.problems;
    }
    for (const std::unique_ptr<Written>& each : files) {
      Written& file = *each;
      file.path = InDirectory(directory, file.name);
      if (!file.file.Open(program, file.path, inputs)) {
        unit->entry.failure = file.path + ": the output cannot be written";
        return;
      }
      file.out = std::make_unique<OutputStream>(file.file.Descriptor());
      file.out->DigestInto(&file.digest);
    }
    Written* body = unit->body;
    files[0]->writer = NewWriter(
        files[0]->out.get(),
        body == nullptr ? CsvTable::kMessages : CsvTable::kMessagesWithoutBody);
    unit->sink = Sink{files[0]->out.get(), files[0]->writer.get(), false};
    if (body != nullptr) {
      body->writer = NewWriter(body->out.get(), CsvTable::kBodyLines);
      unit->sink.bodyOut = body->out.get();
      unit->sink.bodyWriter = body->writer.get();
    }
    // The values of this source that do not fit their types go beside its
    // output.
    unit->log.WriteTo(misfits != nullptr ? misfits->out.get() : nullptr);
    unit->opened = true;
  }

  // Exports the source of `unit` into its files, on any thread; what is
  // said is held in the unit.
  void ExportFiles(Worker& worker, FileUnit* unit) {
    if (!unit->opened || runStopped) {
      return;
    }
    const HeldMessages held(&unit->said);
    worker.log = &unit->log;
    SourceResult result =
        ExportSource(worker, options.sources[unit->source], unit->sink, true);
    worker.log = nullptr;
    for (const std::unique_ptr<Written>& file : unit->files) {
      file->out->Flush();
      if (const int error = file->out->Error(); error != 0) {
        program.SayAbout(file->path, SystemReason(error));
        result.exported = false;
        if (result.failure.empty()) {
          result.failure = file->path + ": " + SystemReason(error);
        }
      }
    }
    unit->result = std::move(result);
  }

  // In the sources' order: says what was said of `unit`, puts its files in
  // place when its source was exported, and takes what it came to into the
  // run's; what the manifest says of it.
  ManifestSource FinishFiles(FileUnit* unit) {
    for (const std::string& what : unit->said) {
      program.Say(what);
    }
    ManifestSource& entry = unit->entry;
    if (!unit->opened) {
      return std::move(entry);
    }
    SourceResult& result = unit->result;
    const std::vector<std::unique_ptr<Written>>& files = unit->files;
    problemLog.Merge(unit->log);
    if (result.stopsOnProblem) {
      runStopped = true;
    }
    entry.digest = result.digest;
    entry.messages = result.messages;
    entry.problems = result.problems;
    entry.firstLine = result.firstLine;
    entry.lastLine = result.lastLine;
    tally.messages += result.messages;
    tally.problems += result.problems;
    if (progress != nullptr) {
      progress->SourceDone();
    }
    if (!result.exported) {
      tally.warned += result.warned;
      for (const std::unique_ptr<Written>& file : files) {
        file->file.Abandon();
        program.SayAbout(file->path,
                         "not written, as its source was not exported");
      }
      entry.failure = result.failure;
      return std::move(entry);
    }
    if (result.bodyLineBreaks > 0) {
      result.warned = true;
      program.SayAbout(
          unit->body->path,
          "warning: " +
              Counted(result.bodyLineBreaks, "body line holds",
                      "body lines hold") +
              " an LF or a CR (the source mixes line ends), written quoted, "
              "as CSV allows; Trino, Athena and Hive end a row at every line "
              "end");
    }
    tally.warned += result.warned;
    for (const std::unique_ptr<Written>& file : files) {
      const std::uint64_t size = file->digest.Size();
      if (!file->file.Keep(program)) {
        entry.failure = file->path + ": the output could not be put in place";
        entry.outputs.clear();
        return std::move(entry);
      }
      entry.outputs.push_back(
          ManifestOutput{file->kind, file->name,
                         FileDigest{size, HexDigest(file->digest.Finish())}});
    }
    entry.exported = true;
    ++tally.exported;
    return std::move(entry);
  }

  // Writes `bytes` as the file `name` in `directory`, through the safe
  // output; false, with the failure said, when it could not.
  bool WriteWhole(const std::string& directory, const std::string& name,
                  std::string_view bytes) {
    const std::string path = InDirectory(directory, name);
    OutputFile file;
    if (!file.Open(program, path, inputs)) {
      return false;
    }
    if (const OsResult written = WriteAll(file.Descriptor(), bytes);
        written.error != 0) {
      program.SayAbout(path, SystemReason(written.error));
      return false;
    }
    return file.Keep(program);
  }

  // Says which entries of the directory this run did not write and the
  // manifest does not name: they are left as they are.
  void SayLeftOver(const std::string& directory, const Manifest& manifest) {
    std::set<std::string> named = {std::string(kManifestName),
                                   std::string(kSumsName)};
    for (const ManifestSource& source : manifest.sources) {
      for (const ManifestOutput& output : source.outputs) {
        named.insert(output.name);
      }
    }
    const OsResult opened = Os().OpenDirectory(kCurrentDirectory, directory);
    if (opened.error != 0) {
      return;
    }
    const int handle = static_cast<int>(opened.value);
    std::vector<std::string> left;
    (void)Os().ListDirectory(handle, [&](std::string_view entry) {
      const std::string name(entry);
      if (named.count(name) != 0) {
        return;
      }
      // A file the run read (a source kept among its outputs) is no left
      // over.
      FileStatus status;
      if (Os().StatusOf(InDirectory(directory, name), false, &status).error ==
          0) {
        for (const RunInput& input : inputs) {
          if (SameFile(input.identity, status.identity)) {
            return;
          }
        }
      }
      left.push_back(name);
    });
    (void)Os().Close(handle);
    if (left.empty()) {
      return;
    }
    std::sort(left.begin(), left.end());
    constexpr std::size_t kNamed = 5;
    std::string list;
    for (std::size_t i = 0; i < left.size() && i < kNamed; ++i) {
      list += (i > 0 ? ", " : "") + left[i];
    }
    if (left.size() > kNamed) {
      list += " and " + std::to_string(left.size() - kNamed) + " more";
    }
    program.SayAbout(
        directory,
        "warning: " +
            (left.size() == 1
                 ? "1 entry that this run did not write is left as it is, and "
                   "the manifest does not name it: "
                 : std::to_string(left.size()) +
                       " entries that this run did not write are left as "
                       "they are, and the manifest does not name them: ") +
            list);
  }

  // The warnings of a source read through: its line ends, and whether it
  // looks like a settings file.
  void SayWarnings(const std::string& name, SourceResult* result) const {
    if (options.lineEnds == LineEnds::kAtReturn &&
        SayLineEnds(program, name, result->lineEnds)) {
      result->warned = true;
    }
    if (result->lookalike.Looks()) {
      result->warned = true;
      program.SayAbout(
          name,
          "warning: it looks like a settings file (" +
              Counted(result->lookalike.definitions, "line is", "lines are") +
              " field definitions, and no line is longer than they "
              "are); give the settings file with -s FILE");
    }
  }

  // Exports the messages of a source, or of the part `range` of it, into
  // `sink`; exported when it was read through and no message of it was lost
  // (a byte that is no text in its code page stops it, and a line or a
  // message too large to hold is lost). With `digest`, the source's bytes
  // are digested to its end. With `work`, the unit it is, its messages go
  // through the unit, and the source's warnings are left to the unit that
  // ends it; without, all is said at once.
  SourceResult ExportSource(Worker& worker, const std::string& name,
                            const Sink& sink, bool digest,
                            const SourceRange& range = {},
                            UnitWork* work = nullptr, int opened = -1) {
    SourceResult result;
    InputFile input;
    std::string why;
    if (opened < 0 && !input.Open(program, name, name, &why)) {
      Fail(work, &result, name + ": " + why);
      result.stopsSource = true;
      return result;
    }
    const int fd = opened >= 0 ? opened : input.Descriptor();
    const std::string shown = Utf8Shown(name);
    sink.writer->StartSource(shown);
    if (sink.bodyWriter != nullptr) {
      sink.bodyWriter->StartSource(shown);
    }
    MessageReader reader(fd, blockSize, options.lineEnds);
    if (range.length >= 0) {
      reader.ReadRange(range.offset, range.length, range.linesBefore);
    }
    Sha256 read;
    if (digest || progress != nullptr) {
      reader.TapReads([&](std::string_view bytes) {
        if (digest) {
          read.Add(bytes);
        }
        if (progress != nullptr) {
          progress->Read(bytes.size());
        }
      });
    }
    result.exported =
        ReadMessages(worker, name, shown, sink, &reader, &result, work);
    if (const std::int64_t cut = reader.RangeCutAt();
        cut >= 0 && !result.stopsSource && !result.stopsRun) {
      // The file was cut shorter after its parts were found: the parts after
      // this one hold what is no longer there (or what was, read before the
      // cut), so the source ends here, as at a failed read, and no part
      // after it is exported.
      Fail(work, &result,
           name + ": the file ends at byte " + std::to_string(cut) +
               ", short of the part's end at byte " +
               std::to_string(range.offset + range.length) +
               ": it shrank while it was read");
      result.exported = false;
      result.stopsSource = true;
    }
    if (result.exported && digest) {
      // The data may end at a byte 26 before the file does.
      if (const int error = ReadToEnd(fd, &read); error != 0) {
        Fail(work, &result, name + ": " + SystemReason(error));
      } else {
        result.digest = FileDigest{read.Size(), HexDigest(read.Finish())};
      }
    }
    result.lineEnds = reader.LineEndsSeen();
    if (work == nullptr && result.exported) {
      SayWarnings(name, &result);
    }
    return result;
  }

  // Reads the rest of `fd` into *digest: 0, or the errno of a refused read.
  static int ReadToEnd(int fd, Sha256* digest) {
    std::vector<char> block(kReadBlockSize);
    for (;;) {
      const OsResult got = Os().Read(fd, block.data(), block.size());
      if (got.error != 0) {
        return got.error;
      }
      if (got.value == 0) {
        return 0;
      }
      digest->Add(
          std::string_view(block.data(), static_cast<std::size_t>(got.value)));
    }
  }

  // Says `what` (through the unit, when there is one), and keeps it as the
  // source's failure when it is the first.
  void Fail(UnitWork* work, SourceResult* result,
            const std::string& what) const {
    if (work != nullptr) {
      work->Say(what);
    } else {
      program.Say(what);
    }
    if (result->failure.empty()) {
      result->failure = what;
    }
  }

  // Reads the values of the row just made as their types; false when one
  // does not fit and the run is to stop for it. Out of line, so that the
  // reading of an export without types is built as it would be without
  // this.
  [[gnu::noinline]] bool TypeRow(Worker& worker, const std::string& shown,
                                 SourceResult* result, UnitWork* work) {
    if (worker.typer->Type(&worker.row)) [[likely]] {
      return true;
    }
    worker.typer->Place(worker.rows.Columns());
    ProblemLog& log = work != nullptr ? work->Log() : *worker.log;
    for (const MisfitValue& misfit : worker.typer->Misfits()) {
      ++result->problems;
      log.Add(shown, worker.row, misfit);
      if (options.failOnProblem) {
        Fail(work, result,
             log.Describe(shown, worker.row, misfit) +
                 "; the run stops here (--on-problem=fail)");
        result->stopsRun = true;
        result->stopsOnProblem = true;
        return false;
      }
    }
    return true;
  }

  bool ReadMessages(Worker& worker, const std::string& name,
                    const std::string& shown, const Sink& sink,
                    MessageReader* reader, SourceResult* result,
                    UnitWork* work) {
    bool whole = true;
    Row& row = worker.row;
    for (;;) {
      const Message* message = nullptr;
      switch (reader->Next(&message)) {
        case MessageStep::kMessage:
          result->lookalike.See(*message);
          worker.problems.clear();
          if (!worker.rows.Make(*message, &row, &worker.problems)) {
            for (const std::string& problem : worker.problems) {
              Fail(work, result,
                   std::string(shown).append(":").append(problem));
            }
            result->stopsSource = true;
            return false;
          }
          if (worker.typer && !TypeRow(worker, shown, result, work)) {
            return false;
          }
          sink.writer->Write(row);
          if (work == nullptr) {
            program.WorkBegun();
            if (runStopped.load(std::memory_order_relaxed)) {
              // An earlier source stopped the run, or memory ran out.
              return false;
            }
          } else if (!work->CheckTurn() && work->Dropped()) {
            // An earlier unit stopped the source or the run: nothing more
            // of this one is wanted.
            return false;
          }
          if (sink.out->Error() != 0) {
            result->outputError = sink.out->Error();
            result->stopsRun = true;
            return false;
          }
          if (sink.bodyWriter != nullptr) {
            sink.bodyWriter->Write(row);
            if (sink.bodyOut->Error() != 0) {
              return false;
            }
            for (const MessageLine& line : message->body) {
              // A CR stays in a line only after an LF.
              result->bodyLineBreaks += (line.kinds & kHoldsLineFeed) != 0;
            }
          }
          if (result->messages++ == 0) {
            result->firstLine = message->record.number;
          }
          result->lastLine = message->record.number;
          break;
        case MessageStep::kLineLost:
          Fail(work, result,
               shown + ":" + std::to_string(reader->LostAt()) + ": " +
                   LostLines(1, reader->LostAt()));
          whole = false;
          break;
        case MessageStep::kTooLarge:
          Fail(work, result,
               shown + ":" + std::to_string(reader->TooLargeAt()) + ": " +
                   TooLargeMessages(1));
          whole = false;
          break;
        case MessageStep::kWaiting:
          if (work != nullptr ? work->StandardOutputInTurn()
                              : sink.flushWhenWaiting) {
            sink.out->Flush();
            if (sink.out->Error() != 0) {
              result->outputError = sink.out->Error();
              result->stopsRun = true;
              return false;
            }
          }
          break;
        case MessageStep::kReadFailed:
          Fail(work, result, name + ": " + SystemReason(reader->ReadError()));
          result->stopsSource = true;
          return false;
        case MessageStep::kEnd:
          return whole;
      }
    }
  }

  // What the summary counts.
  struct Tally {
    std::int64_t exported = 0;
    std::int64_t messages = 0;
    std::int64_t warned = 0;
    std::int64_t problems = 0;
  };

  const Program& program;
  const ExportOptions& options;
  const Fields& fields;
  std::span<const RunInput> inputs;
  std::size_t blockSize;
  std::int64_t partBytes;
  Progress* progress;
  std::vector<Decoder*> pages;
  Tally tally;
  ProblemLog problemLog;
  OutputFile* problemsFile;
  std::unique_ptr<OutputStream> problemsOut;
  Turns turns;
  Streams streams;
  std::mutex statesMutex;
  std::map<std::size_t, std::unique_ptr<SourceState>> states;
  // --on-problem=fail met a value that does not fit, the output could not
  // be written, or memory ran out: no unit after is exported.
  std::atomic<bool> runStopped{false};
  std::atomic<bool> memoryExhausted{false};
  // The errno of the first write to the output that failed.
  int outputError = 0;
};

// The source of --part and --parts, open: a regular file, with its size;
// -1, with the reason said, when it is none or cannot be opened.
int OpenRegular(const Program& program, const std::string& name,
                const char* option, std::int64_t* size) {
  const auto refuse = [&](int error) {
    program.SayAbout(
        name, error != 0 ? SystemReason(error)
                         : std::string("not a regular file, and ") + option +
                               " reads parts of one; give a file, or "
                               "read the stream whole");
    return -1;
  };
  // Looked at before it is opened, so that a FIFO is not waited for.
  FileStatus status;
  if (const OsResult found = Os().StatusOf(name, true, &status);
      found.error != 0 || status.kind != FileKind::kRegular) {
    return refuse(found.error);
  }
  const OsResult opened = Os().OpenToStream(name);
  if (opened.error != 0) {
    return refuse(opened.error);
  }
  const int fd = static_cast<int>(opened.value);
  if (const OsResult found = Os().StatusOfOpen(fd, &status);
      found.error != 0 || status.kind != FileKind::kRegular) {
    (void)Os().Close(fd);
    return refuse(found.error);
  }
  *size = static_cast<std::int64_t>(status.size);
  return fd;
}

// The byte range and first line of part K of N (--part), by the split
// rule; the lines before it counted unless --first-line gives them. A part
// after a byte 26 that ends the data is empty. False, with the reason said,
// when the file cannot be read.
bool FindPart(const Program& program, const ExportOptions& options,
              SourceRange* range) {
  const std::string& name = options.sources[0];
  std::int64_t size = 0;
  const int fd = OpenRegular(program, name, "--part", &size);
  if (fd < 0) {
    return false;
  }
  FileBytes bytes(fd, size);
  const auto pointOf = [&](std::int64_t k, int* error) -> std::int64_t {
    if (k == 1) {
      return 0;
    }
    if (k > options.parts) {
      return size;
    }
    const SplitPoint point = FindSplitPoint(
        bytes, NominalStart(size, k, options.parts), options.lineEnds);
    *error = point.error;
    return point.offset;
  };
  int error = 0;
  const std::int64_t begin = pointOf(options.part, &error);
  const std::int64_t end = error == 0 ? pointOf(options.part + 1, &error) : 0;
  LinesBetween before;
  if (error == 0 && options.firstLine == 0) {
    before = CountLinesBetween(bytes, 0, begin, options.lineEnds);
    error = before.error;
  }
  (void)Os().Close(fd);
  if (error != 0) {
    program.SayAbout(name, SystemReason(error));
    return false;
  }
  range->offset = begin;
  // The data ends before the part: it holds no line.
  range->length = before.endOfData ? 0 : end - begin;
  range->linesBefore =
      options.firstLine > 0 ? options.firstLine - 1 : before.lines;
  return true;
}

// --parts: where each of N parts of the one source begins and ends, its
// first line and its lines, and where a byte 26 ends the data, as one JSON
// object on standard output, from one pass over the file; the exit status.
int PrintParts(const Program& program, const ExportOptions& options) {
  const std::string& name = options.sources[0];
  std::int64_t size = 0;
  const int fd = OpenRegular(program, name, "--parts", &size);
  if (fd < 0) {
    return kExportCannotStart;
  }
  FileBytes bytes(fd, size);
  const std::int64_t n = options.splitInto;
  std::vector<std::int64_t> starts = {0};
  int error = 0;
  for (std::int64_t k = 2; k <= n && error == 0; ++k) {
    const SplitPoint point =
        FindSplitPoint(bytes, NominalStart(size, k, n), options.lineEnds);
    error = point.error;
    starts.push_back(point.offset);
  }
  starts.push_back(size);
  std::string json = "{\"file\":" + JsonQuoted(Utf8Shown(name)) +
                     ",\"size\":" + std::to_string(size) + ",\"parts\":[";
  std::int64_t lines = 0;
  std::int64_t dataEnd = -1;
  for (std::int64_t k = 1; k <= n && error == 0; ++k) {
    std::int64_t begin = starts[static_cast<std::size_t>(k - 1)];
    std::int64_t end = starts[static_cast<std::size_t>(k)];
    LinesBetween counted;
    if (dataEnd >= 0) {
      // Every part after the one where the data ends is empty.
      begin = end = dataEnd;
    } else {
      counted = CountLinesBetween(bytes, begin, end, options.lineEnds);
      error = counted.error;
      if (counted.endOfData) {
        dataEnd = counted.endOfDataAt;
        end = dataEnd;
      }
    }
    json += (k > 1 ? ",{" : "{") + std::string("\"part\":") +
            std::to_string(k) + ",\"start\":" + std::to_string(begin) +
            ",\"end\":" + std::to_string(end) +
            ",\"firstLine\":" + std::to_string(lines + 1) +
            ",\"lines\":" + std::to_string(counted.lines) + "}";
    lines += counted.lines;
  }
  (void)Os().Close(fd);
  if (error != 0) {
    program.SayAbout(name, SystemReason(error));
    return kExportIncomplete;
  }
  json += "],\"lines\":" + std::to_string(lines) + ",\"endOfData\":" +
          (dataEnd >= 0 ? std::to_string(dataEnd) : std::string("null")) +
          "}\n";
  program.WorkBegun();
  if (const OsResult written =
          WriteAll(program.StandardDescriptor(kStandardOutput), json);
      written.error != 0) {
    if (written.error != EPIPE) {
      program.SayAbout("standard output", SystemReason(written.error));
    }
    return kExportIncomplete;
  }
  return kExportDone;
}

// The size of all sources, for the progress line; -1 when one is no regular
// file.
std::int64_t KnownSize(const Program& program,
                       std::span<const std::string> sources) {
  std::int64_t total = 0;
  for (const std::string& source : sources) {
    FileStatus status;
    const OsResult found =
        source == "-" ? Os().StatusOfOpen(
                            program.StandardDescriptor(kStandardInput), &status)
                      : Os().StatusOf(source, true, &status);
    if (found.error != 0 || status.kind != FileKind::kRegular) {
      return -1;
    }
    total += static_cast<std::int64_t>(status.size);
  }
  return total;
}

// The directory for --output-dir, made when it is not there (its parent
// must be); false, with the reason said, when it cannot be used.
bool PrepareDirectory(const Program& program, const std::string& directory) {
  FileStatus status;
  const OsResult found = Os().StatusOf(directory, true, &status);
  if (found.error == ENOENT) {
    if (const OsResult made = Os().MakeDirectory(directory);
        made.error != 0 && made.error != EEXIST) {
      program.SayAbout(directory, SystemReason(made.error));
      return false;
    }
    return true;
  }
  if (found.error != 0) {
    program.SayAbout(directory, SystemReason(found.error));
    return false;
  }
  if (status.kind != FileKind::kDirectory) {
    program.SayAbout(directory, SystemReason(ENOTDIR));
    return false;
  }
  return true;
}

// Whether a file the run would write in `directory` is one it reads; said
// when one is.
bool WritesAnInput(const Program& program, const std::string& directory,
                   std::span<const SourceOutputNames> names,
                   std::span<const RunInput> inputs) {
  std::vector<std::string> written = {std::string(kManifestName),
                                      std::string(kSumsName)};
  for (const SourceOutputNames& source : names) {
    for (const std::string* name :
         {&source.messages, &source.body, &source.problems}) {
      if (!name->empty()) {
        written.push_back(*name);
      }
    }
  }
  for (const std::string& name : written) {
    const std::string path = InDirectory(directory, name);
    FileStatus status;
    if (Os().StatusOf(path, true, &status).error != 0) {
      continue;
    }
    for (const RunInput& input : inputs) {
      if (SameFile(input.identity, status.identity)) {
        program.SayAbout(path, "is " + input.shown +
                                   ", which this run reads; name another "
                                   "output directory");
        return true;
      }
    }
  }
  return false;
}

// Writes what loads the export into the engine --schema names, from the
// settings file alone; the exit status.
int ExportSchema(const Program& program, const ExportOptions& options,
                 const std::string& settingsPath,
                 std::span<Decoder* const> pages) {
  std::vector<RunInput> inputs;
  AddRunInput(program, settingsPath, false,
              "the settings file " + options.settings, &inputs);
  OutputFile output;
  if (!output.Open(program, options.output, inputs)) {
    return kExportCannotStart;
  }
  Fields fields;
  if (!LoadFields(program, options, settingsPath, pages, &fields)) {
    return kExportCannotStart;
  }
  SchemaRequest request;
  request.engine = *options.schema;
  request.table = options.table;
  request.data = options.schemaData;
  request.csv = options.format == ExportFormat::kCsv;
  const ExtraColumns extras = ExtraColumnsOf(options);
  request.offset = extras.offset;
  request.codePage = extras.codePage;
  // The table's columns are named as the CSV names them, beside the
  // message's own; the JSON keys as the JSON Lines do.
  const std::vector<std::string> columns =
      UniqueFieldNames(fields.labels, CsvColumnsBesideFields(extras));
  const std::vector<std::string> keys = UniqueFieldNames(fields.labels);
  for (std::size_t j = 0; j < fields.labels.size(); ++j) {
    const FieldDefinition& field = fields.table.entries[j];
    SchemaField entry{columns[j], keys[j], field.start, field.length, {}};
    if (fields.typed) {
      entry.type = fields.types[j];
    }
    request.fields.push_back(std::move(entry));
  }
  bool named = true;
  const auto check = [&](const std::string& name) {
    if (const std::optional<std::string> trouble =
            NameTrouble(request.engine, name)) {
      program.SayAbout(name, *trouble);
      named = false;
    }
  };
  check(request.table);
  for (const SchemaField& field : request.fields) {
    check(field.column);
  }
  if (!named) {
    return kExportCannotStart;
  }
  if (const OsResult written =
          WriteAll(output.Descriptor(), WriteSchema(request));
      written.error != 0) {
    if (written.error != EPIPE) {
      program.SayAbout(
          options.output.empty() ? "standard output" : options.output,
          SystemReason(written.error));
    }
    return kExportIncomplete;
  }
  return output.Keep(program) ? kExportDone : kExportIncomplete;
}

int Export(const Program& program, int argc, char** argv, std::size_t blockSize,
           std::int64_t partBytes) {
  ExportOptions options;
  if (const std::optional<int> ended =
          ReadExportOptions(program, argc, argv, &options)) {
    return *ended;
  }
  if (options.splitInto > 0) {
    return PrintParts(program, options);
  }
  std::vector<std::unique_ptr<Decoder>> decoders;
  std::vector<Decoder*> pages;
  for (const std::string& page : options.codePages) {
    decoders.push_back(OpenDecoder(program, page));
    if (decoders.back() == nullptr) {
      return kExportCannotStart;
    }
    pages.push_back(decoders.back().get());
  }
  // A name given is used as it is; the default is found as the converter
  // finds it, in any case of its letters.
  const std::string settingsPath =
      options.settingsGiven ? options.settings : FoundPath(options.settings);
  if (options.schema) {
    return ExportSchema(program, options, settingsPath, pages);
  }
  // The files the run reads, which the output may not be.
  std::vector<RunInput> inputs;
  AddRunInput(program, settingsPath, false,
              "the settings file " + options.settings, &inputs);
  for (const std::string& source : options.sources) {
    AddRunInput(program, source, source == "-",
                source == "-" ? "standard input" : "the source " + source,
                &inputs);
  }
  // The output may not be, in any case of its letters, a file the run reads
  // or one the converter would read for a name given.
  std::vector<NamedInput> named = {
      {settingsPath, "the settings file " + options.settings},
      {ConverterPath(options.settings),
       "the settings file " + options.settings}};
  for (const std::string& source : options.sources) {
    named.push_back({source, "the source " + source});
    named.push_back({ConverterPath(source), "the source " + source});
  }
  if (options.settingsGiven) {
    SayWhenTheConverterReadsAnother(program, options.settings);
  }
  for (const std::string& source : options.sources) {
    SayWhenTheConverterReadsAnother(program, source);
  }
  if (!OutputNamesNoInput(program, options.output, named)) {
    return kExportCannotStart;
  }
  std::vector<SourceOutputNames> names;
  OutputFile output;
  if (!options.outputDir.empty()) {
    names =
        OutputNames(options.sources,
                    options.format == ExportFormat::kCsv ? ".csv" : ".jsonl",
                    options.bodyLines, options.problemsFile);
    if (!PrepareDirectory(program, options.outputDir) ||
        WritesAnInput(program, options.outputDir, names, inputs)) {
      return kExportCannotStart;
    }
  } else if (!output.Open(program, options.output, inputs)) {
    return kExportCannotStart;
  }
  // With --output-dir, each source's problems go beside its output.
  const bool oneProblemsFile =
      !options.problemsFile.empty() && options.outputDir.empty();
  OutputFile problems;
  if (oneProblemsFile &&
      !problems.Open(program, options.problemsFile, inputs)) {
    return kExportCannotStart;
  }
  Fields fields;
  if (!LoadFields(program, options, settingsPath, pages, &fields)) {
    return kExportCannotStart;
  }
  SourceRange range;
  if (options.part > 0 && !FindPart(program, options, &range)) {
    return kExportCannotStart;
  }
  std::optional<Progress> progress;
  progress.emplace(program, static_cast<std::int64_t>(options.sources.size()),
                   KnownSize(program, options.sources));
  Exporter exporter(program, options, &fields, pages, inputs,
                    oneProblemsFile ? &problems : nullptr, blockSize, partBytes,
                    progress->Shown() ? &*progress : nullptr);
  const int status = options.outputDir.empty()
                         ? exporter.RunIntoOne(&output, range)
                         : exporter.RunIntoDirectory(options.outputDir, names);
  progress.reset();
  exporter.SaySummary();
  return status;
}

}  // namespace

int RunExport(int argc, char** argv, int messages, std::size_t blockSize,
              std::int64_t partBytes) {
  const Program program(kProgram, messages);
  return program.Run(
      [&] { return Export(program, argc, argv, blockSize, partBytes); });
}

}  // namespace tagstamp
