/*
 * Builds a reproducible test case out of a seed: a source of fixed-width records with message
 * bodies, the settings that describe its columns, and the truth about both. GenerateCase draws a
 * layout, then clean messages from it, spoils the declared layout and some records according to
 * the DirtSet, and then writes the bytes. The true layout and the clean values are kept beside the
 * spoiled ones, and line numbers exist only once the bytes are written, so the steps depend on
 * their order. Each step draws from its own stream of the seed. TruthJson and Describe report on
 * the finished case, and WriteCase puts it on disk.
 */
#include "check/generated_archives.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <utility>

namespace tagstamp {
namespace {

// Closes each message in the source except one cut short. Body lines are built from kBodyWords,
// which hold letters alone, so no body line can be taken for it.
constexpr std::string_view kSeparator = "-------------------------------------";
// The widest line the converter should write of a record.
constexpr std::int64_t kOutputWidth = 80;

// Each part of a case draws from a stream of its own, so that turning one
// kind of dirt on changes nothing else.
enum class Stream : std::uint64_t {
  // The values enter the seed through StreamSeed, so renumbering a stream changes what a given
  // seed yields. They must stay below 16, or a stream of one seed would coincide with a stream of
  // the next.
  kLayout = 1,
  kRecords,
  kChoice,
  kNarrow,
  kMoved,
  kShifted,
  kTruncated,
  kLineFeeds,
  kRemark,
};

// Gives each stream 16 consecutive slots per seed: seed 5 with stream 3 starts from 83, seed 6
// with stream 3 from 99. The arithmetic is unsigned, so overflow wraps and is well defined.
std::uint64_t StreamSeed(std::uint64_t seed, Stream stream) {
  // SplitMix64's finaliser, so that neighbouring seeds and streams start
  // far apart in the engine's state.
  std::uint64_t z = seed * 16 + static_cast<std::uint64_t>(stream);
  z += 0x9E3779B97F4A7C15U;
  z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9U;
  z = (z ^ (z >> 27U)) * 0x94D049BB133111EBU;
  return z ^ (z >> 31U);
}

// Whole numbers from the engine, the same on every standard library. Two
// draws never stand in one expression, whose order of evaluation the
// compilers may choose.
class Draws {
 public:
  // Two Draws made from the same seed and stream repeat the same sequence, so a stream should be
  // opened once per case.
  Draws(std::uint64_t seed, Stream stream) : engine(StreamSeed(seed, stream)) {}

  // In [0, bound), bound > 0, without bias: a draw that falls in the
  // engine's incomplete last stretch of `bound` values is drawn again.
  std::uint64_t Below(std::uint64_t bound) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // The greatest multiple of `bound` not above kMax. For bound 10, kMax % 10 is 5, so the six
    // highest values of the engine are drawn again and each remainder stays equally likely. A
    // bound of 0 would divide by zero.
    const std::uint64_t limit = kMax - kMax % bound;
    while (true) {
      const std::uint64_t x = engine();
      if (x < limit) {
        return x % bound;
      }
    }
  }
  // An index into a container of `size` items, which must not be empty.
  std::size_t Index(std::size_t size) { return Below(size); }
  // In [low, high].
  std::int64_t Between(std::int64_t low, std::int64_t high) {
    // The + 1 makes `high` reachable: Between(3, 15) draws below 13 and adds 3. It needs low <=
    // high, and it uses up a draw even when both are equal.
    return low + static_cast<std::int64_t>(
                     Below(static_cast<std::uint64_t>(high - low) + 1));
  }
  // True in `share` cases out of 1000: never for 0, always for 1000. A draw is used up either way,
  // so changing a share leaves the number of draws made here as it was.
  bool PerMille(std::int64_t share) {
    return static_cast<std::int64_t>(Below(1000)) < share;
  }
  char Digit() { return static_cast<char>('0' + Below(10)); }
  char Letter() { return static_cast<char>('A' + Below(26)); }
  // Returns a reference into `items`, not a copy, so it lives only as long as they do. `items`
  // must not be empty.
  template <typename T>
  const T& Pick(std::span<const T> items) {
    return items[Index(items.size())];
  }

