#include "export/export.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/version.h"
#include "convert/convert_messages.h"
#include "export/decode.h"
#include "export/format.h"
#include "run/run_files.h"
#include "settings/field_table.h"
#include "settings/load_settings.h"
#include "textfile/line_scan.h"
#include "textfile/os_file.h"
#include "textfile/text.h"

namespace tagstamp {
namespace {

constexpr std::string_view kProgram = "tagstamp-export";
constexpr std::string_view kUsage =
    "Usage: tagstamp-export [OPTION]... [SOURCE]...\n"
    "Writes the messages of each SOURCE (standard input when there is none,\n"
    "or for -) as JSON Lines or CSV, read by the rules of tagstamp.\n"
    "\n"
    "  -s, --settings=FILE    the settings file; default TAGSTAMP.INI in the\n"
    "                         current directory, in any case of its letters\n"
    "  -f, --format=FORMAT    jsonl (the default) or csv\n"
    "  -e, --encoding=NAME    the sources' code page: UTF-8 (the default), or\n"
    "                         any name iconv knows: CP437, CP850, CP1252, ...\n"
    "  -o, --output=FILE      write FILE, replaced only when every source was\n"
    "                         exported, instead of standard output\n"
    "      --newline=crlf|lf  crlf (the default): a line ends at CR LF or a\n"
    "                         lone CR, as tagstamp reads it; lf: at an LF\n"
    "                         alone too\n"
    "      --keep-blanks      keep the blanks around field values\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Exit status: 0 every source exported, 1 some source not (or the output\n"
    "could not be written), 2 a usage error or settings that cannot be "
    "used.\n";

constexpr std::size_t kBlockSize = std::size_t{64} * 1024;
constexpr std::string_view kFieldNameJoiner = "_";

enum class Format : std::uint8_t { kJsonLines, kCsv };

struct Options {
  std::string settings{kDefaultSettingsName};
  bool settingsGiven = false;
  Format format = Format::kJsonLines;
  std::string encoding = "UTF-8";
  std::string output;
  LineEnds lineEnds = LineEnds::kAtReturn;
  bool keepBlanks = false;
  std::vector<std::string> sources;
};

// Where the messages go: standard error.
int messageFd = 2;
// The standard descriptors that were closed when the run began (bit n for
// n). /dev/null holds their numbers, so that no file the run opens takes
// them; the run still reads and writes them as closed.
int closedAtStart = 0;

// The descriptor to use for standard descriptor `fd`: -1, which every read
// and write fails on as on a closed one, when it was closed at the start.
int Standard(int fd) { return (closedAtStart >> fd & 1) != 0 ? -1 : fd; }

void Complain(std::string_view what) {
  std::string line(kProgram);
  line += ": ";
  line += what;
  line += '\n';
  (void)WriteAll(messageFd, line);
}

void ComplainAbout(std::string_view name, std::string_view reason) {
  std::string what(name);
  what += ": ";
  what += reason;
  Complain(what);
}

// "unknown WHAT 'VALUE' (CHOICES)", and how to get help.
std::string UnknownValue(std::string_view what, std::string_view value,
                         std::string_view choices, std::string_view tryHelp) {
  std::string message = "unknown ";
  message += what;
  message += " '";
  message += value;
  message += "' (";
  message += choices;
  message += ")\n";
  message += tryHelp;
  return message;
}

// Parses the command line; false, with the message given, on a usage error.
// *done is set when --help or --version was all there was to do.
bool ParseOptions(int argc, char** argv, Options* options, bool* done) {
  enum : int { kNewline = 256, kKeepBlanks, kVersionOption };
  static const option kLong[] = {
      {"settings", required_argument, nullptr, 's'},
      {"format", required_argument, nullptr, 'f'},
      {"encoding", required_argument, nullptr, 'e'},
      {"output", required_argument, nullptr, 'o'},
      {"newline", required_argument, nullptr, kNewline},
      {"keep-blanks", no_argument, nullptr, kKeepBlanks},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersionOption},
      {nullptr, 0, nullptr, 0},
  };
  const std::string tryHelp =
      std::string("Try '") + std::string(kProgram) + " --help'.";
  opterr = 0;
  optind = 1;
  for (;;) {
    const int got = ::getopt_long(argc, argv, ":s:f:e:o:h", kLong, nullptr);
    if (got == -1) {
      break;
    }
    const std::string value = optarg != nullptr ? optarg : "";
    switch (got) {
      case 's':
        options->settings = value;
        options->settingsGiven = true;
        break;
      case 'f':
        if (value == "jsonl") {
          options->format = Format::kJsonLines;
        } else if (value == "csv") {
          options->format = Format::kCsv;
        } else {
          Complain(UnknownValue("format", value, "jsonl or csv", tryHelp));
          return false;
        }
        break;
      case 'e':
        options->encoding = value;
        break;
      case 'o':
        options->output = value;
        break;
      case kNewline:
        if (value == "crlf") {
          options->lineEnds = LineEnds::kAtReturn;
        } else if (value == "lf") {
          options->lineEnds = LineEnds::kAlsoLineFeed;
        } else {
          Complain(UnknownValue("line end", value, "crlf or lf", tryHelp));
          return false;
        }
        break;
      case kKeepBlanks:
        options->keepBlanks = true;
        break;
      case 'h':
        (void)WriteAll(1, kUsage);
        *done = true;
        return true;
      case kVersionOption:
        (void)WriteAll(
            1, std::string(kProgram) + " " + std::string(kVersion) + "\n");
        *done = true;
        return true;
      case ':':
        Complain(std::string("option '") + argv[optind - 1] +
                 "' needs a value\n" + tryHelp);
        return false;
      default:
        Complain(std::string("unknown option '") + argv[optind - 1] + "'\n" +
                 tryHelp);
        return false;
    }
  }
  for (int i = optind; i < argc; ++i) {
    options->sources.emplace_back(argv[i]);
  }
  if (options->sources.empty()) {
    options->sources.emplace_back("-");
  }
  return true;
}

// The bytes written, a large block at a time, to a descriptor; the first
// failure is kept and ends the writing.
class Output {
 public:
  explicit Output(int descriptor) : fd(descriptor) {
    bytes.reserve(2 * kBlockSize);
  }

