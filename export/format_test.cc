#include "export/format.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "export/decode.h"

namespace tagstamp {
namespace {

using namespace std::string_literals;

TEST(AppendJsonString, EscapesWhatRfc8259Requires) {
  const std::pair<std::string, std::string> kCases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {"\x01\x1a\x1f"s, "\"\\u0001\\u001a\\u001f\""},
      {"\0"s, "\"\\u0000\""},
      {"caf\xC3\xA9 \x7f", "\"caf\xC3\xA9 \x7f\""},
      {"", "\"\""},
  };
  for (const auto& [text, json] : kCases) {
    SCOPED_TRACE(text);
    std::string out;
    AppendJsonString(&out, text);
    EXPECT_EQ(out, json);
  }
}

TEST(AppendCsvField, QuotesOnlyWhatNeedsIt) {
  const std::pair<std::string, std::string> kCases[] = {
      {"plain text", "plain text"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"  blanks  ", "  blanks  "},
      {"", ""},
  };
  for (const auto& [text, csv] : kCases) {
    SCOPED_TRACE(text);
    std::string out;
    AppendCsvField(&out, text);
    EXPECT_EQ(out, csv);
  }
}

std::unique_ptr<Decoder> Open(const std::string& codePage) {
  std::string reason;
  std::unique_ptr<Decoder> decoder = Decoder::Open(codePage, &reason);
  EXPECT_NE(decoder, nullptr) << codePage << ": " << reason;
  return decoder;
}

TEST(Decoder, CodePagesGiveUtf8AndSayWhereTextStops) {
  struct Case {
    const char* codePage;
    std::string bytes;
    bool decodes;
    std::string utf8;
    std::size_t badOffset = 0;
  };
  const Case kCases[] = {
      {"CP437", "\x81 \xC9\xCD\xBB", true,
       "\xC3\xBC \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
      {"ISO-8859-1", "\xFF\x80", true, "\xC3\xBF\xC2\x80"},
      {"UTF-8", "caf\xC3\xA9", true, "caf\xC3\xA9"},
      {"UTF-8",
       "ab\x81"
       "cd",
       false, "ab", 2},
      {"UTF-8", "abc\xC3", false, "abc", 3},
      {"UTF-8", "\xE2\x82\xAC\xC3(", false, "\xE2\x82\xAC", 3},
      // A code page whose bytes below 128 are not ASCII goes through iconv
      // whole: 0x81 is 'a' and 0x40 a blank.
      {"CP037", "\x81\x40", true, "a "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.codePage) + " " + c.bytes);
    const std::unique_ptr<Decoder> decoder = Open(c.codePage);
    ASSERT_NE(decoder, nullptr);
    std::string out;
    std::size_t bad = 99;
    EXPECT_EQ(decoder->Append(c.bytes, &out, &bad), c.decodes);
    EXPECT_EQ(out, c.utf8);
    if (!c.decodes) {
      EXPECT_EQ(bad, c.badOffset);
    }
  }
  std::string reason;
  EXPECT_EQ(Decoder::Open("NO-SUCH-PAGE", &reason), nullptr);
  EXPECT_FALSE(reason.empty());
}

}  // namespace
}  // namespace tagstamp