 private:
  // The standard fixes the output of this engine but not that of its distributions, which is why
  // the methods above turn its raw values into numbers themselves.
  std::mt19937_64 engine;
};

// One row per kind: name, label stem, least and greatest width, alignment, and whether the field
// may be left blank. KindRow indexes this table by the value of the enum, so rows must stand in
// the enum's order. The text row must stay last, as DrawLayout leaves the last row out of the
// kinds it picks from.
const std::array<FieldKindRow, 13> kKinds = {{
    {FieldKind::kDateYmd, "date YYYYMMDD", "Date", 8, 8, Align::kFull, false},
    {FieldKind::kDateDmy, "date DD/MM/YY", "Date", 8, 8, Align::kFull, true},
    {FieldKind::kTimeHm, "time HH:MM", "Time", 5, 5, Align::kFull, false},
    {FieldKind::kTimeHms, "time HHMMSS", "Time", 6, 6, Align::kFull, true},
    {FieldKind::kCode, "code", "Code", 4, 8, Align::kFull, false},
    {FieldKind::kReference, "reference", "Ref", 6, 8, Align::kFull, false},
    {FieldKind::kName, "name", "Name", 10, 20, Align::kLeft, true},
    {FieldKind::kPlace, "place", "Place", 8, 16, Align::kLeft, true},
    {FieldKind::kAmount, "amount", "Amount", 7, 12, Align::kRight, true},
    {FieldKind::kFlag, "flag", "Flag", 1, 1, Align::kFull, true},
    {FieldKind::kPriority, "priority", "Prio", 1, 1, Align::kFull, false},
    {FieldKind::kCountry, "country", "Country", 2, 2, Align::kFull, false},
    {FieldKind::kText, "text", "Text", 20, 50, Align::kLeft, true},
}};

// No syllable is empty, which Word relies on for its loop to end.
const std::array<std::string_view, 24> kSyllables = {
    "KA",  "RO",  "LIN",  "DQ", "VIST", "OK",  "AF",  "OR",
    "MAR", "TEN", "SON",  "BE", "RG",   "HAN", "SEN", "MUL",
    "LER", "DU",  "BOIS", "NO", "VAK",  "PE",  "TRO", "VIC"};
const std::array<std::string_view, 18> kCountries = {
    "GB", "DE", "FR", "NL", "US", "SE", "NO", "DK", "IE",
    "ES", "IT", "PL", "BE", "AT", "CH", "FI", "PT", "CZ"};
// Letters, digits and punctuation are mixed here, so one column of a text field can hold several
// kinds of byte.
const std::array<std::string_view, 28> kTextWords = {
    "DELAYED", "AT",        "PORT",  "2",    "PALLETS",   "CALL", "BACK",
    "NO",      "ANSWER",    "SEE",   "NOTE", "DAMAGED",   "BOX",  "SIGNED",
    "BY",      "RECEPTION", "LEFT",  "WITH", "NEIGHBOUR", "REF",  "PAID",
    "IN",      "FULL",      "ROUTE", "B7",   "14:30",     "1/2",  "OK."};
const std::array<std::string_view, 20> kBodyWords = {
    "the",    "parcel", "was",   "left",  "at",       "the",    "door",
    "driver", "called", "twice", "no",    "answer",   "please", "confirm",
    "new",    "date",   "by",    "phone", "customer", "agreed"};
const std::array<std::string_view, 6> kRemarks = {
    "CHECKED", "SEE NOTE", "*", "DUPLICATE?", "REF 12", "OK"};

// The parameters a field's values are drawn with, beyond its declaration.
struct FieldPlan {
  // The field as the true layout has it. Values are drawn to this width even when the declared
  // field is later narrowed.
  GeneratedField field;
  // Per thousand, the values of a field of varying width that fill it, and
  // those one column short of it: the share a narrowing by 1 or 2 columns
  // cuts.
  std::int64_t widestPerMille = 0;
  // Must leave room with widestPerMille below 1000, since VaryingLength lays the two shares end to
  // end.
  std::int64_t nextPerMille = 0;
  // The least length VaryingLength gives. It must not exceed the field's width less 2.
  std::int64_t shortest = 1;
  // Two-letter beginnings of a reference field. Like the letters and priorities below, they are
  // fixed per field, so all its records share one small set.
  std::vector<std::string> prefixes;
  std::string letters;
  // The highest priority digit. Values run from 1 to this, so it may not exceed 9.
  std::int64_t priorities = 9;
};

// Fills a value with blanks up to `width`, in front for a right-aligned one and behind for the
// others. A value already as long or longer is returned uncut, so callers must not draw one too
// long.
std::string Padded(std::string value, std::int64_t width, Align align) {
  const auto size = static_cast<std::int64_t>(value.size());
  if (size >= width) {
    return value;
  }
  const std::string blanks(static_cast<std::size_t>(width - size), ' ');
  return align == Align::kRight ? blanks + value : value + blanks;
}

// Needs n from 0 to 99; 7 gives "07". Outside that range the characters would no longer be digits.
std::string TwoDigits(std::int64_t n) {
  return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

// `digits` digits, the first not 0 unless it is the only one.
std::string Number(Draws& draws, std::int64_t digits) {
  std::string number;
  // A single digit may be 0, while a longer number starts with 1 to 9 so that it has no leading
  // zero. `digits` must be at least 1, since one digit is written in any case.
  number +=
      digits == 1 ? draws.Digit() : static_cast<char>('1' + draws.Below(9));
  for (std::int64_t i = 1; i < digits; ++i) {
    number += draws.Digit();
  }
  return number;
}

// Letters made of syllables, exactly `length` of them.
std::string Word(Draws& draws, std::int64_t length) {
  std::string word;
  while (static_cast<std::int64_t>(word.size()) < length) {
    word += draws.Pick<std::string_view>(kSyllables);
  }
  // The last syllable may overshoot and is cut: for length 5, VIST and LIN make VISTLIN, which
  // becomes VISTL.
  word.resize(static_cast<std::size_t>(length));
  return word;
}

// A valid calendar date: the day is drawn last, within the length of the month and year already
// drawn.
std::string Date(Draws& draws, bool dayFirst) {
  static constexpr std::array<std::int64_t, 12> kDays = {
      31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const std::int64_t year = draws.Between(1995, 2030);
  const std::int64_t month = draws.Between(1, 12);
  // Division by 4 is enough for 1995 to 2030, since 2000 was a leap year. A range reaching 1900 or
  // 2100 would need the century rule.
  const bool leap = year % 4 == 0;
  const std::int64_t days =
      kDays[static_cast<std::size_t>(month - 1)] + (month == 2 && leap ? 1 : 0);
  const std::int64_t day = draws.Between(1, days);
  if (dayFirst) {
    return TwoDigits(day) + "/" + TwoDigits(month) + "/" +
           TwoDigits(year % 100);
  }
  // 2024 is split into 20 and 24, as TwoDigits takes no more than two digits at a time.
  return TwoDigits(year / 100) + TwoDigits(year % 100) + TwoDigits(month) +
         TwoDigits(day);
}

// The length of a value of a field of varying width: the field's whole
// width in a share of the records, one short of it in another, and
// otherwise anything from its shortest up to two short.
std::int64_t VaryingLength(Draws& draws, const FieldPlan& plan) {
  const std::int64_t width = plan.field.length;
  // One draw decides among the three cases. With shares of 80 and 30, 0 to 79 gives the whole
  // width, 80 to 109 one column less, and 110 to 999 a shorter length.
  const auto r = static_cast<std::int64_t>(draws.Below(1000));
  if (r < plan.widestPerMille) {
    return width;
  }
  if (r < plan.widestPerMille + plan.nextPerMille) {
    return width - 1;
  }
  // Two short at most, so that these values survive a narrowing by 1 or 2 columns and only the two
  // shares above can be cut.
  return draws.Between(plan.shortest, width - 2);
}

std::string Name(Draws& draws, std::int64_t length) {
  // The initial and its point take two bytes, so at least three letters follow and the total stays
  // `length`.
  if (length >= 5 && draws.PerMille(300)) {
    std::string initial{draws.Letter(), '.'};
    return initial + Word(draws, length - 2);
  }
  return Word(draws, length);
}

std::string Place(Draws& draws, std::int64_t length) {
  if (length >= 7 && draws.PerMille(250)) {
    // Leaves at least two letters on each side of the blank. For length 10 and first 4, the parts
    // are 4, 1 and 5 bytes.
    const std::int64_t first = draws.Between(2, length - 3);
    std::string place = Word(draws, first) + " ";
    return place + Word(draws, length - first - 1);
  }
  return Word(draws, length);
}

// A number with two decimals, exactly `length` bytes, and now and then a minus sign. `length` must
// be at least 4, for one digit, the point and two decimals.
std::string Amount(Draws& draws, std::int64_t length) {
  std::string amount;
  if (length >= 5 && draws.PerMille(50)) {
    amount = "-";
  }
  // The point, the decimals and any sign come off the length: 8 bytes with a minus leave 4 whole
  // digits, as in -1234.56.
  const auto whole = length - 3 - static_cast<std::int64_t>(amount.size());
  amount += Number(draws, whole);
  amount += '.';
  amount += draws.Digit();
  amount += draws.Digit();
  return amount;
}

// Words and a little punctuation, exactly `length` bytes, the last not a
// blank.
std::string Text(Draws& draws, std::int64_t length) {
  std::string text;
  while (static_cast<std::int64_t>(text.size()) < length) {
    if (!text.empty()) {
      text += draws.PerMille(100) ? ", " : " ";
    }
    text += draws.Pick<std::string_view>(kTextWords);
  }
  // The cut may fall inside a word or straight after a separator. In the second case the last byte
  // would be a blank, which could not be told from the field's padding.
  text.resize(static_cast<std::size_t>(length));
  if (text.back() == ' ') {
    text.back() = 'S';
  }
  return text;
}

// A value drawn for the field, as wide as the field.
std::string Value(Draws& draws, const FieldPlan& plan) {
  const GeneratedField& field = plan.field;
  // A field whose share is 0 makes no draw here. Blank values still have the full width, so the
  // columns that follow stay in place.
  if (field.blankPerMille > 0 && draws.PerMille(field.blankPerMille)) {
    return std::string(static_cast<std::size_t>(field.length), ' ');
  }
  const Align align = KindRow(field.kind).align;
  std::string value;
  switch (field.kind) {
    case FieldKind::kDateYmd:
      value = Date(draws, false);
      break;
    case FieldKind::kDateDmy:
      value = Date(draws, true);
      break;
    case FieldKind::kTimeHm: {
      const std::int64_t hour = draws.Between(0, 23);
      value = TwoDigits(hour) + ":" + TwoDigits(draws.Between(0, 59));
      break;
    }
    case FieldKind::kTimeHms: {
      const std::int64_t hour = draws.Between(0, 23);
      const std::int64_t minute = draws.Between(0, 59);
      value =
          TwoDigits(hour) + TwoDigits(minute) + TwoDigits(draws.Between(0, 59));
      break;
    }
    case FieldKind::kCode: {
      // Always leaves at least one zero in front: a code of width 6 has 3 to 5 digits after its
      // zeros, such as 001234.
      const std::int64_t digits = draws.Between(
          std::max<std::int64_t>(1, field.length - 3), field.length - 1);
      value =
          std::string(static_cast<std::size_t>(field.length - digits), '0') +
          Number(draws, digits);
      break;
    }
    case FieldKind::kReference:
      value = draws.Pick<std::string>(plan.prefixes);
      // The prefix takes two of the field's columns, hence the - 2.
      value += Number(draws, field.length - 2);
      break;
    case FieldKind::kName:
      value = Name(draws, VaryingLength(draws, plan));
      break;
    case FieldKind::kPlace:
      value = Place(draws, VaryingLength(draws, plan));
      break;
    case FieldKind::kAmount:
      value = Amount(draws, VaryingLength(draws, plan));
      break;
    case FieldKind::kFlag:
      value = plan.letters.substr(draws.Index(plan.letters.size()), 1);
      break;
    case FieldKind::kPriority:
      value = std::string(
          1, static_cast<char>('1' + draws.Below(static_cast<std::uint64_t>(
                                         plan.priorities))));
      break;
    case FieldKind::kCountry:
      value = std::string(draws.Pick<std::string_view>(kCountries));
      break;
    case FieldKind::kText:
      // Each length from 1 to the full width is equally likely, unlike the kinds that go through
      // VaryingLength.
      value = Text(draws, draws.Between(1, field.length));
      break;
  }
  return Padded(std::move(value), field.length, align);
}

// The kinds drawn through VaryingLength, which are also those SpoilLayout may narrow. Text varies
// too but is left out, because the last field is neither narrowed nor moved.
bool Varies(FieldKind kind) {
  return kind == FieldKind::kName || kind == FieldKind::kPlace ||
         kind == FieldKind::kAmount;
}

// Flags Y where the field would carry the converter's line past 80
// columns: a field takes its label, a blank and its value, and two blanks
// part it from the field before it on a line.
void SetFlags(std::vector<GeneratedField>* layout) {
  std::int64_t width = 0;
  for (std::size_t i = 0; i < layout->size(); ++i) {
    GeneratedField& field = (*layout)[i];
    const auto piece =
        static_cast<std::int64_t>(field.label.size()) + 1 + field.length;
    // The first field starts a line. A label of 5 with a value of 20 takes 26 columns; a next
    // piece of 14 brings the line to 42. A line of exactly 80 still fits.
    field.newLine = i == 0 || width + 2 + piece > kOutputWidth;
    width = field.newLine ? piece : width + 2 + piece;
  }
}

struct Layout {
  std::vector<FieldPlan> plans;
  std::int64_t records = 0;
  bool leadingEmptyLine = false;
};

// Draws the fields from left to right without overlap, the text field last. Any added, removed or
// reordered draw changes what all later draws of the same seed give.
Layout DrawLayout(std::uint64_t seed) {
  Draws draws(seed, Stream::kLayout);
  Layout layout;
  const std::int64_t count = draws.Between(3, 15);
  // Packed throughout (a fifth of the layouts), parted by one or two blanks
  // throughout (half), or mixed.
  const std::int64_t tenths = draws.Between(0, 9);
  const std::int64_t spacing = tenths < 2 ? 0 : tenths < 7 ? 1 : 2;
  std::vector<FieldKind> kinds;
  // All rows but the last, so the one text field is the one appended below.
  const std::span<const FieldKindRow> fixedKinds(kKinds.data(),
                                                 kKinds.size() - 1);
  // Runs count - 1 times, leaving a place for the text field: 2 to 14 fields come before it.
  for (std::int64_t i = 0; i + 1 < count; ++i) {
    kinds.push_back(draws.Pick(fixedKinds).kind);
  }
  // A field of varying width in every layout, so that any layout can be
  // narrowed on the side its widest values reach.
  if (std::none_of(kinds.begin(), kinds.end(), Varies)) {
    static constexpr std::array<FieldKind, 3> kVarying = {
        FieldKind::kName, FieldKind::kPlace, FieldKind::kAmount};
    const std::size_t at = draws.Index(kinds.size());
    kinds[at] = draws.Pick<FieldKind>(kVarying);
  }
  kinds.push_back(FieldKind::kText);

  std::int64_t start = 1;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const FieldKindRow& row = KindRow(kinds[i]);
    FieldPlan plan;
    plan.field.kind = kinds[i];
    // The 1-based position makes each label unique even when a kind recurs, as in Date1 and Date4.
    plan.field.label = std::string(row.stem) + std::to_string(i + 1);
    if (i > 0) {
      // The first field starts in column 1 without a gap. A packed layout makes no draw for its
      // gaps.
      start += spacing == 0   ? 0
               : spacing == 1 ? draws.Between(1, 2)
                              : draws.Between(0, 2);
    }
    plan.field.start = start;
    plan.field.length = draws.Between(row.minWidth, row.maxWidth);
    start += plan.field.length;
    // The first field is never blank: a record line must not be empty (the
    // converter would take the next line for the record).
    if (i > 0 && row.sometimesBlank && draws.PerMille(500)) {
      // Half of the fields that may be blank are so in 1 to 30 per cent of the records; the rest
      // always hold a value.
      plan.field.blankPerMille = draws.Between(10, 300);
    }
    if (Varies(plan.field.kind)) {
      plan.widestPerMille = draws.Between(50, 100);
      plan.nextPerMille = draws.Between(0, 50);
      // An amount needs 4 bytes for its shortest form, such as 5.25. The least widths in kKinds
      // keep each of these limits below the width by 2 or more.
      plan.shortest = plan.field.kind == FieldKind::kName ? 3 : 4;
    }
    if (plan.field.kind == FieldKind::kReference) {
      const std::int64_t prefixes = draws.Between(1, 6);
      // A prefix may be drawn twice, as may a flag letter below, so a field can have fewer
      // distinct ones than the number drawn.
      for (std::int64_t p = 0; p < prefixes; ++p) {
        const char first = draws.Letter();
        plan.prefixes.push_back(std::string{first, draws.Letter()});
      }
    }
    if (plan.field.kind == FieldKind::kFlag) {
      const std::int64_t letters = draws.Between(2, 4);
      for (std::int64_t l = 0; l < letters; ++l) {
        plan.letters += draws.Letter();
      }
    }
    if (plan.field.kind == FieldKind::kPriority) {
      plan.priorities = draws.Between(3, 9);
    }
    layout.plans.push_back(std::move(plan));
  }
  layout.records = draws.Between(200, 3000);
  layout.leadingEmptyLine = draws.PerMille(100);
  return layout;
}

// One message on its way into the source. The record outlives it in the GeneratedCase, while the
// body serves only to write the bytes.
struct Message {
  GeneratedRecord record;
  std::vector<std::string> body;
  bool emptyLineAfter = false;
  // The last message, cut short in the middle of its last line.
  bool noLineEnd = false;
};

std::string BodyLine(Draws& draws) {
  std::string line = draws.PerMille(100) ? "  " : "";
  const std::int64_t length = draws.Between(8, 70);
  // Whole words are added until the length is reached, so a line may run past it. No blank is
  // added after the indent, which already ends in one.
  while (static_cast<std::int64_t>(line.size()) < length) {
    if (!line.empty() && line.back() != ' ') {
      line += ' ';
    }
    line += draws.Pick<std::string_view>(kBodyWords);
  }
  if (draws.PerMille(80)) {
    line += "   ";
  }
  return line;
}

std::vector<Message> DrawMessages(std::uint64_t seed, const Layout& layout) {
  Draws draws(seed, Stream::kRecords);
  std::vector<Message> messages(static_cast<std::size_t>(layout.records));
  for (Message& message : messages) {
    std::string& clean = message.record.clean;
    for (const FieldPlan& plan : layout.plans) {
      std::string value = Value(draws, plan);
      // Fills the gap before the field with blanks. Fields come in column order and each value is
      // exactly as wide as its field, so this never cuts anything off.
      clean.resize(static_cast<std::size_t>(plan.field.start - 1), ' ');
      clean += value;
      message.record.values.push_back(std::move(value));
    }
    // Trailing blanks go, so a record may end well before the layout does. The first field is
    // never blank, so something always remains.
    clean.erase(clean.find_last_not_of(' ') + 1);
    message.record.written = clean;
    const std::int64_t bodyLines = draws.Between(0, 4);
    for (std::int64_t b = 0; b < bodyLines; ++b) {
      message.body.push_back(draws.PerMille(40) ? "" : BodyLine(draws));
    }
    message.emptyLineAfter = draws.PerMille(50);
  }
  return messages;
}

// Indices of `count` records that no dirt has taken yet, below `end`.
std::vector<std::size_t> TakeRecords(Draws& draws, std::int64_t count,
                                     std::size_t end,
                                     std::vector<bool>* taken) {
  std::vector<std::size_t> picked;
  // Ends only if `count` records below `end` are still free. Three kinds of dirt take 12 records
  // at most each, and a case has at least 200.
  while (static_cast<std::int64_t>(picked.size()) < count) {
    const std::size_t at = draws.Index(end);
    if (!(*taken)[at]) {
      (*taken)[at] = true;
      picked.push_back(at);
    }
  }
  // The caller makes further draws for each record, and sorting gives those out in the order of
  // the source.
  std::sort(picked.begin(), picked.end());
  return picked;
}

// "A few" records: one in 150 at most, 1 to 12.
std::int64_t FewRecords(Draws& draws, std::int64_t records) {
  // 200 records allow only 1, 1500 allow up to 10, and from 1800 on the limit stays at 12.
  return draws.Between(1, std::clamp<std::int64_t>(records / 150, 1, 12));
}

// The last column, 1-based, that a field covers, or 0 for no fields.
std::int64_t LayoutEnd(std::span<const GeneratedField> layout) {
  std::int64_t end = 0;
  for (const GeneratedField& field : layout) {
    end = std::max(end, field.start + field.length - 1);
  }
  return end;
}

// Changes the declared layout only; the true layout and the records stay as drawn. It reads the
// uncut values to learn which ones a narrowed field would lose part of.
void SpoilLayout(std::uint64_t seed, const DirtSet& dirt,
                 const std::vector<Message>& messages, GeneratedCase* out) {
  const std::size_t text = out->trueLayout.size() - 1;
  if (dirt.fieldNarrow) {
    Draws draws(seed, Stream::kNarrow);
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < text; ++i) {
      if (Varies(out->trueLayout[i].kind)) {
        candidates.push_back(i);
      }
    }
    NarrowedField narrowed;
    // Never empty, because DrawLayout puts at least one field of varying width before the text.
    narrowed.field = draws.Pick<std::size_t>(candidates);
    narrowed.by = draws.Between(1, 2);
    // A right-aligned value grows to the left, so its widest values reach the front of the field;
    // the others reach the back.
    narrowed.cutsFront =
        KindRow(out->trueLayout[narrowed.field].kind).align == Align::kRight;
    GeneratedField& declared = out->declaredLayout[narrowed.field];
    const auto kept = static_cast<std::size_t>(declared.length - narrowed.by);
    for (std::size_t r = 0; r < messages.size(); ++r) {
      const std::string& value = messages[r].record.values[narrowed.field];
      // The part of the full-width value outside the declared columns. For width 12 narrowed by 2,
      // that is the first two bytes or the last two. Only a non-blank byte there counts as a cut.
      const std::string lost = narrowed.cutsFront
                                   ? value.substr(0, value.size() - kept)
                                   : value.substr(kept);
      if (lost.find_first_not_of(' ') != std::string::npos) {
        narrowed.cutRecords.push_back(r);
      }
    }
    // Keeps the last column where it was: start 20 and length 10, narrowed by 2, become 22 and 8,
    // both ending in column 29.
    if (narrowed.cutsFront) {
      declared.start += narrowed.by;
    }
    declared.length -= narrowed.by;
    out->narrowed = narrowed;
  }
  if (dirt.fieldMoved) {
    Draws draws(seed, Stream::kMoved);
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < text; ++i) {
      // One field never gets both faults, so each can be told apart in the truth. At least two
      // fields precede the text, so a candidate always remains.
      if (!out->narrowed || out->narrowed->field != i) {
        candidates.push_back(i);
      }
    }
    MovedField moved;
    moved.field = draws.Pick<std::size_t>(candidates);
    moved.by = draws.Between(1, 3);
    GeneratedField& declared = out->declaredLayout[moved.field];
    // A move to the left happens only if the start stays at column 1 or beyond; the first field
    // therefore always moves right.
    if (declared.start - moved.by >= 1 && draws.PerMille(500)) {
      moved.by = -moved.by;
    }
    declared.start += moved.by;
    out->moved = moved;
  }
  // A narrowed field shortens its output line, so the flags must be worked out again from the
  // declared lengths.
  SetFlags(&out->declaredLayout);
}