  std::string& Bytes() { return bytes; }
  void WriteIfFull() {
    if (bytes.size() >= kBlockSize) {
      Flush();
    }
  }
  void Flush() {
    if (error == 0 && !bytes.empty()) {
      error = WriteAll(fd, bytes).error;
    }
    bytes.clear();
  }
  int Error() const { return error; }

 private:
  int fd;
  std::string bytes;
  int error = 0;
};

// The name of a field in the output: its label, decoded; a label used again
// gets "_2", "_3" and on, and so does one that meets a name already taken.
struct OutputField {
  std::string name;
  const FieldDefinition* definition = nullptr;
};

// One message as read: its record line and the line's number, its body
// lines, and the separator line that ended it, if one did. The lines are
// kept one after another in storage that serves every message of the run,
// and are copied in without a call where they are short, as most are.
struct Message {
  std::int64_t line = 0;
  std::size_t recordSize = 0;
  // Where each body line ends, and its line number.
  std::vector<std::size_t> bodyEnds;
  std::vector<std::int64_t> bodyLineNumbers;
  std::int64_t separatorLine = 0;
  bool hasSeparator = false;

  void Start(std::string_view record) {
    size = 0;
    Add(record);
    recordSize = record.size();
    bodyEnds.clear();
    bodyLineNumbers.clear();
    hasSeparator = false;
  }
  void AddBody(std::string_view text, std::int64_t number) {
    Add(text);
    bodyEnds.push_back(size);
    bodyLineNumbers.push_back(number);
  }
  void End(std::string_view separator, std::int64_t number) {
    Add(separator);
    separatorLine = number;
    hasSeparator = true;
  }

  std::string_view Record() const { return Lines().substr(0, recordSize); }
  // The body lines, as views made once the message is whole (the storage
  // may move while lines are added).
  const std::vector<std::string_view>& Body() {
    bodyViews.clear();
    for (std::size_t i = 0, begin = recordSize; i < bodyEnds.size(); ++i) {
      bodyViews.push_back(Lines().substr(begin, bodyEnds[i] - begin));
      begin = bodyEnds[i];
    }
    return bodyViews;
  }
  std::string_view Separator() const {
    return Lines().substr(bodyEnds.empty() ? recordSize : bodyEnds.back());
  }

