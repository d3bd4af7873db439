#include "check/scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "companion/field_cuts.h"
#include "companion/wording.h"
#include "convert/convert_messages.h"
#include "stream/message_reader.h"
#include "textfile/byte_search.h"
#include "textfile/os_file.h"
#include "textfile/text.h"

namespace tagstamp {

std::uint64_t LayoutEnd(const FieldTable& table) {
  std::uint64_t end = 0;
  for (std::int64_t j = 0; j < table.count; ++j) {
    end =
        std::max(end, LastColumnOf(table.entries[static_cast<std::size_t>(j)]));
  }
  return end;
}

std::int64_t CountedColumns(std::uint64_t lastColumn) {
  constexpr std::uint64_t kMost = 65536;
  return static_cast<std::int64_t>(
      std::min(kMost, std::min(lastColumn, kMost) + 256));
}

namespace {

// The kinds of byte a value is made of, one bit each.
constexpr std::uint8_t kDigit = 1;
constexpr std::uint8_t kLetter = 2;
constexpr std::uint8_t kControl = 4;
constexpr std::uint8_t kOther = 8;

constexpr std::array<std::uint8_t, 256> kKindOfByte = [] {
  std::array<std::uint8_t, 256> kinds{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    kinds[byte] = byte >= '0' && byte <= '9' ? kDigit
                  : (byte >= 'A' && byte <= 'Z') ||
                          (byte >= 'a' && byte <= 'z') || byte >= 128
                      ? kLetter
                  : byte < 32 || byte == 127 ? kControl
                                             : kOther;
  }
  return kinds;
}();

// What a value is made of: digits only, letters only (bytes beyond ASCII
// count as letters), anything with a control byte, or a mixture.
void CountKind(std::string_view value, ValueKinds* kinds) {
  std::uint8_t found = 0;
  std::size_t at = 0;
  if constexpr (byte_search::kSearch == byte_search::Search::kVector) {
    using byte_search::Vector;
    Vector any{};
    for (; at + byte_search::kVectorBytes <= value.size();
         at += byte_search::kVectorBytes) {
      const Vector bytes = byte_search::Load(value.data() + at);
      const Vector digit = std::bit_cast<Vector>(Vector(bytes - '0') < 10);
      const Vector letter = std::bit_cast<Vector>(
          (Vector((bytes | 0x20) - 'a') < 26) | (bytes >= 128));
      const Vector control =
          std::bit_cast<Vector>((bytes < 32) | (bytes == 127));
      any |= (digit & kDigit) | (letter & kLetter) | (control & kControl) |
             (~(digit | letter | control) & kOther);
    }
    for (std::size_t i = 0; i < byte_search::kVectorBytes; ++i) {
      found |= any[i];
    }
  }
  for (; at < value.size(); ++at) {
    found |= kKindOfByte[static_cast<unsigned char>(value[at])];
  }
  if ((found & kControl) != 0) {
    ++kinds->other;
  } else if (found == kDigit) {
    ++kinds->digits;
  } else if (found == kLetter) {
    ++kinds->letters;
  } else {
    ++kinds->mixed;
  }
}

bool IsBlank(char byte) { return byte == kBlank; }

class Scanner {
 public:
  Scanner(const std::string& name, const FieldTable& fieldTable,
          Decoder* pageDecoder, std::vector<Finding>* found,
          std::int64_t columns)
      : table(fieldTable), decoder(pageDecoder), findings(found) {
    report.name = name;
    layoutEnd = LayoutEnd(table);
    report.columns = columns > 0 ? columns : CountedColumns(layoutEnd);
    report.occupancy.assign(static_cast<std::size_t>(report.columns), 0);
    pending.assign(static_cast<std::size_t>(report.columns), 0);
    report.fields.resize(static_cast<std::size_t>(table.count));
    // The boundaries the fields make: after column p (0-based: between the
    // bytes p - 1 and p), where a field begins or ends, unless another field
    // takes both sides (then the fields overlap, which is said apart).
    for (std::size_t j = 0; j < report.fields.size(); ++j) {
      const FieldDefinition& field = table.entries[j];
      for (const std::uint64_t at :
           {static_cast<std::uint64_t>(field.start - 1), LastColumnOf(field)}) {
        if (at == 0 || TakenAcross(at)) {
          continue;
        }
        if (std::find(boundaries.begin(), boundaries.end(), at) ==
            boundaries.end()) {
          boundaries.push_back(at);
        }
      }
    }
    std::sort(boundaries.begin(), boundaries.end());
    boundaryCuts.assign(boundaries.size(), 0);
    shortRecords = Finding{"short-records", false, "", 0, {}};
    controlBytes = Finding{"control-bytes", false, "", 0, {}};
    notText = Finding{"not-text", false, "", 0, {}};
    characterCuts = Finding{"field-cuts-character", true, "", 0, {}};
  }

