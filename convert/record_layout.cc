#include "convert/record_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/error.h"
#include "textfile/text.h"

namespace tagstamp {
namespace {

constexpr std::string_view kFieldGap = "  ";
constexpr std::string_view kLabelEnd = " ";
// What comes after a field is one of the two, both two bytes long.
static_assert(kLineEnd.size() == 2 && kFieldGap.size() == 2);
constexpr std::uint64_t kNoBound = SIZE_MAX;

std::size_t Index(std::int64_t j) { return static_cast<std::size_t>(j); }

}  // namespace

RecordLayout::RecordLayout(const FieldTable& table) {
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

std::size_t RecordLayout::Size(std::string_view recordLine) const {
  std::size_t total = fixedBytes;
  for (std::size_t j = 0; j < count; ++j) {
    total += Cut(recordLine, parts[j]).size();
  }
  return total;
}

char* RecordLayout::LayOut(std::string_view recordLine, char* out) const {
  for (std::size_t j = 0; j < count; ++j) {
    out = CopyAfter(parts[j],
                    CopyField(parts[j], Cut(recordLine, parts[j]), out));
  }
  return out;
}

void RecordLayout::Write(ChannelNumber channel,
                         std::string_view recordLine) const {
  if (count == 0) {
    return;
  }
  // A record that fits in the room the output buffer has left goes in as
  // one step: nothing reaches the file on the way, so nothing can fail, and
  // a break then lands before or after the whole record rather than between
  // two of its fields. The rest are written a step at a time, so that a
  // failure drops just what the step it hits would drop. The values are
  // never longer than their lengths, nor than the line, together: when that
  // much fits, the record is cut and copied in one go.
  const std::uint64_t most =
      std::min<std::uint64_t>(lengths, recordLine.size() * count);
  if (most <= kNoBound - fixedBytes) {
    if (char* out = BufferedRoom(channel, fixedBytes + most)) {
      CommitBuffered(channel, LayOut(recordLine, out));
      return;
    }
  }
  if (char* out = ReserveBuffered(channel, Size(recordLine))) {
    LayOut(recordLine, out);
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
        CopyField(part, value, out);
        return ErrorCode::kNone;
      }
      RETURN_IF_FAILED(WriteText(channel, part.label));
      RETURN_IF_FAILED(WriteText(channel, kLabelEnd));
      return WriteText(channel, value);
    });
    Step([&] {
      if (char* out = ReserveBuffered(channel, part.after.size())) {
        CopyAfter(part, out);
        return ErrorCode::kNone;
      }
      return WriteText(channel, part.after);
    });
  }
}

char* RecordLayout::CopyField(const FieldPart& part, std::string_view value,
                              char* out) {
  out = CopyBytes(out, part.label.data(), part.label.size());
  *out++ = kBlank;
  return CopyBytes(out, value.data(), value.size());
}

char* RecordLayout::CopyAfter(const FieldPart& part, char* out) {
  std::memcpy(out, part.after.data(), 2);
  return out + 2;
}

}  // namespace tagstamp
