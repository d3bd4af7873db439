#include "check/check.h"

#include <cerrno>
#include <string_view>

#include "base/error.h"
#include "convert/convert_messages.h"
#include "run/run_files.h"
#include "settings/field_table.h"
#include "settings/load_settings.h"
#include "textfile/channel.h"
#include "textfile/file_helpers.h"
#include "textfile/os_file.h"
#include "textfile/text.h"

namespace tagstamp {
namespace {

constexpr std::string_view kUsage =
    "usage: tagstamp-check [SETTINGS [SOURCE]]\n"
    "Says, for each line of the settings file (default TAGSTAMP.INI), which\n"
    "field definition the converter takes from it, or why it ignores it.\n"
    "With a SOURCE, also shows that file's first record line and the\n"
    "labelled lines the converter writes for it.\n"
    "Exit status: 0 every definition line is kept, 1 some line is ignored,\n"
    "2 the settings file cannot be read.\n";
constexpr std::string_view kVersion = "tagstamp-check 1.0.0\n";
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

}  // namespace

int RunCheck(const std::vector<std::string>& args, CheckOutput* output) {
  std::vector<std::string> names;
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      output->out += kUsage;
      return kCheckAllKept;
    }
    if (arg == "--version") {
      output->out += kVersion;
      return kCheckAllKept;
    }
    if (arg.size() > 1 && arg.front() == '-') {
      output->err += "tagstamp-check: unknown option " + arg + "\n";
      output->err += kUsage;
      return kCheckUnreadable;
    }
    names.push_back(UpperCase(arg));
  }
  if (names.size() > 2) {
    output->err += kUsage;
    return kCheckUnreadable;
  }
  const std::string settings =
      names.empty() ? std::string(kDefaultSettingsName) : names[0];
  if (!FileExists(settings)) {
    output->err += "tagstamp-check: " + settings + ": cannot be read\n";
    return kCheckUnreadable;
  }

  FieldTable table;
  bool loaded = false;
  std::int64_t ignoredLines = 0;
  LoadSettings(
      settings, &table, &loaded,
      [&](std::int64_t number, std::string_view, LineVerdict v) {
        std::string line = settings + ":" + std::to_string(number) + ": ";
        switch (v) {
          case LineVerdict::kDefinition: {
            const FieldDefinition& field =
                table.entries[static_cast<std::size_t>(table.count - 1)];
            line += "definition " + std::to_string(table.count) + ": label \"" +
                    field.label + "\", start " + std::to_string(field.start) +
                    ", length " + std::to_string(field.length) + ", " +
                    (field.newLine ? "new line" : "same line");
            break;
          }
          case LineVerdict::kComment:
            line += "comment";
            break;
          case LineVerdict::kSection:
            line += "section line";
            break;
          case LineVerdict::kEmpty:
            line += "empty line";
            break;
          default:
            ++ignoredLines;
            line += std::string("ignored: ") + Reason(v);
            break;
        }
        output->out += line + "\n";
      });
  if (!loaded) {
    output->err += "tagstamp-check: " + settings +
                   ": holds no line, so the converter reports it missing\n";
    return kCheckUnreadable;
  }
  output->out += settings + ": " + std::to_string(table.count) +
                 " definitions kept, " + std::to_string(ignoredLines) +
                 " lines ignored\n";

  if (names.size() == 2) {
    const std::string& source = names[1];
    std::string record;
    bool found = false;
    if (!Failed(OpenForReading(source, kSharedChannel))) {
      std::string line;
      while (!found && ReadNextLine(kSharedChannel, &line)) {
        found = !line.empty();
        record = line;
      }
      (void)CloseChannel(kSharedChannel);
    }
    ClearLastError();
    if (!found) {
      output->err += "tagstamp-check: " + source + ": no record line to show\n";
    } else {
      output->out += "\nFirst record line of " + source + ":\n" +
                     Ruler(record.size()) + "  " + record + "$\n";
      output->out +=
          "\nThe converter writes:\n" + Visible(PreviewRecord(record, table));
    }
  }
  return ignoredLines == 0 ? kCheckAllKept : kCheckSomeIgnored;
}

}  // namespace tagstamp
