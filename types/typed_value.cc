/*
 * Turns the bytes of one field into a uniform written value, or into a problem and the offset
 * where it lies. ReadTypedValue trims the blanks, settles a blank value as null and hands the rest
 * to the reader for the type's kind, which finishes its checks before it writes into the fixed
 * buffer of its result. The offset of the trimmed text travels along, so reported places count
 * from the value as given, leading blanks included. ProblemText puts a problem into words and
 * needs the type that was read.
 */
#include "types/typed_value.h"

#include <array>

#include "companion/command_line.h"
#include "textfile/text.h"

namespace tagstamp {
namespace {

constexpr bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }

// The value without the blanks around it, and where it begins.
struct Trimmed {
  std::string_view text;
  std::size_t offset = 0;
};

// The offset is the number of bytes the leading trim took away: "  12 " gives "12" at 2. The text
// is a view into `value`, not a copy.
Trimmed TrimValue(std::string_view value) {
  const std::string_view leading = TrimLeadingBlanks(value);
  return {TrimTrailingBlanks(leading), value.size() - leading.size()};
}

// `at` counts from the value as given, so callers add the trimmed offset first.
TypedValue Fails(ValueProblem problem, std::size_t at) {
  TypedValue value;
  value.fit = ValueFit::kFails;
  value.problem = problem;
  value.at = at;
  return value;
}

// Appends to the `written` buffer of a TypedValue that must outlive it. Put checks no bound: its
// caller has to know that the text stays within kMaxWrittenValue bytes, as the sign and 19 digits
// of an integer do.
class Writing {
 public:
  explicit Writing(TypedValue* value) : out(*value) {}
  void Put(char byte) { out.written[out.size++] = byte; }
  void Put(std::string_view bytes) {
    for (const char byte : bytes) {
      Put(byte);
    }
  }
  // Two digits of `number` (below 100), a zero in front.
  void PutTwoDigits(int number) {
    // 7 gives '0' and '7'; a number outside 0 to 99 would give bytes that are not digits.
    Put(static_cast<char>('0' + number / 10));
    Put(static_cast<char>('0' + number % 10));
  }

 private:
  TypedValue& out;
};

// The sign and the digits of an integer or decimal value, and where each
// part lies in the value as given.
struct Number {
  bool negative = false;
  // The digits before the point (all of them, for an implied scale), and
  // those after it; leading zeros included.
  std::string_view whole;
  std::size_t wholeAt = 0;
  std::string_view fraction;
  std::size_t fractionAt = 0;
};

// Reads a sign first or last, digits, and (`point` not 0) one point.
// kNone, with *number filled, when the value is such a number.
TypedValue ReadNumber(Trimmed trimmed, char point, Number* number) {
  std::string_view text = trimmed.text;
  std::size_t offset = trimmed.offset;
  const auto isSign = [](char byte) { return byte == '-' || byte == '+'; };
  bool signed_ = false;
  // front() needs at least one byte, which holds because ReadTypedValue returns early for a blank
  // value.
  if (isSign(text.front())) {
    number->negative = text.front() == '-';
    signed_ = true;
    text.remove_prefix(1);
    ++offset;
  }
  // The first sign may have been the only byte, so emptiness is tested again. Two signs are
  // refused even when they agree: "-5-" fails at 1 + 2 - 1 = 2.
  if (!text.empty() && isSign(text.back())) {
    if (signed_) {
      return Fails(ValueProblem::kSecondSign, offset + text.size() - 1);
    }
    number->negative = text.back() == '-';
    text.remove_suffix(1);
  }
  std::size_t pointAt = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char byte = text[i];
    if (IsDigit(byte)) {
      continue;
    }
    if (point != 0 && byte == point) {
      if (pointAt != std::string_view::npos) {
        return Fails(ValueProblem::kSecondPoint, offset + i);
      }
      pointAt = i;
      continue;
    }
    // The blanks at the ends are gone, so this one lies between other bytes, as in "1 2" or "5 -".
    if (byte == kBlank) {
      return Fails(ValueProblem::kBlankInside, offset + i);
    }
    return Fails(ValueProblem::kNotDigit, offset + i);
  }
  // The loop let through only digits and at most one point, so the size less the point is the
  // number of digits. It is 0 for "-" and ".", while ".5" and "5." pass.
  if (text.size() - (pointAt == std::string_view::npos ? 0 : 1) == 0) {
    return Fails(ValueProblem::kNoDigits, trimmed.offset);
  }
  // Without a point pointAt is npos, and the minimum takes the whole text.
  number->whole = text.substr(0, std::min(pointAt, text.size()));
  number->wholeAt = offset;
  if (pointAt != std::string_view::npos) {
    number->fraction = text.substr(pointAt + 1);
    number->fractionAt = offset + pointAt + 1;
  }
  return TypedValue{};
}