  void See(const MessageLine& record) {
    const std::string_view bytes = record.text;
    const auto length = static_cast<std::int64_t>(bytes.size());
    ++report.records;
    if (report.records == 1) {
      report.shortest = report.longest = length;
      report.first = SampleOf(record);
      report.widest = report.narrowest = report.first;
    }
    if (length > report.longest) {
      report.longest = length;
      report.widest = SampleOf(record);
    }
    if (length < report.shortest) {
      report.shortest = length;
      report.narrowest = SampleOf(record);
    }
    const auto counted = std::min(length, report.columns);
    if (length > report.columns) {
      ++report.longerThanCounted;
    }
    CountColumns(bytes.substr(0, static_cast<std::size_t>(counted)));
    for (std::size_t j = 0; j < report.fields.size(); ++j) {
      SeeField(bytes, j);
    }
    SeeBoundaries(bytes);
    if (static_cast<std::uint64_t>(length) < layoutEnd) {
      AddPlace(&shortRecords, report.name, record.number, length + 1);
    }
    if ((record.kinds & kHoldsControl) != 0) {
      const auto at = std::find_if(bytes.begin(), bytes.end(), [](char byte) {
        return static_cast<unsigned char>(byte) < 32;
      });
      AddPlace(&controlBytes, report.name, record.number,
               at - bytes.begin() + 1);
    }
    if ((record.kinds & decoder->DecodedKinds()) != 0) {
      const std::size_t at = decoder->FirstBad(bytes);
      if (at != std::string_view::npos) {
        AddPlace(&notText, report.name, record.number,
                 static_cast<std::int64_t>(at) + 1);
      } else if (decoder->IsUtf8()) {
        for (const FieldCut& cut : FieldCuts(bytes, table)) {
          AddPlace(&characterCuts, report.name, record.number, cut.firstColumn);
          cutFields.push_back(cut.field);
        }
      }
    }
  }

  SourceReport Finish(const LineEndNotes& notes) {
    FlushCounts();
    report.last = lastSample;
    report.lineEnds = notes;
    Conclude();
    return std::move(report);
  }

  // The bytes of the last record so far, in storage kept from record to
  // record.
  void KeepLast(const MessageLine& record) {
    lastSample.line = record.number;
    lastSample.bytes.assign(
        record.text.substr(0, static_cast<std::size_t>(report.columns)));
    lastSample.length = static_cast<std::int64_t>(record.text.size());
  }

 private:
  Sample SampleOf(const MessageLine& record) const {
    return Sample{record.number,
                  std::string(record.text.substr(
                      0, static_cast<std::size_t>(report.columns))),
                  static_cast<std::int64_t>(record.text.size())};
  }

  // Counts the bytes that are not blanks column by column, sixteen columns
  // at a time, in one byte a column; the counts go into the report's before
  // a byte can overflow.
  void CountColumns(std::string_view bytes) {
    std::size_t column = 0;
    if constexpr (byte_search::kSearch == byte_search::Search::kVector) {
      for (; column + byte_search::kVectorBytes <= bytes.size();
           column += byte_search::kVectorBytes) {
        const byte_search::Vector marked = std::bit_cast<byte_search::Vector>(
            byte_search::Load(bytes.data() + column) != ' ');
        byte_search::Vector counts;
        std::memcpy(&counts, pending.data() + column, sizeof counts);
        // A mark is all ones: taking it away adds one.
        counts -= marked;
        std::memcpy(pending.data() + column, &counts, sizeof counts);
      }
    }
    for (; column < bytes.size(); ++column) {
      pending[column] = static_cast<unsigned char>(
          pending[column] + (IsBlank(bytes[column]) ? 0 : 1));
    }
    if (++pendingRecords == 255) {
      FlushCounts();
    }
  }

