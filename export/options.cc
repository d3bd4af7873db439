/*
 * Turns the command line into ExportOptions, or into the exit status to end with; an empty result
 * means that the run goes on. The shared reader splits the arguments by the option table, and each
 * option of this program is then checked alone and stored. Only after that are options checked
 * against each other, since they may come in any order. With --schema the path then leaves for
 * checks of its own, where a name means a data file; otherwise the names become the sources.
 */
#include "export/options.h"

#include "companion/command_line.h"
#include "export/parts.h"
#include "settings/load_settings.h"

namespace tagstamp {
namespace {

// The defaults and choices named here are plain text, not taken from the code. A change to
// kDefaultTable, to the file names in SchemaOptions or to a list of choices has to be made here as
// well.
constexpr std::string_view kUsage =
    "Usage: tagstamp-export [OPTION]... [SOURCE]...\n"
    "  or:  tagstamp-export --schema=ENGINE [OPTION]... [DATA]\n"
    "Writes the messages of each SOURCE (standard input when there is none,\n"
    "or for -) as JSON Lines or CSV, read by the rules of tagstamp; or, from\n"
    "the settings file alone, what loads such an export from the file DATA\n"
    "typed into ENGINE.\n"
    "\n"
    "  -s, --settings=FILE    the settings file; default TAGSTAMP.INI in the\n"
    "                         current directory, in any case of its letters\n"
    "  -f, --format=FORMAT    jsonl (the default) or csv\n"
    "  -e, --encoding=NAME    the sources' code page: UTF-8 (the default), or\n"
    "                         one that iconv knows and that keeps ASCII as it\n"
    "                         is: CP437, CP850, CP1252, ISO-8859-1, ...; or\n"
    "                         a list (UTF-8,CP1252): a message that is not\n"
    "                         text in one is read in the next\n"
    "  -o, --output=FILE      write FILE, a regular file replaced only when\n"
    "                         every source was exported, instead of standard\n"
    "                         output (- for standard output)\n"
    "      --output-dir=DIR   write one output a source in DIR, each named\n"
    "                         after its source, with manifest.json and\n"
    "                         SHA256SUMS\n"
    "      --body=field|lines field (the default): a message's body lines\n"
    "                         joined by LF in one value; lines: with\n"
    "                         --output-dir and CSV, a table of body lines\n"
    "                         beside each output (NAME.body.csv)\n"
    "      --newline=crlf|lf  crlf (the default): a line ends at CR LF or a\n"
    "                         lone CR, as tagstamp reads it; lf: at an LF\n"
    "                         alone too (the settings file as well)\n"
    "      --keep-blanks      keep the blanks around field values\n"
    "      --offset           give each message the byte offset of its\n"
    "                         record line in its source, from 0\n"
    "  -j, --jobs=N           export N sources, or N parts of a large file,\n"
    "                         at once; by default as many as there are cores\n"
    "      --part=K/N         export only the K-th of N exact parts of one\n"
    "                         regular file; together, the parts are its "
    "export\n"
    "      --first-line=L     with --part: the part's first line is line L,\n"
    "                         as --parts counted, so that no part counts the\n"
    "                         lines before it\n"
    "      --parts=N          print, as JSON, where each of N parts of one\n"
    "                         regular file begins and its first line\n"
    "      --summary          say what was done at the end (on a terminal\n"
    "                         always): sources, messages, warnings, problems\n"
    "      --no-types         write every value as text, whatever types the\n"
    "                         settings file declares (;@ lines)\n"
    "      --problems=FILE    write each value that does not fit its type to\n"
    "                         FILE, as JSON Lines keyed to its source; with\n"
    "                         --output-dir, to NAME.FILE beside each output\n"
    "      --on-problem=null|fail\n"
    "                         null (the default): a value that does not fit\n"
    "                         its type is written as null; fail: the first\n"
    "                         stops the run\n"
    "      --schema=ENGINE    write what loads the export typed into ENGINE:\n"
    "                         duckdb, sqlite, postgres, spark, jsonschema or\n"
    "                         frictionless; DATA is the export's file, by\n"
    "                         default export.jsonl (export.csv for csv)\n"
    "      --table=NAME       the table or view the schema makes; default\n"
    "                         messages\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Names are used as they are given. Exit status: 0 every source exported,\n"
    "1 some source not, a value that does not fit its type, or an output that\n"
    "could not be written, 2 a usage error or settings, a code page or an\n"
    "output that cannot be used.\n"
    "See man tagstamp-export.\n";

// These ids tie a row of kOptions to its case in ReadExportOptions. A new option needs both: an id
// without a case would be accepted and then have no effect.
enum : int {
  kFormat,
  kKeepBlanks,
  kOutputDir,
  kBody,
  kSummary,
  kNoTypes,
  kProblems,
  kOnProblem,
  kOffset,
  kJobs,
  kPart,
  kFirstLine,
  kParts,
  kSchema,
  kTable
};

// A whole number from 1 to `most`, written in decimal digits alone.
std::optional<std::int64_t> Count(std::string_view text, std::int64_t most) {
  if (text.empty() || text.size() > 19) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') {
      return std::nullopt;
    }
    value = value * 10 + (digit - '0');
  }
  if (value < 1 || value > most) {
    return std::nullopt;
  }
  return value;
}

