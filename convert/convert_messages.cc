#include "convert/convert_messages.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/error.h"
#include "textfile/channel.h"
#include "textfile/file_helpers.h"
#include "textfile/text.h"

namespace tagstamp {
namespace {

constexpr ChannelNumber kOutputChannel = 2;
constexpr std::string_view kFieldGap = "  ";
constexpr std::string_view kLabelEnd = " ";

// A record is written field by field, from this list made once for the table
// (of views of its labels, so it needs no memory of its own). Each field
// makes two steps: its label, a blank and the value it cuts from the record
// line; then `after` it, the two blanks or the line end that the next field's
// flag asks for, or the line end after the last field.
class RecordLayout {
 public:
  explicit RecordLayout(const FieldTable& table) {
    for (std::int64_t j = 0; j < table.count; ++j) {
      const FieldDefinition& field = table.entries[Index(j)];
      const bool last = j + 1 == table.count;
      FieldPart& part = parts[Index(j)];
      part.label = field.label;
      part.from = static_cast<std::uint64_t>(field.start - 1);
      part.length = static_cast<std::uint64_t>(field.length);
      part.after =
          last || table.entries[Index(j + 1)].newLine ? kLineEnd : kFieldGap;
      fixedBytes += part.label.size() + kLabelEnd.size() + part.after.size();
      lengths =
          part.length > kNoBound - lengths ? kNoBound : lengths + part.length;
    }
    count = Index(table.count);
  }

  void Write(ChannelNumber channel, std::string_view recordLine) const {
    if (count == 0) {
      return;
    }
    // A record that fits in the room the output buffer has left goes in as
    // one step: nothing reaches the file on the way, so nothing can fail,
    // and a break then lands before or after the whole record rather than
    // between two of its fields. The rest are written a step at a time, so
    // that a failure drops just what the step it hits would drop. The values
    // are never longer than their lengths, nor than the line, together:
    // when that much fits, the record is cut and copied in one go.
    const std::uint64_t most =
        std::min<std::uint64_t>(lengths, recordLine.size() * count);
    if (most <= kNoBound - fixedBytes) {
      if (char* out = BufferedRoom(channel, fixedBytes + most)) {
        for (std::size_t j = 0; j < count; ++j) {
          out = PutAfter(parts[j],
                         PutField(parts[j], Cut(recordLine, parts[j]), out));
        }
        CommitBuffered(channel, out);
        return;
      }
    }
    std::size_t total = fixedBytes;
    for (std::size_t j = 0; j < count; ++j) {
      total += Cut(recordLine, parts[j]).size();
    }
    if (char* out = ReserveBuffered(channel, total)) {
      for (std::size_t j = 0; j < count; ++j) {
        out = PutAfter(parts[j],
                       PutField(parts[j], Cut(recordLine, parts[j]), out));
      }
      return;
    }
    // Each step goes straight into the buffer too when it fits in the room
    // left, and only a step that needs a transfer goes through WriteText.
    for (std::size_t j = 0; j < count; ++j) {
      const FieldPart& part = parts[j];
      const std::string_view value = Cut(recordLine, part);
      Step([&] {
        const std::size_t size =
            part.label.size() + kLabelEnd.size() + value.size();
        if (char* out = ReserveBuffered(channel, size)) {
          PutField(part, value, out);
          return ErrorCode::kNone;
        }
        RETURN_IF_FAILED(WriteText(channel, part.label));
        RETURN_IF_FAILED(WriteText(channel, kLabelEnd));
        return WriteText(channel, value);
      });
      Step([&] {
        if (char* out = ReserveBuffered(channel, part.after.size())) {
          PutAfter(part, out);
          return ErrorCode::kNone;
        }
        return WriteText(channel, part.after);
      });
    }
  }

 private:
  struct FieldPart {
    std::string_view label;
    // The 0-based column where the value begins, and its length.
    std::uint64_t from = 0;
    std::uint64_t length = 0;
    std::string_view after;
  };
  static_assert(kLineEnd.size() == 2 && kFieldGap.size() == 2);
  static constexpr std::uint64_t kNoBound = SIZE_MAX;

  static std::size_t Index(std::int64_t j) {
    return static_cast<std::size_t>(j);
  }

  static std::string_view Cut(std::string_view line, const FieldPart& part) {
    return CutColumns(line, part.from, part.length);
  }

  // Copies the field's label, a blank and its value, or what comes after it,
  // to `out`, and gives the end of the copy.
  static char* PutField(const FieldPart& part, std::string_view value,
                        char* out) {
    out = CopyBytes(out, part.label.data(), part.label.size());
    *out++ = kBlank;
    return CopyBytes(out, value.data(), value.size());
  }
  static char* PutAfter(const FieldPart& part, char* out) {
    // Both kinds are two bytes long.
    std::memcpy(out, part.after.data(), 2);
    return out + 2;
  }

  std::array<FieldPart, kMaxFieldDefinitions> parts;
  std::size_t count = 0;
  // The bytes of a record but its values, and the lengths of all the fields
  // (kNoBound when they add up to more).
  std::size_t fixedBytes = 0;
  std::uint64_t lengths = 0;
};

}  // namespace

void WriteRecord(ChannelNumber channel, std::string_view recordLine,
                 const FieldTable& table) {
  RecordLayout(table).Write(channel, recordLine);
}

// Every line passes through the channel calls made here: flattened, they are
// inlined into this loop whole, rather than left to the inliner's estimate
// of their size, which a small change elsewhere can tip.
[[gnu::flatten]] void ConvertMessages(std::string_view sourceName,
                                      std::string_view outputName,
                                      const FieldTable& table) {
  const std::int64_t lines = CountLines(sourceName);
  Step([&] { return OpenForReading(sourceName, kSharedChannel); });
  // Replaces an existing file: the output holds only what this run writes.
  Step([&] { return OpenForWriting(outputName, kOutputChannel); });
  const RecordLayout records(table);
  MessageSplitter messages;
  bool captionPending = true;
  for (std::int64_t i = 0; i < lines; ++i) {
    // A line's steps are its read and the writes it makes, and none of them
    // can run out of memory; the break is looked for once, before the read,
    // so one that comes while a line is written is carried out before the
    // next line is read.
    CheckBreak();
    Line line;
    const ErrorCode read = ReadLine(kSharedChannel, &line.text);
    // A line that could not be read is not handled at all, whatever the
    // failure: the splitter passes it over as lost.
    line.lost = Failed(read);
    std::string_view text;
    const LineRole role = messages.Next(line, &text);
    if (role == LineRole::kLost) {
      Record(read);
      continue;
    }
    if (role == LineRole::kDropped) {
      continue;
    }
    if (role == LineRole::kRecord) {
      records.Write(kOutputChannel, text);
      continue;
    }
    if (role == LineRole::kSeparator) {
      captionPending = true;
    } else if (captionPending) {
      Record(WriteLine(kOutputChannel, kContentCaption));
      captionPending = false;
    }
    Record(WriteLine(kOutputChannel, text));
  }
  Step([] { return CloseChannel(kOutputChannel); });
  Step([] { return CloseChannel(kSharedChannel); });
}

}  // namespace tagstamp