 private:
  std::string_view Lines() const { return {storage.get(), size}; }
  void Add(std::string_view bytes) {
    if (bytes.size() > capacity - size) {
      Grow(bytes.size());
    }
    CopyBytes(storage.get() + size, bytes.data(), bytes.size());
    size += bytes.size();
  }
  void Grow(std::size_t more) {
    const std::size_t wanted =
        std::max({2 * capacity, size + more, std::size_t{4096}});
    std::unique_ptr<char[]> grown(new char[wanted]);
    if (size > 0) {
      std::memcpy(grown.get(), storage.get(), size);
    }
    storage = std::move(grown);
    capacity = wanted;
  }

  std::unique_ptr<char[]> storage;
  std::size_t size = 0;
  std::size_t capacity = 0;
  std::vector<std::string_view> bodyViews;
};

// A source name as the output shows it: UTF-8, with U+FFFD for each byte of
// it that is not.
std::string ShownName(const std::string& name, Decoder* utf8) {
  std::string shown;
  std::string_view rest = name;
  while (!rest.empty()) {
    std::size_t bad = 0;
    if (utf8->Append(rest, &shown, &bad)) {
      break;
    }
    shown += "\xEF\xBF\xBD";
    rest.remove_prefix(bad + 1);
  }
  return shown;
}

class Exporter {
 public:
  Exporter(const Options& chosen, std::vector<OutputField> named,
           Decoder* sourcePage, Decoder* namePage, Output* to)
      : options(chosen),
        fields(std::move(named)),
        decoder(sourcePage),
        utf8(namePage),
        output(to) {
    // Each field's key, with the comma before it, is the same in every
    // object.
    for (std::size_t j = 0; j < fields.size(); ++j) {
      std::string key = j > 0 ? "," : "";
      AppendJsonString(&key, fields[j].name);
      key += ':';
      jsonKeys.push_back(std::move(key));
    }
  }

  void WriteHeader() {
    if (options.format != Format::kCsv) {
      return;
    }
    std::string& out = output->Bytes();
    out += "file,line";
    for (const OutputField& field : fields) {
      out += ',';
      AppendCsvField(&out, field.name);
    }
    out += ",body,separator\r\n";
  }

  // Exports the messages of one source; false when it could not be read
  // through, or held a byte that is no text in its code page.
  bool ExportSource(const std::string& name) {
    int fd = Standard(kStandardInput);
    if (name != "-") {
      const OsResult opened = Os().OpenToStream(name);
      if (opened.error != 0) {
        ComplainAbout(name, SystemReason(opened.error));
        return false;
      }
      fd = static_cast<int>(opened.value);
    }
    source = name;
    shownSource = ShownName(name, utf8);
    rowHead.clear();
    if (options.format == Format::kJsonLines) {
      rowHead = "{\"file\":";
      AppendJsonString(&rowHead, shownSource);
      rowHead += ",\"line\":";
    } else {
      AppendCsvField(&rowHead, shownSource);
      rowHead += ',';
    }
    const bool read = ReadMessages(fd);
    if (name != "-") {
      (void)Os().Close(fd);
    }
    if (read && options.lineEnds == LineEnds::kAtReturn && sawLineFeed &&
        !sawReturn) {
      ComplainAbout(name,
                    "lines end in LF alone, so the whole file is one line; "
                    "use --newline=lf");
    }
    return read;
  }

