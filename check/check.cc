#include "check/check.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/version.h"
#include "convert/convert_messages.h"
#include "run/run_files.h"
#include "settings/field_table.h"
#include "settings/load_settings.h"
#include "textfile/channel.h"
#include "textfile/file_helpers.h"
#include "textfile/file_name.h"
#include "textfile/os_file.h"
#include "textfile/text.h"

namespace tagstamp {
namespace {

constexpr std::string_view kProgram = "tagstamp-check";
constexpr std::string_view kUsage =
    "Usage: tagstamp-check [OPTION]... [SETTINGS [SOURCE]]\n"
    "Says, for each line of the settings file (default TAGSTAMP.INI), which\n"
    "field definition tagstamp takes from it, or why it ignores it, and what\n"
    "may be wrong with the fields it keeps. With a SOURCE, also shows that\n"
    "file's first record line and the labelled lines tagstamp writes for it.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 nothing is wrong, 1 some line is ignored, a file's lines\n"
    "end in LF alone, or the SOURCE cannot be read or holds no record line,\n"
    "2 the settings file cannot be read or the arguments are wrong.\n";
constexpr ChannelNumber kPreviewChannel = 2;

const char* Reason(LineVerdict verdict) {
  switch (verdict) {
    case LineVerdict::kMissingComma:
      return "no comma where one is needed (label,start,length,flag)";
    case LineVerdict::kEmptyPart:
      return "an empty part (nothing before or after a comma)";
    case LineVerdict::kBlankInFlag:
      return "a blank in the flag part";
    case LineVerdict::kBadNumber:
      return "start or length is not a whole number of at least 1";
    case LineVerdict::kEmptyLabel:
      return "the label is empty once its quotes are removed";
    case LineVerdict::kBadFlag:
      return "the flag is neither Y nor N";
    case LineVerdict::kTableFull:
      return "the table is already full (50 definitions)";
    case LineVerdict::kOutOfMemory:
      return "no memory is left to store the label";
    default:
      return "";
  }
}

// Ends each line with '$', so that trailing blanks can be seen.
std::string Visible(std::string_view text) {
  std::string shown;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find(kLineEnd, begin);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    shown += "  ";
    shown += text.substr(begin, end - begin);
    shown += "$\n";
    begin = end + kLineEnd.size();
  }
  return shown;
}

std::string Ruler(std::size_t width) {
  std::string tens;
  std::string units;
  for (std::size_t column = 1; column <= width; ++column) {
    tens += column % 10 == 0 ? static_cast<char>('0' + column / 10 % 10) : ' ';
    units += static_cast<char>('0' + column % 10);
  }
  return "  " + tens + "\n  " + units + "\n";
}

// The file that the preview's channel writes to: a string. While the preview
// is written, every file call is answered here, so that it touches no disk:
// no name is found, any name is created, and what is written is kept.
class PreviewFile : public OsFiles {
 public:
  std::string bytes;

  OsResult CreateFile(const std::string& /*path*/) override {
    return OsResult{kDescriptor, 0};
  }
  OsResult Write(int /*fd*/, const char* data, std::size_t size) override {
    bytes.append(data, size);
    return OsResult{static_cast<std::int64_t>(size), 0};
  }
  OsResult CutToZero(int /*fd*/) override {
    bytes.clear();
    return OsResult{};
  }
  OsResult Close(int /*fd*/) override { return OsResult{}; }
  OsResult Identify(int /*fd*/, FileIdentity* identity) override {
    *identity = FileIdentity{};
    identity->isRegular = true;
    return OsResult{};
  }
  OsResult IdentifyPath(const std::string& /*path*/,
                        FileIdentity* /*identity*/) override {
    return Missing();
  }
  OsResult OpenDirectory(int /*directory*/,
                         const std::string& /*name*/) override {
    return Missing();
  }
  OsResult IdentifyEntry(int /*directory*/, const std::string& /*name*/,
                         FileIdentity* /*identity*/) override {
    return Missing();
  }
  OsResult ListDirectory(
      int /*directory*/,
      const std::function<void(std::string_view name)>& /*visit*/) override {
    return OsResult{};
  }