// For nothing but zeros the result is their full count, which leaves callers an empty rest that
// they write as 0.
std::size_t LeadingZeros(std::string_view digits) {
  std::size_t zeros = 0;
  while (zeros < digits.size() && digits[zeros] == '0') {
    ++zeros;
  }
  return zeros;
}

// Reads a signed 64-bit integer and writes it without leading zeros or a plus sign, so "+007" and
// "7" give the same text.
TypedValue ReadInteger(Trimmed trimmed) {
  Number number;
  if (TypedValue failed = ReadNumber(trimmed, '\0', &number);
      failed.fit == ValueFit::kFails) {
    return failed;
  }
  const std::size_t zeros = LeadingZeros(number.whole);
  const std::string_view digits = number.whole.substr(zeros);
  // Up to 2^63 for a negative value, 2^63 - 1 for any other.
  const std::uint64_t most =
      (std::uint64_t{1} << 63) - (number.negative ? 0 : 1);
  // Eighteen digits always fit; only a longer value is looked at closely.
  if (digits.size() > 18) {
    std::uint64_t magnitude = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      const auto digit = static_cast<std::uint64_t>(digits[i] - '0');
      // Tested before the multiplication, so that `magnitude` cannot wrap. For 9223372036854775808
      // the last digit compares 922337203685477580 with (2^63 - 1 - 8) / 10 = 922337203685477579
      // and fails; with a minus sign the limit is one higher, the quotient is equal and the value
      // fits.
      if (magnitude > (most - digit) / 10) {
        return Fails(ValueProblem::kTooManyDigits, number.wholeAt + zeros + i);
      }
      magnitude = magnitude * 10 + digit;
    }
  }
  TypedValue value;
  Writing out(&value);
  // Only zeros were given. "-0" is written "0", without its sign.
  if (digits.empty()) {
    out.Put('0');
    return value;
  }
  if (number.negative) {
    out.Put('-');
  }
  out.Put(digits);
  return value;
}

// Splits the digits into whole and fraction, holds both against the precision and scale, and
// writes exactly `scale` digits after the point. Equal numbers so get the same text: with scale 2,
// "1.5", "01.50" and "+1.500" all become "1.50".
TypedValue ReadDecimal(const DeclaredType& type, Trimmed trimmed) {
  Number number;
  if (TypedValue failed =
          ReadNumber(trimmed, type.implied ? '\0' : type.point, &number);
      failed.fit == ValueFit::kFails) {
    return failed;
  }
  const auto scale = static_cast<std::size_t>(type.scale);
  std::string_view whole = number.whole;
  std::size_t wholeAt = number.wholeAt;
  std::string_view fraction = number.fraction;
  // With an implied scale the last digits are the fraction; a value of
  // fewer digits than that has zeros in front of them.
  std::size_t fractionZeros = 0;
  if (type.implied) {
    // With scale 2, "12345" is cut at 3 into 123 and 45. "5" is cut at 0: the fraction is "5" with
    // one zero in front, and the value becomes 0.05.
    const std::size_t cut = whole.size() > scale ? whole.size() - scale : 0;
    fraction = whole.substr(cut);
    fractionZeros = scale - fraction.size();
    whole = whole.substr(0, cut);
  } else {
    // Zeros past the scale change nothing; any other digit there would be
    // lost.
    std::size_t kept = fraction.size();
    // With scale 2, "1.500" keeps "50", but "1.505" cannot drop its 5 and fails at the third digit
    // after the point.
    while (kept > scale && fraction[kept - 1] == '0') {
      --kept;
    }
    if (kept > scale) {
      return Fails(ValueProblem::kTooManyFractionDigits,
                   number.fractionAt + scale);
    }
    fraction = fraction.substr(0, kept);
  }
  const std::size_t zeros = LeadingZeros(whole);
  whole.remove_prefix(zeros);
  wholeAt += zeros;
  // decimal(7,3) has room for 7 - 3 = 4 digits before the point. Leading zeros are already gone
  // and take none of it, so 0001234 fits and 12345 fails at its first digit.
  const auto wholeRoom = static_cast<std::size_t>(type.precision - type.scale);
  if (whole.size() > wholeRoom) {
    return Fails(ValueProblem::kTooManyDigits, wholeAt);
  }
  // A value of zero loses its minus sign, so "-0.00" and "0.00" are written alike.
  bool zero = whole.empty();
  for (const char digit : fraction) {
    zero = zero && digit == '0';
  }
  TypedValue value;
  Writing out(&value);
  if (number.negative && !zero) {
    out.Put('-');
  }
  out.Put(whole.empty() ? std::string_view("0") : whole);
  if (scale > 0) {
    out.Put('.');
    for (std::size_t i = 0; i < fractionZeros; ++i) {
      out.Put('0');
    }
    out.Put(fraction);
    // An implied fraction already fills the scale, so this pads only a written one: ".5" with
    // scale 2 becomes "0.50".
    for (std::size_t i = fractionZeros + fraction.size(); i < scale; ++i) {
      out.Put('0');
    }
  }
  return value;
}

