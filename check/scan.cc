#include "check/scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "companion/field_cuts.h"
#include "convert/convert_messages.h"
#include "stream/record_reader.h"
#include "textfile/byte_search.h"
#include "textfile/os_file.h"
#include "textfile/text.h"
#include "types/typed_value.h"

namespace tagstamp {
namespace {

using byte_search::kVectorBytes;
using byte_search::Vector;

// The kind of a byte, one bit each, as the scan writes it for every column
// of a record: a blank, a digit, a letter (a byte beyond ASCII counts as
// one: it is a letter in most code pages, and part of one in UTF-8),
// punctuation, or a control byte.
constexpr unsigned char kBlankBit = 1;
constexpr unsigned char kDigitBit = 2;
constexpr unsigned char kLetterBit = 4;
constexpr unsigned char kPunctuationBit = 8;
constexpr unsigned char kOtherBit = 16;
constexpr unsigned char kAnyKind = 31;

constexpr unsigned char KindBitOf(unsigned char byte) {
  if (byte == ' ') {
    return kBlankBit;
  }
  if (byte >= '0' && byte <= '9') {
    return kDigitBit;
  }
  if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
      byte >= 128) {
    return kLetterBit;
  }
  if (byte < 32 || byte == 127) {
    return kOtherBit;
  }
  return kPunctuationBit;
}

constexpr std::array<unsigned char, 256> kKindBits = [] {
  std::array<unsigned char, 256> bits{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    bits[byte] = KindBitOf(static_cast<unsigned char>(byte));
  }
  return bits;
}();

unsigned char KindBit(char byte) {
  return kKindBits[static_cast<unsigned char>(byte)];
}

// The room after a record's bytes in the scan's storage, so that every
// vector load of it stays inside.
constexpr std::size_t kPadding = 2 * kVectorBytes;

// Counts of the records since the last flush, a byte a column and kind, so
// that a vector of them is counted in one subtraction; added to the totals
// before a byte can overflow.
constexpr int kPendingMost = 255;

enum Pending : std::size_t {
  kPendingDigit,
  kPendingLetter,
  kPendingPunctuation,
  kPendingOther,
  kPendingConstant,
  kPendingRunsOn,
  kPendingBothFilled,
  kPendings,
};

// What a value is made of, from the kinds of its bytes and, for digits with
// punctuation, the bytes themselves.
ValueKind KindOfValue(std::string_view value, unsigned char kinds) {
  kinds &= static_cast<unsigned char>(~kBlankBit);
  if ((kinds & kOtherBit) != 0) {
    return ValueKind::kOther;
  }
  if (kinds == kDigitBit) {
    return ValueKind::kDigits;
  }
  if (kinds == kLetterBit) {
    return ValueKind::kLetters;
  }
  if (kinds == (kDigitBit | kPunctuationBit)) {
    // One sign at the start, at most one decimal point, digits otherwise
    // (and so at least one, as there are digits).
    std::size_t at = value.front() == '+' || value.front() == '-' ? 1 : 0;
    int points = 0;
    for (; at < value.size(); ++at) {
      const auto byte = static_cast<unsigned char>(value[at]);
      if (byte - unsigned{'0'} > 9) [[unlikely]] {
        if (byte != '.' || ++points > 1) {
          return ValueKind::kMixed;
        }
      }
    }
    return ValueKind::kNumber;
  }
  return ValueKind::kMixed;
}

// The first eight bytes of a value as a number that orders as the bytes do
// (a shorter value has zeros after it, and is the smaller when the bytes it
// has are the same); `at` has at least eight readable bytes.
std::uint64_t OrderKey(const char* at, std::size_t size) {
  std::uint64_t key = 0;
  std::memcpy(&key, at, sizeof key);
  if constexpr (std::endian::native == std::endian::little) {
    key = __builtin_bswap64(key);
  }
  return size >= 8 ? key : key & ~(~std::uint64_t{0} >> (8 * size));
}

}  // namespace

// What SourceScan hands each record and each source to: the counts, built
// for one of the byte searches.
class SourceScan::Counts {
 public:
  virtual ~Counts() = default;
  virtual void See(const std::string& file, std::string_view bytes,
                   std::int64_t number, bool explained) = 0;
  virtual void SeeLineFeeds(const std::string& file,
                            const SourceLine& line) = 0;
  virtual void SeeLostLine(const std::string& file, std::int64_t number) = 0;
  virtual void EndOfSource(const std::string& file, std::int64_t lastRecord,
                           bool separated) = 0;
  virtual SourceReport Finish(std::vector<Finding>* findings) = 0;
};