// In each row the letter is the short form, 0 for none, and the flag after it says whether the
// option takes a value.
constexpr OptionForm kOptions[] = {
    kSettingsForm,
    {"format", 'f', true, kFormat},
    kEncodingForm,
    kOutputForm,
    kNewlineForm,
    {"keep-blanks", 0, false, kKeepBlanks},
    {"output-dir", 0, true, kOutputDir},
    {"body", 0, true, kBody},
    {"summary", 0, false, kSummary},
    {"no-types", 0, false, kNoTypes},
    {"problems", 0, true, kProblems},
    {"on-problem", 0, true, kOnProblem},
    {"offset", 0, false, kOffset},
    {"jobs", 'j', true, kJobs},
    {"part", 0, true, kPart},
    {"first-line", 0, true, kFirstLine},
    {"parts", 0, true, kParts},
    {"schema", 0, true, kSchema},
    {"table", 0, true, kTable},
};

// The options of --schema, which reads no source: the one name given is the
// export's file that the schema reads.
std::optional<int> SchemaOptions(const Program& program,
                                 const std::vector<std::string>& names,
                                 ExportOptions* options) {
  // Runs after the checks that ReadExportOptions makes for both kinds of run, so the options here
  // have already passed those.
  if (names.size() > 1) {
    return program.UsageError(
        "--schema reads no source; name at most one DATA, the export's file");
  }
  // A part number or a split count above 0 shows that the option was given, because Count never
  // returns 0.
  if (!options->outputDir.empty() || options->part > 0 ||
      options->splitInto > 0 || !options->problemsFile.empty()) {
    return program.UsageError(
        "--schema writes one schema from the settings file; it takes no "
        "--output-dir, --part, --parts or --problems");
  }
  // Some engines load only one of the two formats; kEither marks those that take both.
  const SchemaData data = DataOf(*options->schema);
  // Both sides of the inner comparison ask "is it CSV?". An engine that needs CSV with -f jsonl
  // compares false with true and is refused; with -f csv the two agree. Without -f the format is
  // only the default, so it is not held against the engine but replaced below.
  if (data != SchemaData::kEither && options->formatGiven &&
      (options->format == ExportFormat::kCsv) != (data == SchemaData::kCsv)) {
    return program.UsageError(
        std::string("this engine's schema loads the ") +
        (data == SchemaData::kCsv ? "CSV" : "JSON Lines") +
        " export, which it types; drop -f");
  }
  if (data != SchemaData::kEither) {
    options->format = data == SchemaData::kCsv ? ExportFormat::kCsv
                                               : ExportFormat::kJsonLines;
  }
  // Has to come after the format is settled: an engine that loads CSV alone, with no -f and no
  // DATA, gets export.csv although the format began as JSON Lines.
  options->schemaData = !names.empty() ? names[0]
                        : options->format == ExportFormat::kCsv
                            ? "export.csv"
                            : "export.jsonl";
  return std::nullopt;
}

}  // namespace