 private:
  bool ReadMessages(int fd) {
    std::vector<char> block(kBlockSize + kScanSlack);
    LineScanState state;
    MessageSplitter splitter;
    lineNumber = 0;
    sawLineFeed = false;
    sawReturn = false;
    haveMessage = false;
    gathered.clear();
    bool gathering = false;
    bool ended = false;
    while (!ended) {
      const OsResult got = Os().Read(fd, block.data(), kBlockSize);
      if (got.error != 0) {
        ComplainAbout(source, SystemReason(got.error));
        return false;
      }
      if (got.value == 0) {
        break;
      }
      const std::string_view bytes(block.data(),
                                   static_cast<std::size_t>(got.value));
      NoteLineEnds(bytes);
      LineCursor cursor(bytes, options.lineEnds);
      for (bool more = true; more;) {
        const LineScan scan = cursor.Next(&state);
        const std::string_view piece =
            bytes.substr(scan.begin, scan.end - scan.begin);
        switch (scan.stop) {
          case LineScanStop::kLineEnd:
            if (gathering) {
              gathered.append(piece);
              gathering = false;
              if (!TakeLine(gathered, &splitter)) {
                return false;
              }
              gathered.clear();
            } else if (!TakeLine(piece, &splitter)) {
              return false;
            }
            break;
          case LineScanStop::kNul:
          case LineScanStop::kMore:
            gathered.append(piece);
            gathering = true;
            more = scan.stop == LineScanStop::kNul;
            break;
          case LineScanStop::kEndOfData:
            gathered.append(piece);
            gathering = true;
            ended = true;
            more = false;
            break;
        }
      }
    }
    if (state.tookByte && !TakeLine(gathered, &splitter)) {
      return false;
    }
    return !haveMessage || Emit();
  }

  // Notes whether the source holds an LF and a CR, for the warning that a
  // file of LF line ends is one line.
  void NoteLineEnds(std::string_view bytes) {
    if (!sawLineFeed) {
      sawLineFeed = bytes.find(kLineFeed) != std::string_view::npos;
    }
    if (!sawReturn) {
      sawReturn = bytes.find(kCarriageReturn) != std::string_view::npos;
    }
  }

  bool TakeLine(std::string_view line, MessageSplitter* splitter) {
    ++lineNumber;
    std::string_view text;
    switch (splitter->Next(line, &text)) {
      case LineRole::kDropped:
        break;
      case LineRole::kRecord:
        if (haveMessage && !Emit()) {
          return false;
        }
        haveMessage = true;
        message.line = lineNumber;
        message.Start(text);
        break;
      case LineRole::kBody:
        message.AddBody(text, lineNumber);
        break;
      case LineRole::kSeparator:
        message.End(text, lineNumber);
        haveMessage = false;
        return Emit();
    }
    return true;
  }

  // Decodes the bytes of line `line` into `decoded`: a view of the bytes
  // themselves where they are their own UTF-8, else of `scratch`; `column`
  // is the 1-based column of their first byte in that line.
  bool Decode(std::string_view bytes, std::int64_t line, std::int64_t column) {
    if (decoder->GivesBackAsIs(bytes)) {
      decoded = bytes;
      return true;
    }
    scratch.clear();
    std::size_t bad = 0;
    if (decoder->Append(bytes, &scratch, &bad)) {
      decoded = scratch;
      return true;
    }
    char hex[8];
    std::snprintf(
        hex, sizeof hex, "0x%02X",
        static_cast<unsigned>(static_cast<unsigned char>(bytes[bad])));
    std::string what = shownSource + ":" + std::to_string(line) + ": byte " +
                       hex + " at column " +
                       std::to_string(column + static_cast<std::int64_t>(bad)) +
                       " is not " + decoder->Name();
    if (options.encoding == "UTF-8") {
      what +=
          "; name the code page with --encoding, for example "
          "--encoding=CP437";
    }
    Complain(what);
    return false;
  }

  // Appends `bytes`, of line `line` from its 1-based column `column`, to
  // *row as a JSON string or a CSV field; false when they are no text in
  // the code page.
  bool AppendText(std::string* row, std::string_view bytes, std::int64_t line,
                  std::int64_t column) {
    const bool json = options.format == Format::kJsonLines;
    if (decoder->LeavesAsciiAsIs() &&
        (json ? AppendPlainJsonString(row, bytes)
              : AppendPlainCsvField(row, bytes))) {
      return true;
    }
    if (!Decode(bytes, line, column)) {
      return false;
    }
    if (json) {
      AppendJsonString(row, decoded);
    } else {
      AppendCsvField(row, decoded);
    }
    return true;
  }

  // Writes the message in the chosen format; false, with nothing of it
  // written, when some byte of it is no text in the code page.
  bool Emit() {
    std::string& bytes = output->Bytes();
    const std::size_t start = bytes.size();
    if (!AppendRow(&bytes)) {
      bytes.resize(start);
      return false;
    }
    output->WriteIfFull();
    return true;
  }