namespace {

template <byte_search::Search kHow>
class CountsWith final : public SourceScan::Counts {
 public:
  CountsWith(const FieldTable& fieldTable, const LayoutView& layoutView,
             Decoder* pageDecoder, std::span<const FieldType> fieldTypes)
      : table(fieldTable), view(layoutView), decoder(pageDecoder) {
    for (std::size_t j = 0; j < fieldTypes.size(); ++j) {
      if (fieldTypes[j].type.kind != TypeKind::kText) {
        typedFields.emplace_back(j, fieldTypes[j].type);
      }
    }
    const auto columns = static_cast<std::size_t>(view.columns);
    totals.resize(columns);
    for (auto& pending : pendings) {
      pending.assign(columns + kPadding, 0);
    }
    lengths.assign(columns + 1, 0);
    reference.assign(columns + kPadding, 0);
    allowed.assign(columns + kPadding, kAnyKind);
    strongBefore.assign(columns + 1, 0);
    unclaimed.assign(columns + kPadding, 0);
    for (std::int64_t c = 1; c <= view.end; ++c) {
      unclaimed[static_cast<std::size_t>(c - 1)] = view.Taken(c) ? 0 : 0xFF;
    }
    scratch.assign(columns + kPadding, ' ');
    kinds.assign(columns + kPadding, kBlankBit);
    fieldCount = static_cast<std::size_t>(table.count);
    report.fields.resize(fieldCount);
    fieldKinds.resize(fieldCount);
    expectedValues.resize(fieldCount);
    fieldOrder.resize(fieldCount);
    for (std::size_t s = 0; s < shifted.size(); ++s) {
      shifted[s] = Started(Cause::kShiftedRecords, true);
      shifted[s].shift = static_cast<std::int64_t>(s) - kNearbyColumns;
    }
    unfit = Started(Cause::kUnfitRecords, true);
    for (const ColumnGap& gap : view.gaps) {
      Finding finding = Started(Cause::kUnclaimedBytes, true);
      finding.firstColumn = gap.first;
      finding.lastColumn = gap.last;
      finding.field = gap.fieldBefore;
      finding.otherField = gap.fieldAfter;
      gapFindings.push_back(finding);
    }
    pastLayout = Started(Cause::kBytesPastLayout, true);
    pastLayout.firstColumn = view.end + 1;
    for (std::size_t j = 0; j < fieldCount; ++j) {
      Finding finding = Started(Cause::kOddValues, false);
      finding.field = static_cast<std::int64_t>(j);
      oddValues.push_back(finding);
    }
    lineFeeds = Started(Cause::kMixedLineEnds, true);
    lostLines = Started(Cause::kLineTooLarge, true);
    truncated = Started(Cause::kTruncatedLastMessage, false);
    controlBytes = Started(Cause::kControlBytes, false);
    notText = Started(Cause::kNotText, false);
    characterCuts = Started(Cause::kFieldCutsCharacter, true);
    shortRecords = Started(Cause::kShortRecords, false);
  }

  // Counts a record; `explained` when it keeps LFs inside it, which say why
  // its bytes stand where they do, so it is judged no further.
  void See(const std::string& file, std::string_view bytes, std::int64_t number,
           bool explained) override {
    const auto length = static_cast<std::int64_t>(bytes.size());
    ++report.records;
    if (report.records == 1) {
      report.shortest = report.longest = length;
      report.first = SampleOf(bytes, number);
      report.widest = report.narrowest = report.first;
    } else if (length > report.longest) {
      report.longest = length;
      report.widest = SampleOf(bytes, number);
    } else if (length < report.shortest) {
      report.shortest = length;
      report.narrowest = SampleOf(bytes, number);
    }
    lastLine = number;
    lastLength = length;
    lastBytes.assign(bytes.substr(0, static_cast<std::size_t>(view.columns)));
    const std::size_t counted =
        std::min(bytes.size(), static_cast<std::size_t>(view.columns));
    if (length > view.columns) {
      ++report.longerThanCounted;
    }
    ++lengths[counted];
    Looks looks = CountColumns(bytes.substr(0, counted));
    for (const char byte : bytes.substr(counted)) {
      looks.kinds |= KindBit(byte);
      looks.beyondAscii = looks.beyondAscii || (byte & 0x80) != 0;
    }
    SeeFields(bytes, counted);
    if (!typedFields.empty()) {
      SeeTypes(file, bytes, number);
    }
    SeeBytes(file, bytes, number, looks);
    if (length < view.end) {
      shortRecords.AddPlace(file, number, length + 1);
    }
    if (explained) {
      // Nothing to judge.
    } else if (profiled) {
      Judge(file, counted, number);
    } else {
      Keep(file, bytes, number);
    }
    if (++pendingRecords == kPendingMost) {
      Flush();
      if (profiled) {
        MakeProfile();
      }
    }
  }

  void SeeLineFeeds(const std::string& file, const SourceLine& line) override {
    std::int64_t left = line.lineFeeds;
    for (std::size_t at = line.text.find(kLineFeed);
         at != std::string_view::npos && lineFeeds.places.size() < kPlacesKept;
         at = line.text.find(kLineFeed, at + 1)) {
      lineFeeds.AddPlace(file, line.number, static_cast<std::int64_t>(at) + 1);
      --left;
    }
    lineFeeds.count += left;
  }

  void SeeLostLine(const std::string& file, std::int64_t number) override {
    lostLines.AddPlace(file, number, 0);
  }

  void EndOfSource(const std::string& file, std::int64_t lastRecord,
                   bool separated) override {
    if (lastRecord > 0 && !separated) {
      truncated.AddPlace(file, lastRecord, 0);
    }
  }