// Gives each record at most one kind of dirt, tracked in `taken`. The kinds are handled in a fixed
// order, so what an earlier kind took can change which records a later one gets.
void SpoilRecords(std::uint64_t seed, const DirtSet& dirt,
                  std::span<const GeneratedField> layout,
                  std::vector<Message>* messages) {
  const std::size_t count = messages->size();
  std::vector<bool> taken(count, false);
  // The last message is the one cut short; no other dirt takes it then.
  const std::size_t end = dirt.truncatedLast ? count - 1 : count;
  if (dirt.truncatedLast) {
    Draws draws(seed, Stream::kTruncated);
    Message& last = messages->back();
    last.record.dirt = RecordDirt::kTruncated;
    taken[count - 1] = true;
    // Keeps anywhere from none to all of the body lines.
    last.body.resize(draws.Index(last.body.size() + 1));
    // Cut, in half the cases, in the middle of its last line, with no line
    // end after it (an empty last line would then not be there at all).
    if (draws.PerMille(500)) {
      last.noLineEnd = true;
      while (!last.body.empty() && last.body.back().empty()) {
        last.body.pop_back();
      }
      if (!last.body.empty() && last.body.back().size() >= 2) {
        // Leaves 1 to size - 1 bytes, so a line of 10 keeps 1 to 9. With no body left, the
        // record's line stays whole and only lacks its line end.
        last.body.back().resize(draws.Index(last.body.back().size() - 1) + 1);
      }
    }
  }
  if (dirt.shifted) {
    Draws draws(seed, Stream::kShifted);
    const std::int64_t few =
        FewRecords(draws, static_cast<std::int64_t>(count));
    for (const std::size_t at : TakeRecords(draws, few, end, &taken)) {
      GeneratedRecord& record = (*messages)[at].record;
      if (draws.PerMille(500)) {
        record.dirt = RecordDirt::kShiftedRight;
        record.written = " " + record.clean;
      } else {
        record.dirt = RecordDirt::kShiftedLeft;
        // Drops the first byte of the line, which may be a blank when the first field is
        // right-aligned. The clean line is never empty, so substr(1) stays in range.
        record.written = record.clean.substr(1);
      }
    }
  }
  if (dirt.lineFeedEnds) {
    Draws draws(seed, Stream::kLineFeeds);
    const std::int64_t few =
        FewRecords(draws, static_cast<std::int64_t>(count));
    for (const std::size_t at : TakeRecords(draws, few, end, &taken)) {
      Message& message = (*messages)[at];
      message.record.dirt = RecordDirt::kLineFeedEnds;
      // An empty line would put a CR right after an LF, which tagstamp
      // keeps inside the line, and so would run the message into the next;
      // and a message needs a body line to end in CR LF before its
      // separator.
      std::erase(message.body, std::string());
      if (message.body.empty()) {
        message.body.emplace_back("see attached");
      }
      for (const std::string& line : message.body) {
        // The body becomes part of the record's written bytes, so WriteSource must not write it a
        // second time for this kind.
        message.record.written += "\n" + line;
      }
    }
  }
  if (dirt.remark) {
    Draws draws(seed, Stream::kRemark);
    const std::int64_t few =
        FewRecords(draws, static_cast<std::int64_t>(count));
    const auto layoutEnd = static_cast<std::size_t>(LayoutEnd(layout));
    for (const std::size_t at : TakeRecords(draws, few, end, &taken)) {
      GeneratedRecord& record = (*messages)[at].record;
      record.dirt = RecordDirt::kRemark;
      const std::int64_t gap = draws.Between(1, 3);
      record.written = record.clean;
      // The clean line never reaches past the layout, so this only pads. With a layout ending in
      // column 120 and a gap of 2, the remark starts in column 123.
      record.written.resize(layoutEnd + static_cast<std::size_t>(gap), ' ');
      record.written += draws.Pick<std::string_view>(kRemarks);
    }
  }
}

