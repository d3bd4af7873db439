/*
 * Checks how raw text is read as a declared type, and how a failed reading is put into words. A
 * type is given as annotation text, which TypeOf runs through ParseAnnotation, so these tests lean
 * on the annotation parser as well as on the reader. The table test passes that type and a raw
 * value to ReadTypedValue and compares the result with a written form, with null, or with a
 * problem and its offset. A second, smaller test passes types straight to ProblemText and compares
 * whole messages.
 */
#include "types/typed_value.h"

#include <gtest/gtest.h>

#include <string>

namespace tagstamp {
namespace {

// Puts ";@ " in front, so callers give the type part alone: "integer" is parsed as ";@ integer".
DeclaredType TypeOf(const std::string& annotation) {
  const AnnotationParse parse = ParseAnnotation(";@ " + annotation);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so can't
  // be used in a function that returns one. After a mismatch the test goes on with whatever type
  // the parse holds, so later failures of the same case may only follow from this one.
  EXPECT_EQ(parse.kind, AnnotationKind::kType) << annotation;
  return parse.type;
}

// Rows fill this in field order, so the order of the members matters. The defaults at the end let
// a row whose value fits or is blank stop after its written form.
struct ValueCase {
  const char* name;
  const char* type;
  // Blanks around the value are part of the input and count towards offsets: " 1 2" fails at 2,
  // the blank after the 1.
  std::string value;
  // The written form when the value fits; "null" when blank; otherwise
  // the problem and the offset of the first byte that does not fit.
  const char* written;
  // Decides how a row is judged. With anything but kNone the written form is not looked at, which
  // is why failing rows leave it "".
  ValueProblem problem = ValueProblem::kNone;
  // Counted from 0. A value that ends too early has no offending byte, so its own length is
  // expected: "915" against %H%M gives 3. A date or time part out of range is reported where that
  // part starts: "20260229" gives 6, the start of the day.
  std::size_t at = 0;
};

TEST(ReadTypedValue, EachTypeItsWrittenFormAndWhereAValueStopsFitting) {
  using enum ValueProblem;
  // For decimals, the digits allowed before the point are precision less scale: decimal(8,2)
  // leaves 6, so "1234567.0" fails while "0012345678" implied fits, as leading zeros don't count.
  // A pivot opens a window of 100 years: with 1950, 50 to 99 mean 1950 to 1999 and 00 to 49 mean
  // 2000 to 2049. The smallest integer needs its own row because its magnitude is one more than
  // the largest positive value, so reading the digits as a positive number first and then negating
  // would overflow.
  const ValueCase kCases[] = {
      {"integer", "integer", "42", "42"},
      {"integer keeps no leading zero", "integer", "000001", "1"},
      {"integer zero", "integer", "0000", "0"},
      {"integer minus zero", "integer", "-0", "0"},
      {"integer sign leading", "integer", "-12", "-12"},
      {"integer plus", "integer", "+12", "12"},
      {"integer sign trailing", "integer", "12-", "-12"},
      {"integer blanks around", "integer", "   12  ", "12"},
      {"integer blank", "integer", "    ", "null"},
      {"integer empty", "integer", "", "null"},
      {"integer largest", "integer", "9223372036854775807",
       "9223372036854775807"},
      {"integer smallest", "integer", "-9223372036854775808",
       "-9223372036854775808"},
      {"integer past the largest", "integer", "9223372036854775808", "",
       kTooManyDigits, 18},
      {"integer of many zeros first", "integer", "0000000000000000000000012",
       "12"},
      {"integer with a point", "integer", "12.5", "", kNotDigit, 2},
      {"integer with a blank inside", "integer", " 1 2", "", kBlankInside, 2},
      {"integer with signs at both ends", "integer", "-12-", "", kSecondSign,
       3},
      {"integer with a sign inside", "integer", "1-2", "", kNotDigit, 1},
      {"integer sign alone", "integer", " - ", "", kNoDigits, 1},
      {"integer with a tab", "integer", "\t12", "", kNotDigit, 0},

      {"implied", "decimal(8,2) implied", "43464097", "434640.97"},
      {"implied small", "decimal(8,2) implied", "00000005", "0.05"},
      {"implied fewer digits than the scale", "decimal(8,2) implied", "5",
       "0.05"},
      {"implied with blanks", "decimal(8,2) implied", "    1234", "12.34"},
      {"implied blank", "decimal(8,2) implied", "        ", "null"},
      {"implied minus zero", "decimal(8,2) implied", "-0", "0.00"},
      {"implied minus zeros", "decimal(8,2) implied", "0000000-", "0.00"},
      {"implied sign trailing", "decimal(8,2) implied", "1234-", "-12.34"},
      {"implied longer than its digits", "decimal(8,2) implied", "123456789",
       "", kTooManyDigits, 0},
      {"implied zeros in front do not count", "decimal(8,2) implied",
       "0012345678", "123456.78"},
      {"implied written point", "decimal(8,2) implied", "12.34", "", kNotDigit,
       2},
      {"implied scale 0", "decimal(4,0) implied", "0042", "42"},
      {"point", "decimal(8,2) point", "434640.97", "434640.97"},
      {"point fraction short", "decimal(8,2) point", "12.5", "12.50"},
      {"point no fraction", "decimal(8,2) point", "12", "12.00"},
      {"point ends the value", "decimal(8,2) point", "12.", "12.00"},
      {"point begins the value", "decimal(8,2) point", ".5", "0.50"},
      {"point zeros past the scale", "decimal(8,2) point", "1.2500", "1.25"},
      {"point digits past the scale", "decimal(8,2) point", "1.255", "",
       kTooManyFractionDigits, 4},
      {"point too many before it", "decimal(8,2) point", "1234567.0", "",
       kTooManyDigits, 0},
      {"point second point", "decimal(8,2) point", "1.2.3", "", kSecondPoint,
       3},
      {"point comma where a point is", "decimal(8,2) point", "12,50", "",
       kNotDigit, 2},
      {"point comma", "decimal(8,2) point ,", "12,50", "12.50"},
      {"point comma refuses the point", "decimal(8,2) point ,", "12.50", "",
       kNotDigit, 2},
      {"point alone", "decimal(8,2) point", ".", "", kNoDigits, 0},
      {"point negative", "decimal(8,2) point", "-0.05", "-0.05"},
      {"point minus zero", "decimal(8,2) point", "-0.00", "0.00"},
      {"point scale 0", "decimal(3,0) point", "-7.", "-7"},
      {"point 38 digits", "decimal(38,2) point",
       "-123456789012345678901234567890123456.78",
       "-123456789012345678901234567890123456.78"},

      {"date", "date %Y%m%d", "20260314", "2026-03-14"},
      {"date with blanks around", "date %Y%m%d", "  20260314 ", "2026-03-14"},
      {"date blank", "date %Y%m%d", "        ", "null"},
      {"date with literals", "date %d.%m.%Y", "14.03.2026", "2026-03-14"},
      {"date literal wrong", "date %d.%m.%Y", "14/03/2026", "", kNotAsPattern,
       2},
      {"date literal percent", "date %Y%m%d%%", "20260314%", "2026-03-14"},
      {"date shifted short", "date %Y%m%d", "2026012", "", kShorterThanPattern,
       7},
      {"date long", "date %Y%m%d", "202601231", "", kLongerThanPattern, 8},
      {"date not a digit", "date %Y%m%d", "2026O314", "", kNotAsPattern, 4},
      {"29 February of a leap year", "date %Y%m%d", "20240229", "2024-02-29"},
      {"29 February of 2000", "date %Y%m%d", "20000229", "2000-02-29"},
      {"29 February of 1900", "date %Y%m%d", "19000229", "", kNoSuchDay, 6},
      {"29 February of another year", "date %Y%m%d", "20260229", "", kNoSuchDay,
       6},
      {"30 February", "date %Y%m%d", "20240230", "", kNoSuchDay, 6},
      {"31 April", "date %d%m%Y", "31042026", "", kNoSuchDay, 0},
      {"day 0", "date %Y%m%d", "20260100", "", kNoSuchDay, 6},
      {"month 13", "date %Y%m%d", "20261301", "", kNoSuchMonth, 4},
      {"month 0", "date %Y%m%d", "20260001", "", kNoSuchMonth, 4},
      {"year 0", "date %Y%m%d", "00000101", "", kNoSuchYear, 0},
      {"first day", "date %Y%m%d", "00010101", "0001-01-01"},
      {"last day", "date %Y%m%d", "99991231", "9999-12-31"},
      {"pivot 1950: 50 is 1950", "date %d%m%y pivot 1950", "010150",
       "1950-01-01"},
      {"pivot 1950: 49 is 2049", "date %d%m%y pivot 1950", "311249",
       "2049-12-31"},
      {"pivot 1950: 99 is 1999", "date %d%m%y pivot 1950", "010199",
       "1999-01-01"},
      {"pivot 1950: 00 is 2000", "date %d%m%y pivot 1950", "290200",
       "2000-02-29"},
      {"pivot 2000: 00 is 2000", "date %y%m%d pivot 2000", "000101",
       "2000-01-01"},
      {"pivot 0001: 00 is 0100", "date %y%m%d pivot 0001", "000101",
       "0100-01-01"},
      {"pivot 9900: 99 is 9999", "date %y%m%d pivot 9900", "991231",
       "9999-12-31"},
      {"DDMMYY that engines read apart", "date %d%m%y pivot 1950", "140369",
       "1969-03-14"},

      {"time of hours and minutes", "time %H%M", "0915", "09:15:00"},
      {"time with seconds", "time %H:%M:%S", "23:59:59", "23:59:59"},
      {"time midnight", "time %H%M", "0000", "00:00:00"},
      {"time hour 24", "time %H%M", "2400", "", kNoSuchHour, 0},
      {"time minute 60", "time %H%M", "0960", "", kNoSuchMinute, 2},
      {"time second 60", "time %H%M%S", "235960", "", kNoSuchSecond, 4},
      {"time short", "time %H%M", "915", "", kShorterThanPattern, 3},

      {"boolean true", "boolean Y N", "Y", "true"},
      {"boolean false any case", "boolean Y N", "n", "false"},
      {"boolean words any case", "boolean Yes No", " yES ", "true"},
      {"boolean blank", "boolean Y N", " ", "null"},
      {"boolean neither", "boolean Y N", "X", "", kNeitherValue, 0},
      {"boolean neither, after blanks", "boolean Y N", "  J", "", kNeitherValue,
       2},
      {"boolean longer", "boolean Y N", "YN", "", kNeitherValue, 0},
  };
  for (const ValueCase& c : kCases) {
    // Set before TypeOf is called, so a failed parse is labelled with its row too. The quotes make
    // leading and trailing blanks visible in the output.
    SCOPED_TRACE(std::string(c.name) + ": '" + c.value + "' as " + c.type);
    const TypedValue value = ReadTypedValue(TypeOf(c.type), c.value);
    // Must come first: a failing row has an empty written form and would otherwise drop into the
    // last branch and be compared with Written().
    if (c.problem != kNone) {
      EXPECT_EQ(value.fit, ValueFit::kFails);
      EXPECT_EQ(value.problem, c.problem);
      EXPECT_EQ(value.at, c.at);
    } else if (std::string_view(c.written) == "null") {
      // The string_view in the condition makes it compare characters; two plain char pointers
      // would be compared by address. Written() is not called for a null value.
      EXPECT_EQ(value.fit, ValueFit::kNull);
    } else {
      EXPECT_EQ(value.fit, ValueFit::kFits);
      // The form is normalised, not echoed: "12.5" at scale 2 becomes "12.50", and "0915" becomes
      // "09:15:00".
      EXPECT_EQ(value.Written(), c.written);
    }
  }
}

// Messages are compared in full, so any change of wording in ProblemText has to be made here as
// well.
TEST(ProblemText, SaysTheTypesOwnLimits) {
  // Serves two messages: the 6 in the first is 8 less 2, and the '.' in the second is the point
  // used when the annotation names no other character.
  const DeclaredType decimal = TypeOf("decimal(8,2) point");
  EXPECT_EQ(ProblemText(decimal, ValueProblem::kTooManyDigits),
            "more than 6 digits before the point, which decimal(8,2) holds");
  EXPECT_EQ(ProblemText(decimal, ValueProblem::kNotDigit),
            "a byte that is neither a digit nor the point '.'");
  // The pattern is quoted as the annotation spells it, percent signs included.
  EXPECT_EQ(
      ProblemText(TypeOf("date %Y%m%d"), ValueProblem::kShorterThanPattern),
      "shorter than the pattern '%Y%m%d'");
  // Both words appear as declared, though the table shows that matching ignores case.
  EXPECT_EQ(ProblemText(TypeOf("boolean Y N"), ValueProblem::kNeitherValue),
            "neither 'Y' nor 'N'");
}

}  // namespace
}  // namespace tagstamp