// Expects a freshly made ExportOptions: codePages is appended to, and zeros and empty strings are
// later read as "not given". When a status is returned, the options may be filled only in part and
// are not to be used.
std::optional<int> ReadExportOptions(const Program& program, int argc,
                                     char** argv, ExportOptions* options) {
  CommandLine line;
  if (const std::optional<int> ended =
          ReadCommandLine(program, argc, argv, kOptions, kUsage, &line)) {
    return ended;
  }
  // Set before the options are taken, so that a name given with -s can replace it.
  options->settings = kDefaultSettingsName;
  // The program's own options; each gives the status to end with when its
  // value cannot be used.
  const auto own = [&](const GivenOption& given) -> std::optional<int> {
    const std::string& value = given.value;
    switch (given.id) {
      case kFormat:
        if (const auto format =
                PickChoice<ExportFormat>(program, "format", value,
                                         {{"jsonl", ExportFormat::kJsonLines},
                                          {"csv", ExportFormat::kCsv}})) {
          options->format = *format;
          // The default is JSON Lines too, so the format alone cannot tell a given -f jsonl from
          // none. SchemaOptions needs the difference.
          options->formatGiven = true;
        } else {
          return kExitCannotRun;
        }
        break;
      case kSchema:
        if (const auto engine = PickChoice<SchemaEngine>(
                program, "engine", value,
                {{"duckdb", SchemaEngine::kDuckDb},
                 {"sqlite", SchemaEngine::kSqlite},
                 {"postgres", SchemaEngine::kPostgres},
                 {"spark", SchemaEngine::kSpark},
                 {"jsonschema", SchemaEngine::kJsonSchema},
                 {"frictionless", SchemaEngine::kFrictionless}})) {
          options->schema = *engine;
        } else {
          return kExitCannotRun;
        }
        break;
      case kTable:
        if (value.empty()) {
          return program.UsageError("the table's name is empty");
        }
        options->table = value;
        break;
      case kKeepBlanks:
        options->keepBlanks = true;
        break;
      case kOutputDir:
        if (value.empty()) {
          return program.UsageError("the output directory's name is empty");
        }
        options->outputDir = value;
        break;
      case kOffset:
        options->offset = true;
        break;
      case kJobs:
        // 0 stands for "as many as there are cores" in the options, but it cannot be typed: that
        // choice is made by leaving -j out.
        if (const auto jobs = Count(value, 4096)) {
          options->jobs = *jobs;
        } else {
          return program.UsageError(
              "-j takes a number of jobs from 1 to "
              "4096, not '" +
              value + "'");
        }
        break;
      case kPart: {
        const std::size_t slash = value.find('/');
        // For "3/8" the slash is at 1, so K is read from "3" and N from "8". "8/3" fails because K
        // is above N, and "3/8/2" because "8/2" is not all digits.
        const auto k =
            Count(std::string_view(value).substr(0, slash), kMostParts);
        // The test for a missing slash is needed: npos + 1 wraps to 0, so without it a plain "3"
        // would be read a second time as N and pass as 3/3.
        const auto n =
            slash == std::string::npos
                ? std::nullopt
                : Count(std::string_view(value).substr(slash + 1), kMostParts);
        if (!k || !n || *k > *n) {
          return program.UsageError(
              "--part takes K/N, the K-th of N parts (1 <= K <= N <= " +
              std::to_string(kMostParts) + "), not '" + value + "'");
        }
        options->part = *k;
        options->parts = *n;
        break;
      }
      case kFirstLine:
        if (const auto first = Count(value, INT64_MAX / 2)) {
          options->firstLine = *first;
        } else {
          return program.UsageError(
              "--first-line takes the number of a line, from 1, not '" + value +
              "'");
        }
        break;
      case kParts:
        if (const auto n = Count(value, kMostParts)) {
          options->splitInto = *n;
        } else {
          return program.UsageError(
              "--parts takes a number of parts from 1 "
              "to " +
              std::to_string(kMostParts) + ", not '" + value + "'");
        }
        break;
      case kSummary:
        options->summary = true;
        break;
      case kBody:
        // The condition asks whether a choice was made, not which one: "field" gives an optional
        // that holds false, and still enters this branch. The same goes for --on-problem below.
        if (const auto lines =
                PickChoice<bool>(program, "body form", value,
                                 {{"field", false}, {"lines", true}})) {
          options->bodyLines = *lines;
        } else {
          return kExitCannotRun;
        }
        break;
      case kNoTypes:
        options->noTypes = true;
        break;
      case kProblems:
        if (value.empty()) {
          return program.UsageError("the problems file's name is empty");
        }
        options->problemsFile = value;
        break;
      case kOnProblem:
        if (const auto fail =
                PickChoice<bool>(program, "problem rule", value,
                                 {{"null", false}, {"fail", true}})) {
          options->failOnProblem = *fail;
        } else {
          return kExitCannotRun;
        }
        break;
    }
    return std::nullopt;
  };
  // From here on every option given has been stored, so the checks that follow can compare them.
  if (const std::optional<int> ended =
          TakeOptions(program, line, options, own)) {
    return ended;
  }
  if (options->problemsFile == "-") {
    return program.UsageError(
        "--problems writes a file, not standard output; name one");
  }
  // The names are compared as they were typed. The test for an empty name comes first, because two
  // names that were not given would otherwise count as equal.
  if (!options->problemsFile.empty() &&
      options->problemsFile == options->output) {
    return program.UsageError(
        "--problems and --output name the same file; name two");
  }
  // A path is refused only together with --output-dir, where the value is an ending added to each
  // output's name; without it --problems may name a file in another directory.
  if (!options->outputDir.empty() &&
      options->problemsFile.find('/') != std::string::npos) {
    return program.UsageError(
        "with --output-dir, --problems names the end of each source's "
        "problems file beside its output (problems.jsonl gives "
        "NAME.problems.jsonl), not a path");
  }
  if (!options->outputDir.empty() && !options->output.empty()) {
    return program.UsageError(
        "--output and --output-dir name two places for the output; give one");
  }
  // This comes before the schema branch, so it goes by -f or the default, not by a format that
  // SchemaOptions sets for an engine.
  if (options->bodyLines && options->format != ExportFormat::kCsv) {
    return program.UsageError(
        "--body=lines writes a CSV table of body lines; give -f csv");
  }
  if (options->bodyLines && options->outputDir.empty()) {
    return program.UsageError(
        "--body=lines writes a table beside each output; give --output-dir");
  }
  // "UTF-8,CP1252" gives "UTF-8" from 0 up to the comma at 5, then "CP1252" from 6; with no comma
  // left, substr is cut off at the end of the string. A comma at either end or two in a row leave
  // an empty name, which is refused. The order is kept, as it is the order in which the code pages
  // are tried.
  for (std::size_t from = 0;;) {
    const std::size_t comma = options->encoding.find(',', from);
    options->codePages.push_back(options->encoding.substr(from, comma - from));
    if (options->codePages.back().empty()) {
      return program.UsageError("the list of code pages '" + options->encoding +
                                "' holds an empty name");
    }
    if (comma == std::string::npos) {
      break;
    }
    from = comma + 1;
  }
  // Leaves before the names are taken as sources, so `sources` stays empty for a schema and the
  // checks below do not apply to it.
  if (options->schema) {
    return SchemaOptions(program, line.names, options);
  }
  // No flag records that --table was given; a name other than the default shows it.
  if (options->table != kDefaultTable) {
    return program.UsageError("--table names what --schema makes; give it");
  }
  options->sources = line.names;
  // Worked out before standard input is filled in as the default. It judges the name only: exactly
  // one, and not "-". Whether that name is a regular file is not looked at here.
  const bool oneFile =
      options->sources.size() == 1 && options->sources[0] != "-";
  if (options->firstLine > 0 && options->part == 0) {
    return program.UsageError(
        "--first-line is the first line of a --part; give --part too");
  }
  if (options->part > 0 && options->splitInto > 0) {
    return program.UsageError(
        "--parts says where the parts are, --part exports one; give one");
  }
  // Both options work on a single file and neither makes a set of outputs, so a directory has no
  // meaning for them.
  if ((options->part > 0 || options->splitInto > 0) &&
      !options->outputDir.empty()) {
    return program.UsageError(
        "a part is one stream: --part and --parts take no --output-dir");
  }
  if ((options->part > 0 || options->splitInto > 0) && !oneFile) {
    return program.UsageError(
        std::string(options->part > 0 ? "--part" : "--parts") +
        " reads one regular file; name one SOURCE");
  }
  // Outside --schema the list therefore holds at least one source on success, and later code need
  // not treat an empty one as standard input.
  if (options->sources.empty()) {
    options->sources.emplace_back("-");
  }
  return std::nullopt;
}

}  // namespace tagstamp