// The source's bytes, numbering each record's line as tagstamp counts
// lines: a line ends at CR LF, and an LF alone ends none.
void WriteSource(const Layout& layout, std::vector<Message>* messages,
                 GeneratedCase* out) {
  std::string& bytes = out->source;
  // Counts the CR LF ends written so far, so the line being written is always ended + 1.
  std::int64_t ended = 0;
  const auto endLine = [&] {
    bytes += "\r\n";
    ++ended;
  };
  if (layout.leadingEmptyLine) {
    endLine();
  }
  bool lineOpen = false;
  for (Message& message : *messages) {
    GeneratedRecord& record = message.record;
    record.line = ended + 1;
    const bool last = &message == &messages->back();
    const bool truncated = record.dirt == RecordDirt::kTruncated;
    const bool noLineEnd = message.noLineEnd;
    // The record and its body form one counted line, as only LFs part them; a single CR LF ends
    // them all.
    if (record.dirt == RecordDirt::kLineFeedEnds) {
      bytes += record.written;
      endLine();
    } else {
      bytes += record.written;
      if (noLineEnd && message.body.empty()) {
        // Remembers that the source stops inside a line, which no CR LF will count.
        lineOpen = true;
      } else {
        endLine();
      }
      for (std::size_t b = 0; b < message.body.size(); ++b) {
        bytes += message.body[b];
        if (noLineEnd && b + 1 == message.body.size()) {
          lineOpen = true;
        } else {
          endLine();
        }
      }
    }
    // A message cut short gets no separator. It is always the last one, so nothing after it is
    // skipped.
    if (truncated) {
      break;
    }
    bytes += kSeparator;
    endLine();
    if (message.emptyLineAfter && !last) {
      endLine();
    }
  }
  // An unfinished last line still counts: 10 line ends and an open line make 11 lines.
  out->lines = ended + (lineOpen ? 1 : 0);
}