// 2000 is a leap year by the last condition, 1900 is not.
constexpr bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be from 1 to 12, since it indexes the table.
int DaysIn(int month, int year) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30,
                                                31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year)
             ? 29
             : kDays[static_cast<std::size_t>(month - 1)];
}

// Matches the shape of the whole value first and checks the ranges afterwards, so a value that is
// too long is reported as such even if its month is impossible too. The output order is fixed,
// whatever order the pattern has: 14/03/2026 becomes 2026-03-14.
TypedValue ReadDateTime(const DeclaredType& type, Trimmed trimmed) {
  const DateTimePattern& pattern = type.pattern;
  const std::string_view text = trimmed.text;
  // Each step's number and where its digits begin; -1 for a step the
  // pattern does not have.
  std::array<int, 8> numbers;
  numbers.fill(-1);
  std::array<std::size_t, 8> places{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < pattern.count; ++i) {
    const PatternStep step = pattern.steps[i];
    if (step == PatternStep::kLiteral) {
      if (at == text.size()) {
        return Fails(ValueProblem::kShorterThanPattern, trimmed.offset + at);
      }
      if (text[at] != pattern.literals[i]) {
        return Fails(ValueProblem::kNotAsPattern, trimmed.offset + at);
      }
      ++at;
      continue;
    }
    const std::size_t width = step == PatternStep::kYear ? 4 : 2;
    const auto slot = static_cast<std::size_t>(step);
    // Kept for the range checks, which come after the match but report where a number begins:
    // 20261301 as %Y%m%d fails at offset 4, its month.
    places[slot] = trimmed.offset + at;
    int number = 0;
    // The width is fixed, so a missing zero is not made up for: "9:15" as %H:%M takes '9' and then
    // stops at the ':'.
    for (std::size_t d = 0; d < width; ++d, ++at) {
      if (at == text.size()) {
        return Fails(ValueProblem::kShorterThanPattern, trimmed.offset + at);
      }
      if (!IsDigit(text[at])) {
        return Fails(ValueProblem::kNotAsPattern, trimmed.offset + at);
      }
      number = number * 10 + (text[at] - '0');
    }
    numbers[slot] = number;
  }
  if (at < text.size()) {
    return Fails(ValueProblem::kLongerThanPattern, trimmed.offset + at);
  }
  const auto number = [&](PatternStep step) {
    return numbers[static_cast<std::size_t>(step)];
  };
  const auto place = [&](PatternStep step) {
    return places[static_cast<std::size_t>(step)];
  };
  TypedValue value;
  Writing out(&value);
  if (type.kind == TypeKind::kTime) {
    const int hour = number(PatternStep::kHour);
    const int minute = number(PatternStep::kMinute);
    // A pattern without seconds leaves -1 here, which becomes 0: "09:15" is written 09:15:00.
    const int second = std::max(number(PatternStep::kSecond), 0);
    if (hour > 23) {
      return Fails(ValueProblem::kNoSuchHour, place(PatternStep::kHour));
    }
    if (minute > 59) {
      return Fails(ValueProblem::kNoSuchMinute, place(PatternStep::kMinute));
    }
    if (second > 59) {
      return Fails(ValueProblem::kNoSuchSecond, place(PatternStep::kSecond));
    }
    out.PutTwoDigits(hour);
    out.Put(':');
    out.PutTwoDigits(minute);
    out.Put(':');
    out.PutTwoDigits(second);
    return value;
  }
  int year = number(PatternStep::kYear);
  std::size_t yearAt = place(PatternStep::kYear);
  if (const int shortYear = number(PatternStep::kShortYear); shortYear >= 0) {
    // The year from the pivot on, within a hundred years, that ends in
    // those two digits.
    year = type.pivot - type.pivot % 100 + shortYear;
    // With a pivot of 1950, 49 first gives 1949, which lies before the pivot and moves to 2049; 50
    // stays 1950.
    if (year < type.pivot) {
      year += 100;
    }
    yearAt = place(PatternStep::kShortYear);
  }
  const int month = number(PatternStep::kMonth);
  const int day = number(PatternStep::kDay);
  if (year < 1) {
    return Fails(ValueProblem::kNoSuchYear, yearAt);
  }
  // The month has to pass before the day is looked at, because DaysIn uses it as an index.
  if (month < 1 || month > 12) {
    return Fails(ValueProblem::kNoSuchMonth, place(PatternStep::kMonth));
  }
  if (day < 1 || day > DaysIn(month, year)) {
    return Fails(ValueProblem::kNoSuchDay, place(PatternStep::kDay));
  }
  // The year goes out as two pairs of digits, 2026 as 20 and 26, which also keeps the zeros of an
  // early year such as 0987.
  out.PutTwoDigits(year / 100);
  out.PutTwoDigits(year % 100);
  out.Put('-');
  out.PutTwoDigits(month);
  out.Put('-');
  out.PutTwoDigits(day);
  return value;
}