  SourceReport Finish(std::vector<Finding>* findings) override {
    Flush();
    if (!profiled) {
      JudgeKept();
    }
    report.last = Sample{lastLine, lastBytes, lastLength};
    std::int64_t reach = report.records;
    for (std::size_t c = 0; c < totals.size(); ++c) {
      reach -= lengths[c];
      totals[c].reach = reach;
      const std::int64_t filled = totals[c].Filled();
      if (filled == 0 || static_cast<double>(totals[c].constantCount) <
                             kOneByteShare * static_cast<double>(filled)) {
        totals[c].constant = 0;
        totals[c].constantCount = 0;
      }
    }
    report.columns = std::move(totals);
    for (Finding& finding : shifted) {
      Emit(std::move(finding), findings);
    }
    Emit(std::move(unfit), findings);
    for (Finding& finding : gapFindings) {
      Emit(std::move(finding), findings);
    }
    // Bytes past the layout's end in no more than a few records are a
    // remark; in more, a field the layout lacks.
    if (pastLayout.count > 0 &&
        static_cast<double>(pastLayout.count) <=
            kFewShare * static_cast<double>(report.records)) {
      pastLayout.cause = Cause::kRemarkPastLayout;
      pastLayout.problem = false;
    }
    pastLayout.records = report.records;
    Emit(std::move(pastLayout), findings);
    Emit(std::move(lostLines), findings);
    Emit(std::move(lineFeeds), findings);
    if (characterCuts.count > 0) {
      std::sort(cutFields.begin(), cutFields.end());
      characterCuts.field = static_cast<std::int64_t>(cutFields.front());
      if (cutFields.back() != cutFields.front()) {
        characterCuts.otherField = static_cast<std::int64_t>(cutFields.back());
      }
    }
    Emit(std::move(characterCuts), findings);
    for (Finding& finding : typeFindings) {
      Emit(std::move(finding), findings);
    }
    Emit(std::move(truncated), findings);
    for (Finding& finding : oddValues) {
      Emit(std::move(finding), findings);
    }
    shortRecords.lastColumn = view.end;
    Emit(std::move(shortRecords), findings);
    Emit(std::move(controlBytes), findings);
    Emit(std::move(notText), findings);
    return std::move(report);
  }

 private:
  struct KeptRecord {
    std::string file;
    std::string bytes;
    std::int64_t line = 0;
  };
  // The first bytes of the smallest and largest value of a field so far, as
  // OrderKey gives them.
  struct Order {
    std::uint64_t smallest = 0;
    std::uint64_t largest = 0;
  };
  // What a record's bytes hold: the kinds met, and a byte beyond ASCII.
  struct Looks {
    unsigned char kinds = 0;
    bool beyondAscii = false;
  };

  Finding Started(Cause cause, bool problem) const {
    Finding finding;
    finding.cause = cause;
    finding.problem = problem;
    return finding;
  }

  void Emit(Finding finding, std::vector<Finding>* findings) const {
    if (finding.count > 0) {
      finding.records = report.records;
      if (finding.file.empty() && !finding.places.empty()) {
        finding.file = finding.places.front().file;
      }
      findings->push_back(std::move(finding));
    }
  }

  Sample SampleOf(std::string_view bytes, std::int64_t number) const {
    return Sample{
        number,
        std::string(bytes.substr(0, static_cast<std::size_t>(view.columns))),
        static_cast<std::int64_t>(bytes.size())};
  }