  // The value of field j of `record`: the converter's cut, with the blanks
  // at both ends removed unless they are kept; *column is the 1-based column
  // of its first byte.
  std::string_view FieldValue(std::string_view record, std::size_t j,
                              std::int64_t* column) const {
    const FieldDefinition& field = *fields[j].definition;
    const std::string_view value = CutField(record, field);
    *column = field.start;
    if (options.keepBlanks) {
      return value;
    }
    const std::string_view trimmed = TrimLeadingBlanks(value);
    *column += static_cast<std::int64_t>(value.size() - trimmed.size());
    return TrimTrailingBlanks(trimmed);
  }

  // Appends the fields of `record` to *row, with one resize and a copy of
  // each, when every byte of the record is ASCII that the format and the
  // code page take as they are (as in most files); else nothing, and false.
  bool AppendPlainFields(std::string* row, std::string_view record) {
    const bool json = options.format == Format::kJsonLines;
    if (!decoder->LeavesAsciiAsIs() ||
        !(json ? IsPlainJson(record) : IsPlainCsv(record))) {
      return false;
    }
    fieldValues.clear();
    std::size_t size = 0;
    for (std::size_t j = 0; j < fields.size(); ++j) {
      std::int64_t column = 0;
      const std::string_view value = FieldValue(record, j, &column);
      fieldValues.push_back(value);
      size += value.size() + (json ? jsonKeys[j].size() + 2 : 1);
    }
    const std::size_t begin = row->size();
    row->resize(begin + size);
    char* to = row->data() + begin;
    for (std::size_t j = 0; j < fields.size(); ++j) {
      const std::string_view value = fieldValues[j];
      if (json) {
        to = CopyBytes(to, jsonKeys[j].data(), jsonKeys[j].size());
        *to++ = '"';
        to = CopyBytes(to, value.data(), value.size());
        *to++ = '"';
      } else {
        *to++ = ',';
        to = CopyBytes(to, value.data(), value.size());
      }
    }
    return true;
  }

  // Appends the message's row to *out; false when some byte of it is no
  // text in the code page.
  bool AppendRow(std::string* out) {
    std::string& row = *out;
    const bool json = options.format == Format::kJsonLines;
    const std::int64_t line = message.line;
    const std::string_view record = message.Record();
    row += rowHead;
    row += std::to_string(line);
    if (json) {
      row += ",\"fields\":{";
    }
    const bool recordPlain = AppendPlainFields(&row, record);
    for (std::size_t j = 0; !recordPlain && j < fields.size(); ++j) {
      std::int64_t column = 0;
      const std::string_view value = FieldValue(record, j, &column);
      row += json ? std::string_view(jsonKeys[j]) : ",";
      if (!AppendText(&row, value, line, column)) {
        return false;
      }
    }
    if (json) {
      row += "},\"record\":";
      if (recordPlain) {
        AppendQuoted(&row, record);
      } else if (!AppendText(&row, record, line, 1)) {
        return false;
      }
      row += ",\"body\":[";
      const std::vector<std::string_view>& body = message.Body();
      if (!decoder->LeavesAsciiAsIs() || !AppendPlainJsonStrings(&row, body)) {
        for (std::size_t i = 0; i < body.size(); ++i) {
          if (i > 0) {
            row += ',';
          }
          if (!AppendText(&row, body[i], message.bodyLineNumbers[i], 1)) {
            return false;
          }
        }
      }
      row += "],\"separator\":";
      if (!message.hasSeparator) {
        row += "null";
      } else if (!AppendText(&row, message.Separator(), message.separatorLine,
                             1)) {
        return false;
      }
      row += "}\n";
      return true;
    }
    // The record has no column of its own, but a byte of it that is no text
    // fails the message all the same.
    if (!recordPlain && !Decode(record, line, 1)) {
      return false;
    }
    row += ',';
    const std::vector<std::string_view>& body = message.Body();
    if (!decoder->LeavesAsciiAsIs() || !AppendPlainCsvLines(&row, body)) {
      std::string& joined = joinedBody;
      joined.clear();
      for (std::size_t i = 0; i < body.size(); ++i) {
        if (!Decode(body[i], message.bodyLineNumbers[i], 1)) {
          return false;
        }
        if (i > 0) {
          joined += '\n';
        }
        joined += decoded;
      }
      AppendCsvField(&row, joined);
    }
    row += ',';
    if (message.hasSeparator &&
        !AppendText(&row, message.Separator(), message.separatorLine, 1)) {
      return false;
    }
    row += "\r\n";
    return true;
  }