  void FlushCounts() {
    for (std::size_t column = 0; column < pending.size(); ++column) {
      report.occupancy[column] += pending[column];
      pending[column] = 0;
    }
    pendingRecords = 0;
  }

  void SeeField(std::string_view bytes, std::size_t j) {
    const FieldDefinition& field = table.entries[j];
    FieldReport& stats = report.fields[j];
    const auto from = static_cast<std::uint64_t>(field.start - 1);
    if (from >= bytes.size()) {
      return;
    }
    ++stats.reach;
    const std::string_view value = TrimBlanks(CutField(bytes, field));
    if (value.empty()) {
      ++stats.blank;
    } else {
      CountKind(value, &stats.kinds);
      const std::string_view kept = value.substr(0, kValueKept);
      if (!stats.shortest || value.size() < stats.shortest->size()) {
        stats.shortest = std::string(kept);
      }
      if (!stats.longest || value.size() > longestSize[j]) {
        stats.longest = std::string(kept);
        longestSize[j] = value.size();
      }
    }
  }

  // Whether one field takes the bytes on both sides of the boundary after
  // byte `at` - 1: then the fields overlap there, which is said apart.
  bool TakenAcross(std::uint64_t at) const {
    for (std::size_t j = 0; j < static_cast<std::size_t>(table.count); ++j) {
      const FieldDefinition& field = table.entries[j];
      if (static_cast<std::uint64_t>(field.start - 1) < at &&
          at < LastColumnOf(field)) {
        return true;
      }
    }
    return false;
  }

  // A boundary with bytes that are not blanks on both sides cuts what reads
  // as one value; one inside a UTF-8 character is said as a cut character.
  void SeeBoundaries(std::string_view bytes) {
    for (std::size_t b = 0; b < boundaries.size(); ++b) {
      const std::uint64_t at = boundaries[b];
      if (at >= bytes.size()) {
        break;
      }
      const auto after = static_cast<std::size_t>(at);
      if (!IsBlank(bytes[after - 1]) && !IsBlank(bytes[after]) &&
          !(decoder->IsUtf8() &&
            (static_cast<unsigned char>(bytes[after]) & 0xC0) == 0x80)) {
        ++boundaryCuts[b];
      }
    }
  }

  void Conclude();

  static constexpr std::size_t kValueKept = 64;

