/*
 * Pins down the edges of the byte-string functions: 1-based positions, the search's 0 for no
 * match, and cutting at the end of the text. The searches run from one table, the rest as single
 * expectations.
 */
#include "textfile/text.h"

#include <gtest/gtest.h>

namespace tagstamp {
namespace {

struct FindCase {
  const char* name;
  std::string_view pattern;
  std::string_view text;
  std::int64_t start;
  std::int64_t expected;
};

TEST(FindText, FirstOccurrenceAtOrAfterStart) {
  // In "a,b,c", start 3 is the b, so the comma at 2 is passed over and the one at 4 found. Start 6
  // is one past the end, where only an empty pattern could match.
  const FindCase kCases[] = {
      {"blank in command line", " ", "IN.TXT OUT.TXT", 1, 7},
      {"first comma only", ",", "Name,1,10,Y", 1, 5},
      {"absent", ",", "abc", 1, 0},
      {"at the start", "a", "abc", 1, 1},
      {"last character", ",", "abc,", 1, 4},
      {"empty text", ",", "", 1, 0},
      {"pattern longer than text", "abc", "ab", 1, 0},
      {"pattern is the text", "abc", "abc", 1, 1},
      {"empty pattern", "", "abc", 1, 1},
      {"empty pattern in empty text", "", "", 1, 1},
      {"start skips an earlier match", ",", "a,b,c", 3, 4},
      {"start beyond last position", ",", "a,b,c", 6, 0},
      {"longer pattern cannot fit after start", "b,c", "a,b,c", 4, 0},
      {"longer pattern fits at start", "b,c", "a,b,c", 3, 3},
  };
  for (const FindCase& c : kCases) {
    // Names the row in a failure's message, as all rows share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindText(c.pattern, c.text, c.start), c.expected);
  }
}

TEST(Text, TrimmingTakesOnlyTheSpaceByte) {
  EXPECT_EQ(TrimBlanks("  a b  "), "a b");
  EXPECT_EQ(TrimBlanks("\ta\t"), "\ta\t");
  EXPECT_EQ(TrimBlanks("    "), "");
  EXPECT_EQ(TrimLeadingBlanks("  a  "), "a  ");
  EXPECT_EQ(TrimTrailingBlanks("  a  "), "  a");
}

TEST(Text, UpperCaseChangesOnlyAsciiLetters) {
  // The escape ends before z, which is no hex digit, so byte 0xE9 stands alone and must come
  // through unchanged.
  EXPECT_EQ(UpperCase("az09_\xe9z"), "AZ09_\xe9Z");
}

TEST(Substring, CutShortAtTheEndAndEmptyBeyondIt) {
  EXPECT_EQ(Substring("SMITH", 1, 10), "SMITH");
  EXPECT_EQ(Substring("SMITH", 2, 3), "MIT");
  EXPECT_EQ(Substring("SMITH", 5, 1), "H");
  EXPECT_EQ(Substring("SMITH", 6, 1), "");
  EXPECT_EQ(Substring("SMITH", 99999, 1), "");
  // The largest values check that neither the start nor the length overflows in the arithmetic.
  EXPECT_EQ(Substring("SMITH", 1, INT64_MAX), "SMITH");
  EXPECT_EQ(Substring("SMITH", INT64_MAX, INT64_MAX), "");
}

}  // namespace
}  // namespace tagstamp