// Writes "true" or "false" whatever words the type itself uses. A value that is neither fails as a
// whole, at its first byte after the blanks.
TypedValue ReadBoolean(const DeclaredType& type, Trimmed trimmed) {
  TypedValue value;
  Writing out(&value);
  if (SameLetters(trimmed.text, type.trueWord)) {
    out.Put("true");
    return value;
  }
  if (SameLetters(trimmed.text, type.falseWord)) {
    out.Put("false");
    return value;
  }
  return Fails(ValueProblem::kNeitherValue, trimmed.offset);
}

}  // namespace

// A blank value is a null for each kind, text included, and has to be settled before the readers
// run, since they expect at least one byte.
TypedValue ReadTypedValue(const DeclaredType& type, std::string_view value) {
  const Trimmed trimmed = TrimValue(value);
  if (trimmed.text.empty()) {
    TypedValue blank;
    blank.fit = ValueFit::kNull;
    return blank;
  }
  switch (type.kind) {
    // Text has no written form here: the result fits, with `size` 0.
    case TypeKind::kText:
      break;
    case TypeKind::kInteger:
      return ReadInteger(trimmed);
    case TypeKind::kDecimal:
      return ReadDecimal(type, trimmed);
    case TypeKind::kDate:
    case TypeKind::kTime:
      return ReadDateTime(type, trimmed);
    case TypeKind::kBoolean:
      return ReadBoolean(type, trimmed);
  }
  return TypedValue{};
}

// The precision, scale, pattern and words are taken from `type`, so another type than the one read
// would give a wrong reason. kNone gives an empty string.
std::string ProblemText(const DeclaredType& type, ValueProblem problem) {
  const std::string decimal = "decimal(" + std::to_string(type.precision) +
                              "," + std::to_string(type.scale) + ")";
  const std::string pattern = "'" + type.pattern.text + "'";
  switch (problem) {
    case ValueProblem::kNone:
      break;
    case ValueProblem::kNotDigit:
      if (type.kind == TypeKind::kDecimal && !type.implied) {
        return std::string("a byte that is neither a digit nor the point '") +
               type.point + "'";
      }
      return "a byte that is not a digit";
    case ValueProblem::kBlankInside:
      return "a blank inside the value";
    case ValueProblem::kSecondSign:
      return "a sign at both ends";
    case ValueProblem::kNoDigits:
      return "no digits";
    case ValueProblem::kSecondPoint:
      return "a second point";
    // One problem serves two kinds: an integer is too large in value, while a decimal has too many
    // digits, more than 4 for decimal(7,3).
    case ValueProblem::kTooManyDigits:
      if (type.kind == TypeKind::kInteger) {
        return "beyond the range of a 64-bit integer";
      }
      return "more than " + std::to_string(type.precision - type.scale) +
             " digits before the point, which " + decimal + " holds";
    case ValueProblem::kTooManyFractionDigits:
      return "more than " + std::to_string(type.scale) +
             " digits after the point, which " + decimal + " keeps";
    case ValueProblem::kNotAsPattern:
      return "not as the pattern " + pattern + " has it";
    case ValueProblem::kShorterThanPattern:
      return "shorter than the pattern " + pattern;
    case ValueProblem::kLongerThanPattern:
      return "longer than the pattern " + pattern;
    case ValueProblem::kNoSuchYear:
      return "year 0, before the first year a date takes (0001)";
    case ValueProblem::kNoSuchMonth:
      return "no such month";
    case ValueProblem::kNoSuchDay:
      return "no such day in its month";
    case ValueProblem::kNoSuchHour:
      return "no such hour";
    case ValueProblem::kNoSuchMinute:
      return "no such minute";
    case ValueProblem::kNoSuchSecond:
      return "no such second";
    case ValueProblem::kNeitherValue:
      return "neither '" + type.trueWord + "' nor '" + type.falseWord + "'";
  }
  return "";
}

}  // namespace tagstamp