  // Writes the kind of each counted byte into `kinds`, and counts them in
  // the pending counts column by column; gives the kinds it met and whether
  // a byte is beyond ASCII. The bytes are copied first into storage that is
  // padded with blanks, so that every vector load stays inside it.
  Looks CountColumns(std::string_view bytes) {
    const std::size_t size = bytes.size();
    std::memcpy(scratch.data(), bytes.data(), size);
    std::memset(scratch.data() + size, ' ', kPadding);
    flushTo = std::max(flushTo, size);
    Looks looks;
    std::size_t c = 0;
    if constexpr (kHow == byte_search::Search::kVector) {
      Vector high{};
      Vector met{};
      for (; c < size; c += kVectorBytes) {
        const Vector b = byte_search::Load(scratch.data() + c);
        const Vector digit = std::bit_cast<Vector>(Vector(b - '0') < 10);
        const Vector letter =
            std::bit_cast<Vector>((Vector((b | 0x20) - 'a') < 26) | (b >= 128));
        const Vector blank = std::bit_cast<Vector>(b == ' ');
        const Vector control = std::bit_cast<Vector>((b < 32) | (b == 127));
        const Vector punctuation = ~(digit | letter | blank | control);
        const Vector kind =
            (blank & kBlankBit) | (digit & kDigitBit) | (letter & kLetterBit) |
            (punctuation & kPunctuationBit) | (control & kOtherBit);
        std::memcpy(kinds.data() + c, &kind, sizeof kind);
        met |= kind;
        const Vector same = std::bit_cast<Vector>(
            b == byte_search::Load(
                     reinterpret_cast<const char*>(reference.data()) + c));
        // A mark is all ones: taking it away adds one.
        Subtract(kPendingDigit, c, digit);
        Subtract(kPendingLetter, c, letter);
        Subtract(kPendingPunctuation, c, punctuation);
        Subtract(kPendingOther, c, control);
        Subtract(kPendingConstant, c, same);
        high |= b;
      }
      looks.beyondAscii = byte_search::Bits(high) != 0;
      for (std::size_t i = 0; i < kVectorBytes; ++i) {
        looks.kinds |= met[i];
      }
      // The vectors ran past the record into its padding: those kinds are
      // blanks, as the padding is.
      std::memset(kinds.data() + size, kBlankBit, kPadding);
      for (c = 0; c + 1 < size; c += kVectorBytes) {
        const Vector here =
            byte_search::Load(reinterpret_cast<const char*>(kinds.data()) + c);
        const Vector next = byte_search::Load(
            reinterpret_cast<const char*>(kinds.data()) + c + 1);
        const Vector filled =
            std::bit_cast<Vector>((here > kBlankBit) & (next > kBlankBit));
        const Vector runs = std::bit_cast<Vector>(
            ((here & next) &
             static_cast<unsigned char>(kDigitBit | kLetterBit)) != 0);
        Subtract(kPendingBothFilled, c, filled);
        Subtract(kPendingRunsOn, c, runs);
      }
    } else {
      for (; c < size; ++c) {
        const auto byte = static_cast<unsigned char>(scratch[c]);
        const unsigned char kind = kKindBits[byte];
        kinds[c] = kind;
        looks.kinds |= kind;
        Add(kPendingDigit, c, kind == kDigitBit);
        Add(kPendingLetter, c, kind == kLetterBit);
        Add(kPendingPunctuation, c, kind == kPunctuationBit);
        Add(kPendingOther, c, kind == kOtherBit);
        Add(kPendingConstant, c, byte == reference[c]);
        looks.beyondAscii = looks.beyondAscii || byte >= 128;
      }
      std::memset(kinds.data() + size, kBlankBit, kPadding);
      for (c = 0; c + 1 < size; ++c) {
        Add(kPendingBothFilled, c, kinds[c] > kBlankBit && kinds[c + 1] > 1);
        Add(kPendingRunsOn, c,
            (kinds[c] & kinds[c + 1] & (kDigitBit | kLetterBit)) != 0);
      }
    }
    return looks;
  }

  void Subtract(Pending which, std::size_t c, Vector marks) {
    unsigned char* at = pendings[which].data() + c;
    Vector pending;
    std::memcpy(&pending, at, sizeof pending);
    pending -= marks;
    std::memcpy(at, &pending, sizeof pending);
  }
  void Add(Pending which, std::size_t c, bool mark) {
    pendings[which][c] =
        static_cast<unsigned char>(pendings[which][c] + (mark ? 1 : 0));
  }

  void Flush() {
    for (std::size_t c = 0; c < flushTo; ++c) {
      ColumnReport& column = totals[c];
      for (std::size_t k = 0; k < kByteKinds; ++k) {
        column.kinds[k] += pendings[k][c];
      }
      column.constantCount += pendings[kPendingConstant][c];
      column.runsOn += pendings[kPendingRunsOn][c];
      column.bothFilled += pendings[kPendingBothFilled][c];
      for (auto& pending : pendings) {
        pending[c] = 0;
      }
    }
    flushTo = 0;
    pendingRecords = 0;
  }

  // Reads each typed field's value as its type, as tagstamp-export does (a
  // record that ends before the field gives it a blank value); one finding
  // for each field and cause of the values that do not fit.
  void SeeTypes(const std::string& file, std::string_view bytes,
                std::int64_t number) {
    for (const auto& typedField : typedFields) {
      const std::size_t j = typedField.first;
      const DeclaredType& type = typedField.second;
      const FieldDefinition& field = table.entries[j];
      const std::string_view cut = CutField(bytes, field);
      const TypedValue read = ReadTypedValue(type, cut);
      FieldReport& stats = report.fields[j];
      if (read.fit == ValueFit::kFits) {
        ++stats.typeFits;
        continue;
      }
      if (read.fit == ValueFit::kNull) {
        ++stats.typeBlanks;
        continue;
      }
      ++stats.typeFails;
      auto finding = std::find_if(
          typeFindings.begin(), typeFindings.end(), [&](const Finding& f) {
            return f.field == static_cast<std::int64_t>(j) &&
                   f.typeProblem == read.problem;
          });
      if (finding == typeFindings.end()) {
        Finding started = Started(Cause::kValuesNotOfType, true);
        started.field = static_cast<std::int64_t>(j);
        started.typeProblem = read.problem;
        typeFindings.push_back(std::move(started));
        finding = typeFindings.end() - 1;
      }
      const std::size_t placesBefore = finding->places.size();
      finding->AddPlace(file, number,
                        field.start + static_cast<std::int64_t>(read.at));
      if (finding->places.size() > placesBefore) {
        finding->places.back().value = std::string(TrimBlanks(cut));
      }
    }
  }

  void SeeFields(std::string_view bytes, std::size_t counted) {
    for (std::size_t j = 0; j < fieldCount; ++j) {
      fieldKinds[j] = SeeField(j, bytes, counted);
    }
  }