  const FieldTable& table;
  Decoder* decoder;
  std::vector<Finding>* findings;
  SourceReport report;
  std::uint64_t layoutEnd = 0;
  // Counts of the records since the last flush, one byte a column.
  std::vector<unsigned char> pending;
  int pendingRecords = 0;
  std::vector<std::uint64_t> boundaries;
  std::vector<std::int64_t> boundaryCuts;
  std::vector<std::size_t> longestSize = std::vector<std::size_t>(50, 0);
  std::vector<std::size_t> cutFields;
  Finding shortRecords;
  Finding controlBytes;
  Finding notText;
  Finding characterCuts;
  Sample lastSample;
};

std::string Columns(std::int64_t first, std::int64_t last) {
  return first == last ? "column " + std::to_string(first)
                       : "columns " + std::to_string(first) + " to " +
                             std::to_string(last);
}

std::string Records(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " record" : " records");
}

void Scanner::Conclude() {
  const std::int64_t records = report.records;
  const auto half = [&](std::int64_t count) {
    return records > 0 && 2 * count >= records;
  };
  const auto labelOf = [&](std::size_t j) {
    return "\"" + table.entries[j].label + "\"";
  };
  for (std::size_t b = 0; b < boundaries.size(); ++b) {
    if (!half(boundaryCuts[b])) {
      continue;
    }
    const std::uint64_t at = boundaries[b];
    std::string meets;
    for (std::size_t j = 0; j < report.fields.size(); ++j) {
      const FieldDefinition& field = table.entries[j];
      if (LastColumnOf(field) == at) {
        meets += (meets.empty() ? "the end of " : ", the end of ") + labelOf(j);
      }
      if (static_cast<std::uint64_t>(field.start - 1) == at) {
        meets +=
            (meets.empty() ? "the start of " : ", the start of ") + labelOf(j);
      }
    }
    findings->push_back(Finding{
        "boundary-cuts-values",
        true,
        "the boundary after column " + std::to_string(at) + " (" + meets +
            ") cuts a run of bytes that are not blanks in " +
            Records(boundaryCuts[b]) + " of " + std::to_string(records) +
            ": a field is probably off by some columns",
        boundaryCuts[b],
        {}});
  }
  // Columns that no field takes but the data uses: a field is probably
  // missing; those always blank are a note.
  std::vector<bool> taken(static_cast<std::size_t>(report.columns), false);
  for (std::size_t j = 0; j < report.fields.size(); ++j) {
    const FieldDefinition& field = table.entries[j];
    const auto first = static_cast<std::uint64_t>(field.start - 1);
    const std::uint64_t end = std::min(
        LastColumnOf(field), static_cast<std::uint64_t>(report.columns));
    for (std::uint64_t column = first; column < end; ++column) {
      taken[static_cast<std::size_t>(column)] = true;
    }
  }
  const std::int64_t lastUsed = std::min(report.longest, report.columns);
  std::string blankRuns;
  std::int64_t blankColumns = 0;
  for (std::int64_t column = 0; column < lastUsed;) {
    if (taken[static_cast<std::size_t>(column)]) {
      ++column;
      continue;
    }
    // A run of columns that no field takes, and that every record leaves
    // blank or not.
    const bool blank = report.occupancy[static_cast<std::size_t>(column)] == 0;
    std::int64_t end = column;
    std::int64_t most = 0;
    while (end < lastUsed && !taken[static_cast<std::size_t>(end)] &&
           (report.occupancy[static_cast<std::size_t>(end)] == 0) == blank) {
      most = std::max(most, report.occupancy[static_cast<std::size_t>(end)]);
      ++end;
    }
    if (blank) {
      blankRuns +=
          (blankRuns.empty() ? "" : ", ") +
          Columns(column + 1, end)
              .substr(end == column + 1 ? std::string("column ").size()
                                        : std::string("columns ").size());
      blankColumns += end - column;
    } else if (half(most)) {
      findings->push_back(Finding{
          "unclaimed-columns",
          true,
          Columns(column + 1, end) + ", which no field takes, " +
              (end == column + 1 ? "holds" : "hold") +
              " bytes that are not blanks in " + Records(most) + " of " +
              std::to_string(records) + ": a field is probably missing",
          most,
          {}});
    }
    column = end;
  }
  if (blankColumns > 0) {
    findings->push_back(Finding{"unused-columns",
                                false,
                                (blankColumns == 1 ? "column " : "columns ") +
                                    blankRuns + ", which no field takes, " +
                                    (blankColumns == 1 ? "is" : "are") +
                                    " blank in every record",
                                blankColumns,
                                {}});
  }
  for (std::size_t j = 0; j < report.fields.size(); ++j) {
    const FieldDefinition& field = table.entries[j];
    const FieldReport& stats = report.fields[j];
    const std::string label = labelOf(j);
    if (stats.reach > 0 && stats.blank == stats.reach) {
      findings->push_back(Finding{"field-always-blank",
                                  false,
                                  "field " + label +
                                      " is blank in every record that "
                                      "reaches it",
                                  stats.reach,
                                  {}});
    }
    if (records > 0 && 2 * stats.reach < records) {
      findings->push_back(Finding{
          "field-beyond-records",
          false,
          "field " + label + " begins at column " +
              std::to_string(field.start) + ", beyond the end of " +
              Records(records - stats.reach) + " of " + std::to_string(records),
          records - stats.reach,
          {}});
    }
    // The columns at the end of a field that every record leaves blank.
    const auto first = static_cast<std::uint64_t>(field.start - 1);
    const std::uint64_t end =
        std::min(LastColumnOf(field), static_cast<std::uint64_t>(lastUsed));
    std::uint64_t blankFrom = end;
    while (blankFrom > first &&
           report.occupancy[static_cast<std::size_t>(blankFrom - 1)] == 0) {
      --blankFrom;
    }
    if (blankFrom < end && blankFrom > first) {
      findings->push_back(Finding{
          "field-tail-blank",
          false,
          Columns(static_cast<std::int64_t>(blankFrom + 1),
                  static_cast<std::int64_t>(end)) +
              ", the last of field " + label + ", " +
              (end - blankFrom == 1 ? "is" : "are") + " blank in every record",
          0,
          {}});
    }
  }
  if (characterCuts.count > 0) {
    std::sort(cutFields.begin(), cutFields.end());
    cutFields.erase(std::unique(cutFields.begin(), cutFields.end()),
                    cutFields.end());
    std::string labels;
    for (const std::size_t j : cutFields) {
      labels += (labels.empty() ? "" : ", ") + labelOf(j);
    }
    characterCuts.what = "a field cuts a UTF-8 character in two (" + labels +
                         "); move or widen the field";
    findings->push_back(characterCuts);
  }
  if (shortRecords.count > 0) {
    shortRecords.what = Records(shortRecords.count) +
                        (shortRecords.count == 1 ? " ends" : " end") +
                        " before the layout's last column (" +
                        std::to_string(layoutEnd) + ")";
    findings->push_back(shortRecords);
  }
  if (controlBytes.count > 0) {
    controlBytes.what = Records(controlBytes.count) +
                        (controlBytes.count == 1 ? " holds" : " hold") +
                        " control bytes";
    findings->push_back(controlBytes);
  }
  if (notText.count > 0) {
    // The converter copies such bytes as they are, so this is no problem
    // for it; the exporter stops at the first.
    notText.what = Records(notText.count) +
                   (notText.count == 1 ? " holds" : " hold") +
                   " bytes that are not text in " + decoder->Name() +
                   ": tagstamp copies them as they are, tagstamp-export "
                   "stops at the first; -e names the file's code page";
    findings->push_back(notText);
  }
}

}  // namespace

