// A field's declared type, and the grammar of the line that declares it: a
// comment line of the settings file that begins with ";@", a blank and a
// type word, directly under the definition it types. To the converter it is
// a comment like any other.
//
//   annotation := ";@" BLANK+ TYPE (BLANK+ CLAUSE)*
//   TYPE       := "text" | "integer"
//               | "decimal(" P "," S ")" BLANK+ "implied"
//               | "decimal(" P "," S ")" BLANK+ "point" [BLANK+ POINT]
//               | "date" BLANK+ PATTERN | "time" BLANK+ PATTERN
//               | "boolean" BLANK+ TRUE BLANK+ FALSE
//   POINT      := "." | ","
//   CLAUSE     := "pivot" BLANK+ YYYY
//
// Words are parted by blanks; type words and clause keywords are taken in
// any case of their letters. A clause is a keyword and its words, so a later
// clause (a list of null values, a rule for blanks) is one more keyword; an
// unknown word is refused rather than passed over, so that a line written
// for such a later clause is never read as something else.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tagstamp {

enum class TypeKind : std::uint8_t {
  kText,
  kInteger,
  kDecimal,
  kDate,
  kTime,
  kBoolean,
};

// One step of a date or time pattern: a literal byte, or a run of digits.
enum class PatternStep : std::uint8_t {
  kLiteral,
  kYear,       // %Y, four digits
  kShortYear,  // %y, two digits, placed by the pivot
  kMonth,      // %m
  kDay,        // %d
  kHour,       // %H
  kMinute,     // %M
  kSecond,     // %S
};

// The most steps a pattern holds: patterns are short, and a fixed array
// keeps a type a plain value.
inline constexpr std::size_t kMaxPatternSteps = 32;

// The most digits a decimal takes: what DuckDB, Spark and Parquet hold.
inline constexpr int kMaxDecimalPrecision = 38;

struct DateTimePattern {
  std::array<PatternStep, kMaxPatternSteps> steps{};
  // The byte of each kLiteral step.
  std::array<char, kMaxPatternSteps> literals{};
  std::uint8_t count = 0;
  // The pattern as written, for messages and the schema.
  std::string text;
  // The number of bytes a value of the pattern has.
  std::uint8_t width = 0;
};

struct DeclaredType {
  TypeKind kind = TypeKind::kText;
  // decimal: the digits in all, and those after the point.
  int precision = 0;
  int scale = 0;
  // decimal: the last `scale` digits are the fraction (no point written);
  // otherwise the point is written, as `point`.
  bool implied = false;
  char point = '.';
  // date and time.
  DateTimePattern pattern;
  // date with %y: the first of the hundred years a two-digit year stands
  // for.
  int pivot = 0;
  // boolean: the two values as written in the settings file, matched
  // without regard to the case of ASCII letters.
  std::string trueWord;
  std::string falseWord;
};

// What a comment line of the settings file is to the types.
enum class AnnotationKind : std::uint8_t {
  // Not a ";@" line at all.
  kNone,
  // A ";@" line without a known type word after a blank (";@TODO",
  // ";@author x"): a comment, with a note saying why it types nothing.
  kNote,
  // A known type word with all it needs.
  kType,
  // A known type word whose pattern or parameters are wrong.
  kBadType,
};

struct AnnotationParse {
  AnnotationKind kind = AnnotationKind::kNone;
  DeclaredType type;
  // kNote and kBadType: why, in words.
  std::string reason;
  // kBadType: the 1-based column of the line where the wrong word begins.
  std::int64_t column = 0;
};

// Reads one settings line that the converter takes as a comment (the blanks
// around it are passed over, as the converter passes them over).
AnnotationParse ParseAnnotation(std::string_view line);

// The type word alone: "text", "integer", "decimal", "date", "time",
// "boolean".
std::string_view TypeWord(TypeKind kind);

// The type as an annotation writes it, without ";@ ": "decimal(8,2)
// implied", "date %d%m%y pivot 1950", "boolean Y N".
std::string TypeText(const DeclaredType& type);

}  // namespace tagstamp