  // Counts the field's value in this record; gives its kind, or kUnreached
  // when the record does not reach the field.
  ValueKind SeeField(std::size_t j, std::string_view bytes,
                     std::size_t counted) {
    const FieldDefinition& field = table.entries[j];
    FieldReport& stats = report.fields[j];
    const auto from = static_cast<std::uint64_t>(field.start - 1);
    if (from >= bytes.size()) {
      return ValueKind::kUnreached;
    }
    ++stats.reach;
    const std::string_view cut = CutField(bytes, field);
    const std::string_view value = TrimBlanks(cut);
    if (value.empty()) {
      ++stats.kinds[static_cast<std::size_t>(ValueKind::kAllBlanks)];
      return ValueKind::kAllBlanks;
    }
    const auto begin = static_cast<std::size_t>(value.data() - bytes.data());
    const std::size_t end = begin + value.size();
    unsigned char valueKinds = 0;
    if (end <= counted) {
      // The kinds are known: eight at a time.
      std::size_t at = begin;
      std::uint64_t any = 0;
      for (; at + 8 <= end; at += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, kinds.data() + at, sizeof eight);
        any |= eight;
      }
      for (; at < end; ++at) {
        valueKinds |= kinds[at];
      }
      any |= any >> 32;
      any |= any >> 16;
      any |= any >> 8;
      valueKinds |= static_cast<unsigned char>(any);
    } else {
      for (const char byte : value) {
        valueKinds |= KindBit(byte);
      }
    }
    const ValueKind kind = KindOfValue(value, valueKinds);
    ++stats.kinds[static_cast<std::size_t>(kind)];
    const auto size = static_cast<std::int64_t>(value.size());
    const bool firstValue = !stats.smallest.has_value();
    if (firstValue || size < stats.shortestLength) {
      stats.shortestLength = size;
    }
    if (firstValue || size > stats.longestLength) {
      stats.longestLength = size;
    }
    const std::string_view prefix = value.substr(0, kValueKept);
    const std::uint64_t key =
        end <= counted ? OrderKey(scratch.data() + begin, prefix.size())
                       : OrderKey(PaddedPrefix(prefix).data(), prefix.size());
    Order& order = fieldOrder[j];
    if (firstValue) {
      stats.smallest = std::string(prefix);
      stats.largest = std::string(prefix);
      order.smallest = order.largest = key;
    } else {
      if (key < order.smallest ||
          (key == order.smallest && prefix < *stats.smallest)) {
        stats.smallest->assign(prefix);
        order.smallest = key;
      }
      if (key > order.largest ||
          (key == order.largest && prefix > *stats.largest)) {
        stats.largest->assign(prefix);
        order.largest = key;
      }
    }
    return kind;
  }

  static std::array<char, 8> PaddedPrefix(std::string_view value) {
    std::array<char, 8> prefix{};
    std::memcpy(prefix.data(), value.data(),
                std::min<std::size_t>(8, value.size()));
    return prefix;
  }

  // What the bytes themselves say, with no profile: control bytes, bytes
  // that are not text in the code page, and fields that cut a character.
  void SeeBytes(const std::string& file, std::string_view bytes,
                std::int64_t number, const Looks& looks) {
    const bool beyondAscii = looks.beyondAscii;
    bool control = false;
    if ((looks.kinds & kOtherBit) != 0) [[unlikely]] {
      // An LF, and a CR after it, kept in the line are said as line ends.
      const auto at = std::find_if(bytes.begin(), bytes.end(), [](char byte) {
        return static_cast<unsigned char>(byte) < 32 && byte != kLineFeed &&
               byte != kCarriageReturn;
      });
      if (at != bytes.end()) {
        control = true;
        controlBytes.AddPlace(file, number, at - bytes.begin() + 1);
      }
    }
    // Only bytes that the code page decodes can fail to be text in it.
    if (!beyondAscii &&
        (!control || (decoder->DecodedKinds() & kHoldsControl) == 0)) {
      return;
    }
    const std::size_t bad = decoder->FirstBad(bytes);
    if (bad != std::string_view::npos) {
      notText.AddPlace(file, number, static_cast<std::int64_t>(bad) + 1);
    } else if (decoder->IsUtf8() && beyondAscii) {
      for (const FieldCut& cut : FieldCuts(bytes, table)) {
        characterCuts.AddPlace(file, number, cut.firstColumn);
        if (std::find(cutFields.begin(), cutFields.end(), cut.field) ==
            cutFields.end()) {
          cutFields.push_back(cut.field);
        }
      }
    }
  }

  // Keeps the record until the column profile is known; judges the records
  // kept once there are enough of them.
  void Keep(const std::string& file, std::string_view bytes,
            std::int64_t number) {
    const std::string_view counted =
        bytes.substr(0, static_cast<std::size_t>(view.columns));
    keptBytes += static_cast<std::int64_t>(counted.size());
    kept.push_back(KeptRecord{file, std::string(counted), number});
    if (static_cast<std::int64_t>(kept.size()) >= kProfileRecords ||
        keptBytes >= kProfileBytes) {
      Flush();
      JudgeKept();
    }
  }