SourceReport ScanSource(const std::string& name, int fd,
                        const FieldTable& table, LineEnds ends,
                        Decoder* decoder, std::size_t blockSize,
                        std::vector<Finding>* findings, std::int64_t columns) {
  Scanner scanner(name, table, decoder, findings, columns);
  MessageReader reader(fd, blockSize, ends);
  std::optional<std::string> unread;
  Finding lostLines{"line-too-large", true, "", 0, {}};
  Finding tooLarge{"record-too-large", true, "", 0, {}};
  for (bool more = true; more;) {
    const Message* message = nullptr;
    switch (reader.Next(&message)) {
      case MessageStep::kMessage:
        scanner.See(message->record);
        scanner.KeepLast(message->record);
        break;
      case MessageStep::kLineLost:
        AddPlace(&lostLines, name, reader.LostAt(), 0);
        break;
      case MessageStep::kTooLarge:
        AddPlace(&tooLarge, name, reader.TooLargeAt(), 0);
        break;
      case MessageStep::kWaiting:
        break;
      case MessageStep::kReadFailed:
        unread = SystemReason(reader.ReadError());
        more = false;
        break;
      case MessageStep::kEnd:
        more = false;
        break;
    }
  }
  SourceReport report = scanner.Finish(reader.LineEndsSeen());
  report.unread = unread;
  if (lostLines.count > 0) {
    lostLines.what = LostLines(lostLines.count, lostLines.places[0].line);
    findings->push_back(lostLines);
  }
  if (tooLarge.count > 0) {
    tooLarge.what = TooLargeMessages(tooLarge.count);
    findings->push_back(tooLarge);
  }
  return report;
}

}  // namespace tagstamp