// The kinds of a non-blank byte, as bits.
unsigned ByteKind(unsigned char byte) {
  if (byte >= '0' && byte <= '9') {
    return 1U;
  }
  if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) {
    return 2U;
  }
  if (byte > ' ' && byte < 127) {
    return 4U;
  }
  return 8U;
}

// Tells, for each field of the layout, what in the clean records shows where it starts: the line
// start, a blank column before it, or a change in the kind of byte.
std::vector<StartEvidence> FindEvidence(
    std::span<const GeneratedField> layout,
    std::span<const GeneratedRecord> records) {
  std::size_t width = 0;
  for (const GeneratedRecord& record : records) {
    width = std::max(width, record.clean.size());
  }
  // Per column (0-based), the kinds of non-blank byte the clean records
  // hold there; 0 when every one leaves it blank or ends before it.
  std::vector<unsigned> kinds(width + 1, 0);
  for (const GeneratedRecord& record : records) {
    // A truncated message keeps its record line whole, so it counts as evidence. The other kinds
    // of dirt alter that line and are left out.
    if (record.dirt != RecordDirt::kNone &&
        record.dirt != RecordDirt::kTruncated) {
      continue;
    }
    for (std::size_t c = 0; c < record.clean.size(); ++c) {
      const auto byte = static_cast<unsigned char>(record.clean[c]);
      if (byte != ' ') {
        kinds[c] |= ByteKind(byte);
      }
    }
  }
  std::vector<StartEvidence> evidence;
  for (const GeneratedField& field : layout) {
    StartEvidence e;
    const auto at = static_cast<std::size_t>(field.start - 1);
    if (at == 0) {
      e.lineStart = true;
    } else {
      // A column beyond the longest record counts as blank.
      const unsigned before = at - 1 < kinds.size() ? kinds[at - 1] : 0;
      const unsigned here = at < kinds.size() ? kinds[at] : 0;
      e.gutter = before == 0;
      // The kinds must share nothing: digits (1) before letters (2) are a change, but digits and
      // letters (3) before letters are not. A column blank throughout gives no change.
      e.kindChange = before != 0 && here != 0 && (before & here) == 0;
    }
    evidence.push_back(e);
  }
  return evidence;
}

