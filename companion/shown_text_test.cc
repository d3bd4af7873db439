/*
 * Checks ShownText from two sides. A table of exact input and output pairs pins which characters
 * pass and how the others are spelled, and sweeps over every byte and every hidden control then
 * ask only that the result is fit for a reader. The sweeps rely on FaultForReader, which returns
 * an empty string when it finds nothing wrong, so it is itself tried on known faults at the end.
 */
#include "companion/shown_text.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/reader_safe.h"

namespace tagstamp {
namespace {

using namespace std::string_literals;

TEST(ShownText, EscapesWhatIsNotTextAndWhatMovesTheLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case kCases[] = {
      {"printable ASCII and a backslash stay", "a-Z 9~\\x41", "a-Z 9~\\x41"},
      {"NUL, escape, LF, unit separator", "\0\x1b[1A\n\x1f"s,
       "\\x00\\x1b[1A\\x0a\\x1f"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"accents, the euro, a clef stay", "\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e",
       "\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e"},
      {"the first and last C1 controls", "\xc2\x80\xc2\x9f", "\\u0080\\u009F"},
      {"a CSI as UTF-8",
       "\xc2\x9b"
       "2J",
       "\\u009B2J"},
      {"the first character after C1 stays", "\xc2\xa0", "\xc2\xa0"},
      {"a lone byte of C1's range",
       "\x9b"
       "2J",
       "\\x9b2J"},
      {"the Arabic letter mark, and its neighbours", "\xd8\x9b\xd8\x9c\xd8\x9d",
       "\xd8\x9b\\u061C\xd8\x9d"},
      {"left-to-right and right-to-left marks, and their neighbours",
       "\xe2\x80\x8d\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\x90",
       "\xe2\x80\x8d\\u200E\\u200F\xe2\x80\x90"},
      {"embeddings and overrides, and their neighbours",
       "\xe2\x80\xa9\xe2\x80\xaa\xe2\x80\xae\xe2\x80\xaf",
       "\xe2\x80\xa9\\u202A\\u202E\xe2\x80\xaf"},
      {"isolates, and their neighbours",
       "\xe2\x81\xa5\xe2\x81\xa6\xe2\x81\xa9\xe2\x81\xaa",
       "\xe2\x81\xa5\\u2066\\u2069\xe2\x81\xaa"},
      {"an overlong NUL", "\xc0\x80", "\\xc0\\x80"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"a character cut short, then ASCII",
       "\xe2\x80"
       "A",
       "\\xe2\\x80A"},
      {"a character cut short at the end", "ok\xf0\x9d\x84",
       "ok\\xf0\\x9d\\x84"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShownText(c.text), c.shown);
  }
}

// Whatever comes in, what goes out may be put before a reader, and showing
// it once more changes nothing.
TEST(ShownText, AnyByteAndAnyHiddenControlComesOutSafe) {
  // In ascending order no lead byte is followed by a continuation byte (C2 is followed by C3), so
  // no two neighbours join into a character and each byte from 0x80 up has to be escaped.
  std::string all;
  for (int byte = 0; byte < 256; ++byte) {
    all.push_back(static_cast<char>(byte));
    const std::string alone(1, static_cast<char>(byte));
    const std::string shown = ShownText(alone);
    SCOPED_TRACE(byte);
    EXPECT_EQ(FaultForReader(shown), "");
    EXPECT_EQ(shown.find('\n'), std::string::npos);
    // Only printable ASCII comes out as one byte. Alone, any other byte becomes four, as 0x7f
    // becomes \x7f.
    EXPECT_EQ(shown.size() == 1, byte >= 0x20 && byte < 0x7f);
  }
  // U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069, then C1.
  std::string hidden =
      "\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac"
      "\xe2\x80\xad\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81"
      "\xa9";
  // U+0080 to U+009F are encoded as C2 and then a byte equal to the code point, so this adds all
  // 32 C1 controls.
  for (int second = 0x80; second <= 0x9F; ++second) {
    hidden += "\xc2";
    hidden += static_cast<char>(second);
  }
  for (const std::string& text : {all, hidden, all + hidden + all}) {
    const std::string shown = ShownText(text);
    EXPECT_EQ(FaultForReader(shown), "");
    EXPECT_EQ(shown.find('\n'), std::string::npos);
    // This holds because an escape is made of printable ASCII and a backslash is left alone;
    // escaping backslashes would make the text grow at each pass.
    EXPECT_EQ(ShownText(shown), shown);
  }
  // The judge itself sees each fault.
  for (const std::string& fault :
       {all, hidden, "\xc2\x9b"s, "\xe2\x80\xae"s, "\xed\xa0\x80"s, "\xc0\x80"s,
        "\x1b"s, "\x7f"s}) {
    EXPECT_NE(FaultForReader(fault), "") << ::testing::PrintToString(fault);
  }
}

}  // namespace
}  // namespace tagstamp