  void JudgeKept() {
    ChooseConstants();
    MakeProfile();
    profiled = true;
    for (const KeptRecord& record : kept) {
      const std::size_t size = record.bytes.size();
      std::memcpy(scratch.data(), record.bytes.data(), size);
      std::memset(scratch.data() + size, ' ', kPadding);
      for (std::size_t c = 0; c < size; ++c) {
        kinds[c] = KindBit(record.bytes[c]);
      }
      std::memset(kinds.data() + size, kBlankBit, kPadding);
      for (std::size_t j = 0; j < fieldCount; ++j) {
        fieldKinds[j] = KindOfKept(j, record);
      }
      Judge(record.file, size, record.line);
    }
    std::vector<KeptRecord>().swap(kept);
    keptBytes = 0;
  }

  // The byte most of the records kept hold in each column, found by a vote
  // of the majority (Boyer and Moore's), and how many hold it: the count
  // of the records that come after them goes on from there (the / of a
  // date).
  void ChooseConstants() {
    std::vector<std::int64_t> votes(totals.size(), 0);
    for (const KeptRecord& record : kept) {
      for (std::size_t c = 0; c < record.bytes.size(); ++c) {
        const auto byte = static_cast<unsigned char>(record.bytes[c]);
        if (byte == ' ') {
          continue;
        }
        if (votes[c] == 0) {
          reference[c] = byte;
          votes[c] = 1;
        } else {
          votes[c] += byte == reference[c] ? 1 : -1;
        }
      }
    }
    for (const KeptRecord& record : kept) {
      for (std::size_t c = 0; c < record.bytes.size(); ++c) {
        if (static_cast<unsigned char>(record.bytes[c]) == reference[c]) {
          ++totals[c].constantCount;
        }
      }
    }
    for (std::size_t c = 0; c < totals.size(); ++c) {
      totals[c].constant = reference[c];
    }
  }

  // The kind of a field's value in a record kept, as SeeField gave it.
  ValueKind KindOfKept(std::size_t j, const KeptRecord& record) const {
    const FieldDefinition& field = table.entries[j];
    const auto from = static_cast<std::uint64_t>(field.start - 1);
    if (from >= record.bytes.size()) {
      return ValueKind::kUnreached;
    }
    const std::string_view value = TrimBlanks(CutField(record.bytes, field));
    if (value.empty()) {
      return ValueKind::kAllBlanks;
    }
    unsigned char valueKinds = 0;
    for (const char byte : value) {
      valueKinds |= KindBit(byte);
    }
    return KindOfValue(value, valueKinds);
  }

  // For each column that most records reach: the kinds of byte that nearly
  // all of them hold there, when those are one or two kinds; any kind for
  // the rest.
  void MakeProfile() {
    std::int64_t reach = report.records;
    std::int64_t strong = 0;
    for (std::size_t c = 0; c < totals.size(); ++c) {
      reach -= lengths[c];
      strongBefore[c] = strong;
      allowed[c] = kAnyKind;
      if (2 * reach < report.records || reach == 0) {
        continue;
      }
      const ColumnReport& column = totals[c];
      const std::array<std::pair<std::int64_t, unsigned char>, 5> shares = {{
          {reach - column.Filled(), kBlankBit},
          {column.kinds[0], kDigitBit},
          {column.kinds[1], kLetterBit},
          {column.kinds[2], kPunctuationBit},
          {column.kinds[3], kOtherBit},
      }};
      auto sorted = shares;
      std::sort(sorted.begin(), sorted.end(),
                [](const auto& a, const auto& b) { return a.first > b.first; });
      const double most = kOneKindShare * static_cast<double>(reach);
      if (static_cast<double>(sorted[0].first) >= most) {
        allowed[c] = sorted[0].second;
      } else if (static_cast<double>(sorted[0].first + sorted[1].first) >=
                 most) {
        allowed[c] =
            static_cast<unsigned char>(sorted[0].second | sorted[1].second);
      }
      if (allowed[c] != kAnyKind) {
        ++strong;
      }
    }
    strongBefore[totals.size()] = strong;
    ExpectValues();
  }

  // How many columns in [from, to) of the record, moved by `shift`, hold a
  // kind of byte that the profile does not allow there; *compared gets how
  // many columns with a profile were looked at.
  std::int64_t Mismatches(std::size_t size, std::int64_t shift,
                          std::int64_t* compared) const {
    std::int64_t count = 0;
    std::int64_t looked = 0;
    for (std::size_t c = 0; c < totals.size(); ++c) {
      const std::int64_t at = static_cast<std::int64_t>(c) + shift;
      if (at < 0) {
        continue;
      }
      if (at >= static_cast<std::int64_t>(size)) {
        break;
      }
      if (allowed[c] == kAnyKind) {
        continue;
      }
      ++looked;
      count += (kinds[static_cast<std::size_t>(at)] & allowed[c]) == 0 ? 1 : 0;
    }
    *compared = looked;
    return count;
  }