DirtSet ChosenDirt(std::uint64_t seed) {
  // The draws below are made in a fixed order, so swapping two of them changes which dirt a seed
  // gets.
  Draws draws(seed, Stream::kChoice);
  DirtSet dirt;
  // Each kind in a quarter of the cases: about one case in five is clean.
  dirt.shifted = draws.PerMille(250);
  dirt.truncatedLast = draws.PerMille(250);
  dirt.lineFeedEnds = draws.PerMille(250);
  dirt.fieldMoved = draws.PerMille(250);
  dirt.fieldNarrow = draws.PerMille(250);
  dirt.remark = draws.PerMille(250);
  return dirt;
}

std::string_view AlignName(Align align) {
  switch (align) {
    case Align::kFull:
      return "full";
    case Align::kLeft:
      return "left";
    case Align::kRight:
      return "right";
  }
  return "";
}

// The names come in the order of this table, whatever the dirt. Describe and TruthJson both use
// them.
std::vector<std::string> DirtNames(const DirtSet& dirt) {
  std::vector<std::string> names;
  const std::pair<bool, const char*> kinds[] = {
      {dirt.shifted, "shifted"},
      {dirt.truncatedLast, "truncated last"},
      {dirt.lineFeedEnds, "LF line ends"},
      {dirt.fieldMoved, "field moved"},
      {dirt.fieldNarrow, "field narrow"},
      {dirt.remark, "remark"}};
  for (const auto& [on, name] : kinds) {
    if (on) {
      names.emplace_back(name);
    }
  }
  return names;
}

}  // namespace

