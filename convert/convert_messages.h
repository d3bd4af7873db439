// The program's main job: the source file's messages, each a record line,
// a body and a separator line, written out as labelled fields, a caption and
// the copied body.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "settings/field_table.h"
#include "textfile/channel.h"
#include "textfile/line.h"
#include "textfile/text.h"

namespace tagstamp {

inline constexpr std::string_view kSeparatorLine =
    "-------------------------------------";
inline constexpr std::string_view kContentCaption = "Message content:-";

// What a line of the source is to a message. Every program that reads
// messages sorts lines by this one rule.
enum class LineRole : std::uint8_t {
  // An empty line: dropped wherever it stands.
  kDropped,
  // A line that could not be read (memory ran out for it): passed over
  // wherever it stands, as though it were not there, so that the line after
  // a lost record line is the record, and a message goes on past a lost
  // line of its body.
  kLost,
  // The first line that is not empty after a separator (or at the start),
  // whatever it holds, a separator line too: it is cut into fields.
  kRecord,
  // A line of the message's body.
  kBody,
  // A line that begins with the separator, after a record: it ends the
  // message.
  kSeparator,
};

class MessageSplitter {
 public:
  // Sorts the next line, as read; *text is what the converter writes of
  // it: for a body or separator line the line without its trailing blanks,
  // for a record the line as it is. Inline, as every line passes here.
  LineRole Next(const Line& read, std::string_view* text) {
    if (read.lost) [[unlikely]] {
      return LineRole::kLost;
    }
    const std::string_view line = read.text;
    if (line.empty()) {
      return LineRole::kDropped;
    }
    if (expectRecord) {
      expectRecord = false;
      // A record is cut as it was read: no blank is trimmed, and no
      // separator is looked for.
      *text = line;
      return LineRole::kRecord;
    }
    return AfterRecord(line, text);
  }

  // Sorts a line that is neither lost nor empty, when no record is
  // expected (InBody): a body line, or the separator that ends the message.
  LineRole AfterRecord(std::string_view line, std::string_view* text) {
    *text = TrimTrailingBlanks(line);
    // Most lines fail on their first byte, which is cheaper to ask first.
    if (!text->empty() && text->front() == kSeparatorLine.front() &&
        text->substr(0, kSeparatorLine.size()) == kSeparatorLine) {
      expectRecord = true;
      return LineRole::kSeparator;
    }
    return LineRole::kBody;
  }

  // A record has been sorted, and the separator after it not yet: the
  // lines that come are body lines until a separator.
  bool InBody() const { return !expectRecord; }

  // A line sorted elsewhere by the same rules, as `role`: a record, or the
  // separator that ends its message.
  void Sorted(LineRole role) {
    if (role == LineRole::kRecord || role == LineRole::kSeparator) {
      expectRecord = role == LineRole::kSeparator;
    }
  }

 private:
  bool expectRecord = true;
};

// The value a field cuts from a record line: `length` bytes from the
// 0-based column `from`, cut short at the line's end, and empty when it
// begins beyond it.
inline std::string_view CutColumns(std::string_view line, std::uint64_t from,
                                   std::uint64_t length) {
  if (from >= line.size()) {
    return {};
  }
  return std::string_view(line.data() + from, static_cast<std::size_t>(std::min(
                                                  length, line.size() - from)));
}

inline std::string_view CutField(std::string_view line,
                                 const FieldDefinition& field) {
  return CutColumns(line, static_cast<std::uint64_t>(field.start - 1),
                    static_cast<std::uint64_t>(field.length));
}

// Reads every line of the source and writes the output anew; failures only
// set LastError, and the source is read through whatever the output does.
void ConvertMessages(std::string_view sourceName, std::string_view outputName,
                     const FieldTable& table);

}  // namespace tagstamp