  // The mismatches of the record as it stands, a vector at a time: all of
  // them, and those where the record holds a byte that is not a blank.
  struct Mismatched {
    std::int64_t all = 0;
    std::int64_t filled = 0;
  };
  Mismatched MismatchesInPlace(std::size_t size) const {
    Mismatched count;
    std::size_t c = 0;
    if constexpr (kHow == byte_search::Search::kVector) {
      // Each lane counts its mismatches, taken out before it can overflow.
      Vector all{};
      Vector filled{};
      std::size_t inLanes = 0;
      const auto takeOut = [&] {
        for (std::size_t i = 0; i < kVectorBytes; ++i) {
          count.all += all[i];
          count.filled += filled[i];
        }
        all = Vector{};
        filled = Vector{};
        inLanes = 0;
      };
      for (; c + kVectorBytes <= size; c += kVectorBytes) {
        const Vector here =
            byte_search::Load(reinterpret_cast<const char*>(kinds.data()) + c);
        const Vector allow = byte_search::Load(
            reinterpret_cast<const char*>(allowed.data()) + c);
        const Vector miss = std::bit_cast<Vector>((here & allow) == 0);
        all -= miss;
        filled -= miss & std::bit_cast<Vector>(here != kBlankBit);
        if (++inLanes == kPendingMost) {
          takeOut();
        }
      }
      takeOut();
    }
    for (; c < size; ++c) {
      const bool miss = (kinds[c] & allowed[c]) == 0;
      count.all += miss ? 1 : 0;
      count.filled += miss && kinds[c] != kBlankBit ? 1 : 0;
    }
    return count;
  }

  // What the record says against the profile and the layout: shifted or
  // unfit (which explains the rest), bytes in columns no field takes, and
  // values unlike the rest of their field. `size` is how many of its bytes
  // are counted; `kinds` holds their kinds.
  void Judge(const std::string& file, std::size_t size, std::int64_t number) {
    const Mismatched mismatches = MismatchesInPlace(size);
    const std::int64_t mismatched = mismatches.all;
    const std::int64_t compared = strongBefore[size];
    if (mismatched >= kUnfitColumns) {
      std::int64_t best = 0;
      double bestShare = 1;
      for (std::int64_t shift = -kNearbyColumns; shift <= kNearbyColumns;
           ++shift) {
        std::int64_t looked = 0;
        const std::int64_t moved =
            shift == 0 ? mismatched : Mismatches(size, shift, &looked);
        if (shift == 0 || looked == 0) {
          continue;
        }
        const double share =
            static_cast<double>(moved) / static_cast<double>(looked);
        if (4 * moved <= mismatched && share < bestShare) {
          best = shift;
          bestShare = share;
        }
      }
      if (best != 0) {
        shifted[static_cast<std::size_t>(best + kNearbyColumns)].AddPlace(
            file, number, 0);
        return;
      }
      // Blanks alone do not make a record unfit: a value may be missing.
      if (mismatches.filled >= kUnfitColumns &&
          static_cast<double>(mismatches.filled) >=
              kUnfitShare * static_cast<double>(compared)) {
        unfit.AddPlace(file, number, 0);
        return;
      }
    }
    if (view.end > 0) {
      JudgeUnclaimed(file, size, number);
    }
    for (std::size_t j = 0; j < fieldCount; ++j) {
      // A record that does not reach the field has no value in it.
      if (fieldKinds[j] != ValueKind::kUnreached && IsOdd(j, fieldKinds[j])) {
        oddValues[j].AddPlace(file, number, table.entries[j].start);
      }
    }
  }

  void JudgeUnclaimed(const std::string& file, std::size_t size,
                      std::int64_t number) {
    bool any = false;
    std::size_t c = 0;
    const auto layoutEnd = std::min(size, static_cast<std::size_t>(view.end));
    if constexpr (kHow == byte_search::Search::kVector) {
      // The last vector may reach past the record, where the kinds are
      // blanks, and past the layout's end, where no column is unclaimed.
      for (; c < layoutEnd && !any; c += kVectorBytes) {
        const Vector here =
            byte_search::Load(reinterpret_cast<const char*>(kinds.data()) + c);
        const Vector gaps = byte_search::Load(
            reinterpret_cast<const char*>(unclaimed.data()) + c);
        any = byte_search::Bits((here > kBlankBit) & gaps) != 0;
      }
    }
    for (; c < layoutEnd && !any; ++c) {
      any = kinds[c] > kBlankBit && unclaimed[c] != 0;
    }
    if (any) {
      for (std::size_t g = 0; g < view.gaps.size(); ++g) {
        const ColumnGap& gap = view.gaps[g];
        for (auto at = static_cast<std::size_t>(gap.first - 1);
             at < static_cast<std::size_t>(gap.last) && at < size; ++at) {
          if (kinds[at] > kBlankBit) {
            gapFindings[g].AddPlace(file, number,
                                    static_cast<std::int64_t>(at) + 1);
            break;
          }
        }
      }
    }
    for (std::size_t at = layoutEnd; at < size; ++at) {
      if (kinds[at] > kBlankBit) {
        pastLayout.AddPlace(file, number, static_cast<std::int64_t>(at) + 1);
        break;
      }
    }
  }