std::span<const FieldKindRow> FieldKinds() { return kKinds; }

// The value is used as an index without a range check, so it must be one of the kinds in the
// table.
const FieldKindRow& KindRow(FieldKind kind) {
  return kKinds[static_cast<std::size_t>(kind)];
}

std::string_view DirtName(RecordDirt dirt) {
  switch (dirt) {
    case RecordDirt::kNone:
      return "none";
    case RecordDirt::kShiftedRight:
      return "shifted right";
    case RecordDirt::kShiftedLeft:
      return "shifted left";
    case RecordDirt::kLineFeedEnds:
      return "LF line ends";
    case RecordDirt::kRemark:
      return "remark";
    case RecordDirt::kTruncated:
      return "truncated";
  }
  return "";
}

// Lets the seed choose the dirt as well. Since that choice has its own stream, the layout and
// clean messages match those of the other overload for the same seed.
GeneratedCase GenerateCase(std::uint64_t seed) {
  return GenerateCase(seed, ChosenDirt(seed));
}

GeneratedCase GenerateCase(std::uint64_t seed, const DirtSet& dirt) {
  GeneratedCase out;
  out.seed = seed;
  out.dirt = dirt;
  const Layout layout = DrawLayout(seed);
  for (const FieldPlan& plan : layout.plans) {
    out.trueLayout.push_back(plan.field);
  }
  SetFlags(&out.trueLayout);
  // Copied once the flags are set, so without dirt in the layout the declared and true ones agree.
  out.declaredLayout = out.trueLayout;
  std::vector<Message> messages = DrawMessages(seed, layout);
  SpoilLayout(seed, dirt, messages, &out);
  SpoilRecords(seed, dirt, out.trueLayout, &messages);
  // Sets each record's line number, so it must come before the records are moved out and listed as
  // bad.
  WriteSource(layout, &messages, &out);
  for (Message& message : messages) {
    out.records.push_back(std::move(message.record));
  }
  // In record order, and so in rising line order. The index i is 0-based; TruthJson adds 1 when it
  // shows it.
  for (std::size_t i = 0; i < out.records.size(); ++i) {
    if (out.records[i].dirt != RecordDirt::kNone) {
      out.badRecords.push_back({out.records[i].line, out.records[i].dirt, i});
    }
  }
  // Needs the final dirt of each record, and uses the true layout rather than the declared one.
  out.evidence = FindEvidence(out.trueLayout, out.records);
  out.settings = SettingsFile(out.declaredLayout,
                              "; generated case, seed " + std::to_string(seed));
  return out;
}