  const Options& options;
  const std::vector<OutputField> fields;
  std::vector<std::string> jsonKeys;
  // The values of the fields of the message being written.
  std::vector<std::string_view> fieldValues;
  Decoder* decoder;
  Decoder* utf8;
  Output* output;

  std::string source;
  std::string shownSource;
  // What every row of the source begins with, up to its line number.
  std::string rowHead;
  std::int64_t lineNumber = 0;
  bool sawLineFeed = false;
  bool sawReturn = false;
  bool haveMessage = false;
  Message message;
  std::string gathered;
  std::string scratch;
  std::string_view decoded;
  // The CSV body column where the lines are not plain ASCII: the lines
  // decoded and joined by LF.
  std::string joinedBody;
};

// The settings: the converter's own loading, and each definition's label
// decoded and made a name of its own. False, with the message given, when
// they cannot be used.
bool LoadFields(const Options& options, Decoder* decoder, FieldTable* table,
                std::vector<OutputField>* fields) {
  const std::string& name = options.settings;
  // A name given is used as it is; the default is found as the converter
  // finds it, in any case of its letters.
  if (options.settingsGiven) {
    if (const std::string why = WhyNotReadable(name); !why.empty()) {
      ComplainAbout(name, why);
      return false;
    }
  }
  bool loaded = false;
  std::vector<std::pair<std::int64_t, std::string>> lines;
  LoadSettings(
      name, table, &loaded,
      [&](std::int64_t number, std::string_view line, LineVerdict verdict) {
        if (verdict == LineVerdict::kDefinition) {
          lines.emplace_back(number, std::string(line));
        }
      });
  if (!loaded) {
    std::string why = WhyNotReadable(name);
    if (why.empty()) {
      why = "holds no line";
    } else if (!options.settingsGiven) {
      why += " (looked for in any case of its letters)";
    }
    ComplainAbout(name, why);
    return false;
  }
  if (table->count == 0) {
    ComplainAbout(name,
                  "warning: gives no field definition, so the messages have "
                  "no fields");
  }
  std::set<std::string> taken;
  if (options.format == Format::kCsv) {
    taken = {"file", "line", "body", "separator"};
  }
  for (std::int64_t j = 0; j < table->count; ++j) {
    const FieldDefinition& field = table->entries[static_cast<std::size_t>(j)];
    std::string label;
    std::size_t bad = 0;
    if (!decoder->Append(field.label, &label, &bad)) {
      const auto& [number, line] = lines[static_cast<std::size_t>(j)];
      const std::size_t at = line.find(field.label);
      char hex[8];
      std::snprintf(
          hex, sizeof hex, "0x%02X",
          static_cast<unsigned>(static_cast<unsigned char>(field.label[bad])));
      ComplainAbout(
          name + ":" + std::to_string(number),
          std::string("byte ") + hex + " at column " +
              std::to_string((at == std::string::npos ? 0 : at) + bad + 1) +
              " is not " + decoder->Name());
      return false;
    }
    std::string unique = label;
    for (int n = 2; taken.count(unique) != 0; ++n) {
      unique = label + std::string(kFieldNameJoiner) + std::to_string(n);
    }
    taken.insert(unique);
    fields->push_back(OutputField{unique, &field});
  }
  return true;
}

// Where the output goes: standard output, or a file made next to the one
// named and renamed over it at the end only when all went well.
class Destination {
 public:
  explicit Destination(const std::string& named) : name(named) {}
  ~Destination() { Abandon(); }
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  // Gives the descriptor to write to in *to; false, with the message given,
  // when the file cannot be made.
  bool Open(int* to) {
    if (name.empty()) {
      *to = Standard(kStandardOutput);
      return true;
    }
    const std::size_t slash = name.rfind('/');
    const std::string directory =
        slash == std::string::npos ? "" : name.substr(0, slash + 1);
    const auto seed = static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[24];
      std::snprintf(suffix, sizeof suffix, "%08llx",
                    static_cast<unsigned long long>(
                        (seed + static_cast<std::uint64_t>(attempt) *
                                    0x9e3779b97f4a7c15ULL) &
                        0xffffffffULL));
      const std::string candidate = directory + ".tagstamp-export." + suffix;
      const OsResult made = Os().CreateFile(candidate);
      if (made.error == EEXIST) {
        continue;
      }
      if (made.error != 0) {
        ComplainAbout(name, SystemReason(made.error));
        return false;
      }
      temporary = candidate;
      fd = static_cast<int>(made.value);
      // A file that is replaced keeps its permissions.
      if (const OsResult mode = Os().PermissionsOf(name); mode.error == 0) {
        (void)Os().SetPermissions(fd, static_cast<std::uint32_t>(mode.value));
      }
      RemoveOnSignal(temporary);
      *to = fd;
      return true;
    }
    ComplainAbout(name, "no name is free for the file to write first");
    return false;
  }