  // What nearly every value of each field is, as the profile has it: a
  // value of another kind is odd, and so is a blank where nearly every
  // record that reaches the field fills it (digits count as numbers where
  // those are).
  void ExpectValues() {
    for (std::size_t j = 0; j < fieldCount; ++j) {
      const FieldReport& stats = report.fields[j];
      const auto count = [&](ValueKind k) {
        return stats.kinds[static_cast<std::size_t>(k)];
      };
      const std::int64_t valued = stats.reach - count(ValueKind::kAllBlanks);
      const auto nearly = [&](std::int64_t n, std::int64_t of) {
        return of > 0 && static_cast<double>(n) >=
                             kNearlyEveryShare * static_cast<double>(of);
      };
      Expected& expected = expectedValues[j];
      expected.filled = nearly(valued, stats.reach);
      expected.kinds = 0;
      const auto bit = [](ValueKind k) {
        return static_cast<unsigned char>(1u << static_cast<unsigned>(k));
      };
      if (nearly(count(ValueKind::kDigits), valued)) {
        expected.kinds = bit(ValueKind::kDigits);
      } else if (nearly(count(ValueKind::kDigits) + count(ValueKind::kNumber),
                        valued)) {
        expected.kinds = bit(ValueKind::kDigits) | bit(ValueKind::kNumber);
      } else if (nearly(count(ValueKind::kLetters), valued)) {
        expected.kinds = bit(ValueKind::kLetters);
      } else if (nearly(count(ValueKind::kMixed), valued)) {
        expected.kinds = bit(ValueKind::kMixed);
      }
    }
  }

  bool IsOdd(std::size_t j, ValueKind kind) const {
    const Expected& expected = expectedValues[j];
    if (kind == ValueKind::kAllBlanks) {
      return expected.filled;
    }
    return expected.kinds != 0 &&
           (expected.kinds & (1u << static_cast<unsigned>(kind))) == 0;
  }

  const FieldTable& table;
  const LayoutView& view;
  Decoder* decoder;
  std::size_t fieldCount = 0;
  SourceReport report;
  std::vector<ColumnReport> totals;
  std::array<std::vector<unsigned char>, kPendings> pendings;
  int pendingRecords = 0;
  // The columns the pending counts have touched since the last flush.
  std::size_t flushTo = 0;
  // How many records are of each length counted (the last: at least all).
  std::vector<std::int64_t> lengths;
  std::vector<unsigned char> reference;
  // The profile: the kinds each column allows, and how many columns before
  // each have a profile.
  std::vector<unsigned char> allowed;
  std::vector<std::int64_t> strongBefore;
  // 0xFF for each column before the layout's end that no field takes.
  std::vector<unsigned char> unclaimed;
  // The record being seen, padded, and the kinds of its bytes.
  std::string scratch;
  std::vector<unsigned char> kinds;
  std::vector<ValueKind> fieldKinds;
  struct Expected {
    bool filled = false;
    unsigned char kinds = 0;
  };
  std::vector<Expected> expectedValues;
  std::vector<Order> fieldOrder;
  bool profiled = false;
  std::vector<KeptRecord> kept;
  std::int64_t keptBytes = 0;
  std::int64_t lastLine = 0;
  std::int64_t lastLength = 0;
  std::string lastBytes;
  std::array<Finding, 2 * kNearbyColumns + 1> shifted;
  Finding unfit;
  std::vector<Finding> gapFindings;
  Finding pastLayout;
  std::vector<Finding> oddValues;
  Finding lineFeeds;
  Finding lostLines;
  Finding truncated;
  Finding controlBytes;
  Finding notText;
  Finding characterCuts;
  std::vector<std::size_t> cutFields;
  // The fields whose type is not text, and the values that do not fit
  // them.
  std::vector<std::pair<std::size_t, DeclaredType>> typedFields;
  std::vector<Finding> typeFindings;
  Finding shortRecords;
};

std::unique_ptr<SourceScan::Counts> CountsFor(
    byte_search::Search search, const FieldTable& table, const LayoutView& view,
    Decoder* decoder, std::span<const FieldType> types) {
  if (search == byte_search::Search::kScalar) {
    return std::make_unique<CountsWith<byte_search::Search::kScalar>>(
        table, view, decoder, types);
  }
  return std::make_unique<CountsWith<byte_search::Search::kVector>>(
      table, view, decoder, types);
}

}  // namespace

SourceScan::SourceScan(const FieldTable& table, const LayoutView& view,
                       Decoder* decoder, byte_search::Search search,
                       std::span<const FieldType> types)
    : counts(CountsFor(search, table, view, decoder, types)) {}

SourceScan::~SourceScan() = default;

bool SourceScan::Read(const std::string& name, int fd, LineEnds ends,
                      std::size_t blockSize, LineEndNotes* notes, int* error) {
  RecordReader reader(fd, blockSize, ends);
  SourceLine line;
  for (;;) {
    switch (reader.Next(&line)) {
      case RecordStep::kRecord:
        counts->See(name, line.text, line.number, line.lineFeeds > 0);
        break;
      case RecordStep::kLineFeeds:
        counts->SeeLineFeeds(name, line);
        break;
      case RecordStep::kLostLine:
        counts->SeeLostLine(name, line.number);
        break;
      case RecordStep::kReadFailed:
        *notes = reader.LineEndsSeen();
        *error = reader.ReadError();
        return false;
      case RecordStep::kEnd:
        counts->EndOfSource(name, reader.LastRecordLine(),
                            reader.LastMessageSeparated());
        *notes = reader.LineEndsSeen();
        return true;
    }
  }
}

SourceReport SourceScan::Finish(std::vector<Finding>* findings) {
  return counts->Finish(findings);
}

}  // namespace tagstamp