// Writes a comment line, then one line per field, such as Date1,1,8,Y for label, start, length and
// new line. The comment goes out as given, so the caller supplies its semicolon.
std::string SettingsFile(std::span<const GeneratedField> layout,
                         std::string_view comment) {
  std::string settings(comment);
  settings += "\r\n";
  for (const GeneratedField& field : layout) {
    settings += field.label + "," + std::to_string(field.start) + "," +
                std::to_string(field.length) + "," +
                (field.newLine ? "Y" : "N") + "\r\n";
  }
  return settings;
}

std::string Describe(const GeneratedCase& generated) {
  std::string text = "seed " + std::to_string(generated.seed) + ": " +
                     std::to_string(generated.trueLayout.size()) + " fields, " +
                     std::to_string(generated.records.size()) + " records, " +
                     std::to_string(generated.lines) + " lines; dirt: ";
  const std::vector<std::string> names = DirtNames(generated.dirt);
  if (names.empty()) {
    return text + "none";
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += (i == 0 ? "" : ", ") + names[i];
  }
  return text;
}

std::string TruthJson(const GeneratedCase& generated) {
  using Json = nlohmann::ordered_json;
  // The ordered type keeps keys as they are inserted, so the order of statements here is the order
  // in the file.
  Json truth;
  truth["seed"] = generated.seed;
  truth["dirt"] = DirtNames(generated.dirt);
  truth["records"] = generated.records.size();
  truth["lines"] = generated.lines;
  Json fields = Json::array();
  std::int64_t givenAway = 0;
  for (std::size_t i = 0; i < generated.trueLayout.size(); ++i) {
    const GeneratedField& field = generated.trueLayout[i];
    // The evidence runs parallel to the true layout, one entry per field in the same order.
    const StartEvidence& evidence = generated.evidence[i];
    const FieldKindRow& row = KindRow(field.kind);
    Json shown = Json::array();
    if (evidence.lineStart) {
      shown.push_back("line start");
    }
    if (evidence.gutter) {
      shown.push_back("gutter");
    }
    if (evidence.kindChange) {
      shown.push_back("change of kind");
    }
    givenAway += evidence.GivenAway() ? 1 : 0;
    fields.push_back(Json{{"label", field.label},
                          {"kind", row.name},
                          {"start", field.start},
                          {"length", field.length},
                          {"align", AlignName(row.align)},
                          {"blankPerMille", field.blankPerMille},
                          {"startShownBy", shown}});
  }
  truth["trueLayout"] = fields;
  truth["startsGivenAway"] = givenAway;
  Json declared = Json::array();
  for (const GeneratedField& field : generated.declaredLayout) {
    declared.push_back(Json{{"label", field.label},
                            {"start", field.start},
                            {"length", field.length},
                            {"newLine", field.newLine}});
  }
  truth["declaredLayout"] = declared;
  if (generated.moved) {
    truth["movedField"] = {
        {"label", generated.trueLayout[generated.moved->field].label},
        {"by", generated.moved->by}};
  }
  if (generated.narrowed) {
    const NarrowedField& narrowed = *generated.narrowed;
    Json firstLines = Json::array();
    for (const std::size_t r : narrowed.cutRecords) {
      // Lists the first ten lines at most, while valuesCut below gives the full number.
      if (firstLines.size() == 10) {
        break;
      }
      firstLines.push_back(generated.records[r].line);
    }
    truth["narrowedField"] = {
        {"label", generated.trueLayout[narrowed.field].label},
        {"by", narrowed.by},
        {"side", narrowed.cutsFront ? "front" : "back"},
        {"valuesCut", narrowed.cutRecords.size()},
        {"firstCutLines", firstLines}};
  }
  Json bad = Json::array();
  for (const BadRecord& record : generated.badRecords) {
    bad.push_back(Json{{"line", record.line},
                       {"dirt", DirtName(record.dirt)},
                       {"record", record.record + 1}});
  }
  truth["badRecords"] = bad;
  return truth.dump(2) + "\n";
}

// Writes the three files anew, replacing those of the same names. It stops at the first failure
// and returns false, and files already written then stay in place.
bool WriteCase(const GeneratedCase& generated,
               const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    return false;
  }
  const std::pair<const char*, std::string> files[] = {
      {"settings.ini", generated.settings},
      {"messages.txt", generated.source},
      {"truth.json", TruthJson(generated)}};
  for (const auto& [name, bytes] : files) {
    const std::filesystem::path path = dir / name;
    // remove() takes a link itself, not what it points to; O_EXCL then
    // refuses whatever is put there meanwhile.
    std::filesystem::remove(path, error);
    // A file that was not there is no error, so a first run passes. A directory of that name with
    // anything in it stops here.
    if (error) {
      return false;
    }
    const int fd =
        ::open(path.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      return false;
    }
    std::size_t done = 0;
    // write() may take only part of the bytes, so the loop goes on from where it stopped, and
    // repeats a call that a signal interrupted.
    while (done < bytes.size()) {
      const ssize_t wrote =
          ::write(fd, bytes.data() + done, bytes.size() - done);
      if (wrote < 0 && errno == EINTR) {
        continue;
      }
      if (wrote <= 0) {
        break;
      }
      done += static_cast<std::size_t>(wrote);
    }
    // close() comes first in the condition so that the descriptor is released even after a short
    // write, and its own failure counts too.
    if (::close(fd) != 0 || done < bytes.size()) {
      return false;
    }
  }
  return true;
}

}  // namespace tagstamp
