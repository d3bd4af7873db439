/*
 * Checks the annotation grammar line by line: what kind of line each one is, what type it gives,
 * or which reason and column a refusal names. Most of it is one table of cases run through a
 * single loop, so a new rule of the grammar usually needs only a new row. The loop also writes
 * each accepted type back and parses it again, which ties TypeText to ParseAnnotation. Two smaller
 * tests cover the width of a pattern and its limit of steps.
 */
#include "types/declared_type.h"

#include <gtest/gtest.h>

namespace tagstamp {
namespace {

// One line and what must come of it. The column may be left out of a row because it stays 0 unless
// the line is refused as a bad type.
struct AnnotationCase {
  const char* name;
  const char* line;
  AnnotationKind kind;
  // kType: the type as written back; otherwise a part of the reason.
  const char* said;
  // kBadType: the column of the word at fault.
  std::int64_t column = 0;
};

TEST(ParseAnnotation, EachTypeAndEachWayToGetOneWrong) {
  using enum AnnotationKind;
  // The columns follow one rule. A wrong word is blamed at its own place: in ";@ boolean Y y" the
  // second value is at column 14. When something is missing, the blame falls on the word that
  // needs it: column 4 for a date without its pattern, column 16 for a pivot without its year.
  const AnnotationCase kCases[] = {
      {"a plain comment", "; Opened,10,8,N", kNone, ""},
      {"a section line is no comment", "[;@ integer]", kNone, ""},
      {"text", ";@ text", kType, "text"},
      {"integer", ";@ integer", kType, "integer"},
      {"blanks around, between, and any case of the word", "   ;@   INTEGER   ",
       kType, "integer"},
      {"implied decimal", ";@ decimal(8,2) implied", kType,
       "decimal(8,2) implied"},
      {"decimal with a point", ";@ decimal(8,2) point", kType,
       "decimal(8,2) point"},
      {"decimal with a comma for its point", ";@ Decimal(12,0) POINT ,", kType,
       "decimal(12,0) point ,"},
      {"decimal with the point named", ";@ decimal(38,38) point .", kType,
       "decimal(38,38) point"},
      {"date", ";@ date %Y%m%d", kType, "date %Y%m%d"},
      {"date with literals and a percent", ";@ date %d.%m.%Y%%", kType,
       "date %d.%m.%Y%%"},
      {"date with a two-digit year and its pivot", ";@ date %d%m%y pivot 1950",
       kType, "date %d%m%y pivot 1950"},
      {"a pivot of a small year", ";@ date %y%m%d PIVOT 0001", kType,
       "date %y%m%d pivot 0001"},
      {"time of hours and minutes", ";@ time %H%M", kType, "time %H%M"},
      {"time with seconds", ";@ time %H:%M:%S", kType, "time %H:%M:%S"},
      {"boolean", ";@ boolean Y N", kType, "boolean Y N"},
      {"boolean of words", ";@ boolean yes no", kType, "boolean yes no"},

      {"no blank after the mark", ";@integer", kNote, "needs a blank"},
      {"a word that is no type", ";@TODO", kNote, "no type word"},
      {"an author", ";@author x", kNote, "no type word"},
      {"the mark alone", ";@", kNote, "no type word"},
      {"the mark and blanks", "  ;@   ", kNote, "no type word"},
      {"a tab is no blank", ";@\tinteger", kNote, "no type word"},
      {"a word that begins like decimal", ";@ decimals", kNote, "no type word"},

      {"date without its pattern", ";@ date", kBadType, "needs a pattern", 4},
      {"date without a day", ";@ date %Y%m", kBadType, "a day (%d)", 9},
      {"date with a letter of a time", ";@ date %Y%m%d%H", kBadType,
       "%H in '%Y%m%d%H' is a letter of a time", 9},
      {"a letter that needs a locale", ";@ date %b %d %Y", kBadType,
       "%b in '%b' is no pattern letter", 9},
      {"a lone percent at the end", ";@ date %Y%m%d%", kBadType,
       "ends in a lone %", 9},
      {"a year given twice", ";@ date %Y%y%m%d pivot 1950", kBadType,
       "gives the year twice", 9},
      {"a two-digit year without its pivot", ";@ date %d%m%y", kBadType,
       "needs 'pivot YYYY'", 4},
      {"a pivot without a two-digit year", ";@ date %Y%m%d pivot 1950",
       kBadType, "'pivot' is for a two-digit year", 4},
      {"a pivot of two digits", ";@ date %d%m%y pivot 50", kBadType,
       "the pivot '50'", 22},
      {"a pivot past the last hundred years", ";@ date %d%m%y pivot 9901",
       kBadType, "from 0001 to 9900", 22},
      {"a pivot without its year", ";@ date %d%m%y pivot", kBadType,
       "'pivot' needs a year", 16},
      {"a second pivot", ";@ date %d%m%y pivot 1950 pivot 2000", kBadType,
       "a second pivot", 27},
      {"a time without its minute", ";@ time %H", kBadType, "a minute (%M)", 9},
      {"a time with a letter of a date", ";@ time %H%M%d", kBadType,
       "%d in '%H%M%d' is a letter of a date", 9},
      {"a time has no pivot", ";@ time %H%M pivot 1950", kBadType,
       "'pivot' is for a two-digit year", 4},
      {"decimal without implied or point", ";@ decimal(8,2)", kBadType,
       "needs 'implied'", 4},
      {"decimal without its digits", ";@ decimal implied", kBadType,
       "is not of the form decimal(P,S)", 4},
      {"decimal with a semicolon", ";@ decimal(8;2) implied", kBadType,
       "is not of the form", 4},
      {"decimal with a blank inside", ";@ decimal(8, 2) implied", kBadType,
       "is not of the form", 4},
      {"decimal of too many digits", ";@ decimal(39,2) implied", kBadType,
       "must be 1 to 38", 4},
      {"decimal of no digits", ";@ decimal(0,0) implied", kBadType,
       "must be 1 to 38", 4},
      {"a scale beyond the digits", ";@ decimal(2,3) implied", kBadType,
       "more digits after the point than in all", 4},
      {"decimal with another word", ";@ decimal(8,2) dot", kBadType,
       "'dot' where 'implied' or 'point' belongs", 17},
      {"boolean with one value", ";@ boolean Y", kBadType,
       "needs its two values", 4},
      {"boolean with the same value twice", ";@ boolean Y y", kBadType,
       "both 'Y'", 14},
      {"integer with a word after it", ";@ integer 8", kBadType,
       "'8' is not a word of 'integer'", 12},
      {"a clause of a later version", ";@ text null NA", kBadType,
       "'null' is not a word of 'text'", 9},
      {"the column counts the blanks before the mark", "   ;@ integer x",
       kBadType, "'x'", 15},
  };
  for (const AnnotationCase& c : kCases) {
    // Adds the name of the row to a failure, as all rows share the same checks.
    SCOPED_TRACE(c.name);
    const AnnotationParse parse = ParseAnnotation(c.line);
    EXPECT_EQ(parse.kind, c.kind);
    if (c.kind == AnnotationKind::kType) {
      EXPECT_EQ(TypeText(parse.type), c.said);
      // What TypeText writes must itself be a valid annotation. This matters where it differs from
      // the line read, as when "point ." comes back as "point" or the pivot 1 has to regain its
      // zeros.
      EXPECT_EQ(ParseAnnotation(";@ " + TypeText(parse.type)).kind,
                AnnotationKind::kType);
    } else {
      // Only a part of the reason is looked for, so the wording around it can change; a failure
      // prints the whole reason.
      EXPECT_NE(parse.reason.find(c.said), std::string::npos) << parse.reason;
    }
    // Checked for every kind, so a column set by mistake on a note or an accepted type fails as
    // well.
    EXPECT_EQ(parse.column, c.column);
  }
}

TEST(ParseAnnotation, APatternHasItsWidth) {
  const AnnotationParse parse = ParseAnnotation(";@ date %d.%m.%Y%%");
  ASSERT_EQ(parse.kind, AnnotationKind::kType);
  // Day 2, point 1, month 2, point 1, year 4 and percent 1 make 11 bytes. The steps are 6, since
  // "%%" is a single literal.
  EXPECT_EQ(parse.type.pattern.width, 11);
  EXPECT_EQ(parse.type.pattern.count, 6);
}

TEST(ParseAnnotation, APatternOfTooManyStepsIsRefused) {
  // Three letters and 29 dashes make exactly 32 steps, the most allowed, so this line still passes
  // and one more dash is refused. The limit counts steps, not characters: the pattern is 35
  // characters long.
  const std::string many = ";@ date %Y%m%d" + std::string(29, '-');
  EXPECT_EQ(ParseAnnotation(many).kind, AnnotationKind::kType);
  const AnnotationParse parse = ParseAnnotation(many + "-");
  EXPECT_EQ(parse.kind, AnnotationKind::kBadType);
  EXPECT_NE(parse.reason.find("longer than 32 steps"), std::string::npos);
}

}  // namespace
}  // namespace tagstamp