  // Puts the file written in place of the one named; false, with the
  // message given, when that fails.
  bool Keep() {
    if (temporary.empty()) {
      return true;
    }
    const OsResult closed = Os().Close(fd);
    fd = -1;
    if (closed.error != 0) {
      ComplainAbout(name, SystemReason(closed.error));
      return false;
    }
    const OsResult renamed = Os().Rename(temporary, name);
    if (renamed.error != 0) {
      ComplainAbout(name, SystemReason(renamed.error));
      return false;
    }
    temporary.clear();
    RemoveOnSignal("");
    return true;
  }

  // Removes the file written, leaving the one named as it was.
  void Abandon() {
    if (temporary.empty()) {
      return;
    }
    if (fd >= 0) {
      (void)Os().Close(fd);
      fd = -1;
    }
    (void)Os().Remove(temporary);
    temporary.clear();
    RemoveOnSignal("");
  }

  const std::string& Name() const { return name; }

 private:
  std::string name;
  std::string temporary;
  int fd = -1;
};

int Export(int argc, char** argv) {
  Options options;
  bool done = false;
  if (!ParseOptions(argc, argv, &options, &done)) {
    return kExportCannotStart;
  }
  if (done) {
    return kExportDone;
  }
  std::string reason;
  const std::unique_ptr<Decoder> decoder =
      Decoder::Open(options.encoding, &reason);
  if (decoder == nullptr) {
    ComplainAbout(options.encoding, reason);
    return kExportCannotStart;
  }
  const std::unique_ptr<Decoder> utf8 = Decoder::Open("UTF-8", &reason);
  if (utf8 == nullptr) {
    ComplainAbout("UTF-8", reason);
    return kExportCannotStart;
  }
  FieldTable table;
  std::vector<OutputField> fields;
  if (!LoadFields(options, decoder.get(), &table, &fields)) {
    return kExportCannotStart;
  }
  Destination destination(options.output);
  int fd = -1;
  if (!destination.Open(&fd)) {
    return kExportCannotStart;
  }
  Output output(fd);
  Exporter exporter(options, std::move(fields), decoder.get(), utf8.get(),
                    &output);
  exporter.WriteHeader();
  bool everySource = true;
  for (const std::string& source : options.sources) {
    everySource = exporter.ExportSource(source) && everySource;
    if (output.Error() != 0) {
      break;
    }
  }
  output.Flush();
  if (const int error = output.Error(); error != 0) {
    // A reader that went away (as `head` does) ends the run without a word.
    if (error != EPIPE) {
      ComplainAbout(options.output.empty() ? "standard output" : options.output,
                    SystemReason(error));
    }
    return kExportIncomplete;
  }
  if (!everySource) {
    if (!options.output.empty()) {
      ComplainAbout(options.output,
                    "not replaced, as not every source was exported");
    }
    return kExportIncomplete;
  }
  return destination.Keep() ? kExportDone : kExportIncomplete;
}

}  // namespace

int RunExport(int argc, char** argv, int messages) {
  closedAtStart = KeepStandardDescriptorsOpen();
  // Past the file-size limit a write fails (EFBIG), and the run says so and
  // leaves no temporary file behind. SIGPIPE keeps its default, so that
  // `| head` ends the run quietly.
  IgnoreFileSizeLimitSignal();
  messageFd = Standard(messages);
  try {
    return Export(argc, argv);
  } catch (const std::bad_alloc&) {
    Complain("memory exhausted");
    return kExportIncomplete;
  }
}

}  // namespace tagstamp