 private:
  static constexpr int kDescriptor = 3;
  static OsResult Missing() { return OsResult{-1, ENOENT}; }
};

// The record's labelled lines, written by the converter's own code.
std::string PreviewRecord(std::string_view record, const FieldTable& table) {
  PreviewFile file;
  OsFiles* before = ReplaceOs(&file);
  if (!Failed(OpenNewForWriting("PREVIEW", kPreviewChannel))) {
    WriteRecord(kPreviewChannel, record, table);
    (void)CloseChannel(kPreviewChannel);
  }
  ReplaceOs(before);
  ClearLastError();
  return file.bytes;
}

// "1 line", "2 lines".
std::string Count(std::int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Whether the file holds an LF but not one CR, so that tagstamp reads it
// as one line. Read a block at a time until a CR turns up.
bool LinesEndInLineFeedAlone(const std::string& path) {
  const OsResult opened = Os().OpenReadOnly(path);
  if (opened.error != 0) {
    return false;
  }
  const int fd = static_cast<int>(opened.value);
  std::string block(std::size_t{64} * 1024, '\0');
  bool lineFeed = false;
  bool carriageReturn = false;
  while (!carriageReturn) {
    const OsResult got = Os().Read(fd, block.data(), block.size());
    if (got.error != 0 || got.value <= 0) {
      break;
    }
    const std::string_view bytes(block.data(),
                                 static_cast<std::size_t>(got.value));
    lineFeed = lineFeed || bytes.find(kLineFeed) != std::string_view::npos;
    carriageReturn = bytes.find(kCarriageReturn) != std::string_view::npos;
  }
  (void)Os().Close(fd);
  return lineFeed && !carriageReturn;
}

std::string LineFeedAloneMessage(const std::string& name) {
  return name +
         ": its lines end in LF alone, so tagstamp reads it as one line; "
         "convert it with 'unix2dos " +
         name + "' (Debian's dos2unix package) or \"sed -i 's/\\r*$/\\r/' " +
         name + "\"\n";
}

// Why a file that tagstamp cannot open for reading cannot be opened, as the
// system says it where it does.
std::string WhyNot(const std::string& name) {
  std::string why = WhyNotReadable(ResolveName(name).path);
  return why.empty() ? "cannot be read" : why;
}

// The source's first record line, as the converter reads and sorts lines.
std::optional<std::string> FirstRecord(const std::string& name) {
  std::optional<std::string> record;
  if (Failed(OpenForReading(name, kSharedChannel))) {
    return record;
  }
  MessageSplitter splitter;
  std::string_view line;
  while (!record && !Failed(ReadLine(kSharedChannel, &line))) {
    std::string_view text;
    if (splitter.Next(line, &text) == LineRole::kRecord) {
      record = std::string(text);
    }
  }
  (void)CloseChannel(kSharedChannel);
  ClearLastError();
  return record;
}

// A kept definition, for the warnings about the ones after it.
struct KeptField {
  std::string label;
  std::int64_t start = 0;
  // The last column it takes, at most the largest whole number.
  std::int64_t end = 0;
  std::int64_t line = 0;
};

std::int64_t LastColumn(const FieldDefinition& field) {
  return field.length > INT64_MAX - field.start + 1
             ? INT64_MAX
             : field.start + field.length - 1;
}

// The columns from 1 to the last one a field takes that no field takes,
// as "9, 20 to 26"; empty when there are none.
std::string UnusedColumns(std::vector<KeptField> fields, std::int64_t* gaps) {
  std::sort(
      fields.begin(), fields.end(),
      [](const KeptField& a, const KeptField& b) { return a.start < b.start; });
  std::string list;
  *gaps = 0;
  std::int64_t next = 1;
  for (const KeptField& field : fields) {
    if (field.start > next) {
      list += list.empty() ? "" : ", ";
      list += std::to_string(next);
      if (field.start - 1 > next) {
        list += " to " + std::to_string(field.start - 1);
      }
      *gaps += field.start - next;
    }
    next = std::max(next, field.end == INT64_MAX ? INT64_MAX : field.end + 1);
  }
  return list;
}

int Check(const std::vector<std::string>& args, CheckOutput* output) {
  const std::string tryHelp = "Try 'tagstamp-check --help'.\n";
  std::vector<std::string> words = {std::string(kProgram)};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  static const option kLong[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'v'},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  optind = 1;
  for (;;) {
    const int got = ::getopt_long(static_cast<int>(words.size()), argv.data(),
                                  "h", kLong, nullptr);
    if (got == -1) {
      break;
    }
    if (got == 'h') {
      output->out += kUsage;
      return kCheckAllKept;
    }
    if (got == 'v') {
      output->out += std::string(kProgram) + " " + std::string(kVersion) + "\n";
      return kCheckAllKept;
    }
    output->err += std::string(kProgram) + ": unknown option '" +
                   argv[static_cast<std::size_t>(optind) - 1] + "'\n" + tryHelp;
    return kCheckUnreadable;
  }
  const std::vector<std::string> names(words.begin() + optind, words.end());
  if (names.size() > 2) {
    output->err += std::string(kProgram) +
                   ": at most two names, a settings file and a source\n" +
                   tryHelp;
    return kCheckUnreadable;
  }
  const auto complain = [&](const std::string& name, const std::string& why) {
    output->err += std::string(kProgram) + ": " + name + ": " + why + "\n";
  };

  // Names are matched as the converter matches them, and shown as typed.
  const std::string settingsShown =
      names.empty() ? std::string(kDefaultSettingsName) : names[0];
  const std::string settings = UpperCase(settingsShown);
  if (!FileExists(settings)) {
    complain(settingsShown, WhyNot(settings));
    return kCheckUnreadable;
  }
  bool problem = false;
  if (LinesEndInLineFeedAlone(ResolveName(settings).path)) {
    output->out += LineFeedAloneMessage(settingsShown);
    problem = true;
  }
  std::optional<std::string> record;
  std::string sourceShown;
  if (names.size() == 2) {
    sourceShown = names[1];
    const std::string source = UpperCase(sourceShown);
    if (!FileExists(source)) {
      complain(sourceShown, WhyNot(source));
      problem = true;
    } else {
      if (LinesEndInLineFeedAlone(ResolveName(source).path)) {
        output->out += LineFeedAloneMessage(sourceShown);
        problem = true;
      }
      record = FirstRecord(source);
      if (!record) {
        complain(sourceShown,
                 "holds no record line (no line that is not empty)");
        problem = true;
      }
    }
  }

  FieldTable table;
  bool loaded = false;
  std::int64_t ignoredLines = 0;
  std::vector<KeptField> kept;
  LoadSettings(
      settings, &table, &loaded,
      [&](std::int64_t number, std::string_view, LineVerdict v) {
        const std::string at =
            settingsShown + ":" + std::to_string(number) + ": ";
        std::string line = at;
        switch (v) {
          case LineVerdict::kDefinition: {
            const FieldDefinition& field =
                table.entries[static_cast<std::size_t>(table.count - 1)];
            line += "definition " + std::to_string(table.count) + ": label \"" +
                    field.label + "\", start " + std::to_string(field.start) +
                    ", length " + std::to_string(field.length) + ", " +
                    (field.newLine ? "new line" : "same line") + "\n";
            const KeptField now{field.label, field.start, LastColumn(field),
                                number};
            for (const KeptField& earlier : kept) {
              if (now.start <= earlier.end && earlier.start <= now.end) {
                line += at + "warning: columns " +
                        std::to_string(std::max(now.start, earlier.start)) +
                        " to " +
                        std::to_string(std::min(now.end, earlier.end)) +
                        " are also given to \"" + earlier.label + "\" (line " +
                        std::to_string(earlier.line) + ")\n";
                break;
              }
            }
            for (const KeptField& earlier : kept) {
              if (earlier.label == now.label) {
                line += at + "warning: the label \"" + now.label +
                        "\" is used on line " + std::to_string(earlier.line) +
                        " too\n";
                break;
              }
            }
            if (record &&
                static_cast<std::uint64_t>(now.start) > record->size()) {
              line += at + "warning: starts at column " +
                      std::to_string(now.start) +
                      ", beyond the first record "
                      "line of " +
                      sourceShown + " (" +
                      Count(static_cast<std::int64_t>(record->size()), "column",
                            "columns") +
                      "), so its value there is empty\n";
            }
            kept.push_back(now);
            break;
          }
          case LineVerdict::kComment:
            line += "comment\n";
            break;
          case LineVerdict::kSection:
            line += "section line\n";
            break;
          case LineVerdict::kEmpty:
            line += "empty line\n";
            break;
          default:
            ++ignoredLines;
            line += std::string("ignored: ") + Reason(v) + "\n";
            break;
        }
        output->out += line;
      });
  if (!loaded) {
    complain(settingsShown, "holds no line, so tagstamp reports it missing");
    return kCheckUnreadable;
  }
  output->out += settingsShown + ": " +
                 Count(table.count, "definition", "definitions") + " kept, " +
                 Count(ignoredLines, "line", "lines") + " ignored\n";
  std::int64_t gaps = 0;
  if (const std::string unused = UnusedColumns(kept, &gaps); !unused.empty()) {
    output->out += settingsShown + ": " + (gaps == 1 ? "column " : "columns ") +
                   unused + (gaps == 1 ? " is" : " are") + " not used\n";
  }
  if (record) {
    output->out += "\nFirst record line of " + sourceShown + ":\n" +
                   Ruler(record->size()) + "  " + *record + "$\n";
    output->out +=
        "\nThe converter writes:\n" + Visible(PreviewRecord(*record, table));
  }
  return ignoredLines > 0 || problem ? kCheckSomeIgnored : kCheckAllKept;
}

}  // namespace

int RunCheck(const std::vector<std::string>& args, CheckOutput* output) {
  try {
    return Check(args, output);
  } catch (const std::bad_alloc&) {
    output->err += std::string(kProgram) + ": memory exhausted\n";
    return kCheckUnreadable;
  }
}

}  // namespace tagstamp
