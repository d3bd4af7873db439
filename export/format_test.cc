#include "export/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

// The searches pass sixteen bytes at a time; every byte value, at every
// place of a block and of the tail, in texts of every shape of block and
// tail, among plain and high filler bytes, must come out as the obvious
// byte-by-byte rule has it.
TEST(AppendJsonStringAndCsvField, EveryByteAtEveryPlace) {
  const auto json = [](const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte == '"' || byte == '\\') {
        out += '\\';
        out += c;
      } else if (byte < 32) {
        const std::string named = byte == '\n'   ? "\\n"
                                  : byte == '\r' ? "\\r"
                                  : byte == '\t' ? "\\t"
                                  : byte == '\b' ? "\\b"
                                  : byte == '\f' ? "\\f"
                                                 : "";
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\u%04x", byte);
        out += named.empty() ? hex : named;
      } else {
        out += c;
      }
    }
    return out + "\"";
  };
  const auto csv = [](const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
      return text;
    }
    std::string out = "\"";
    for (const char c : text) {
      out += c == '"' ? "\"\"" : std::string(1, c);
    }
    return out + "\"";
  };
  // Shorter than a block, one block, a block and a tail, two and more.
  constexpr std::size_t kSizes[] = {1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 33};
  for (const char filler : {'a', '\xE9', '\x7F', '\x20'}) {
    for (int byte = 0; byte < 256; ++byte) {
      for (const std::size_t size : kSizes) {
        for (std::size_t at = 0; at < size; ++at) {
          std::string text(size, filler);
          text[at] = static_cast<char>(byte);
          std::string out = "head";
          AppendJsonString(&out, text);
          ASSERT_EQ(out, "head" + json(text)) << byte << " at " << at;
          out = "head";
          AppendCsvField(&out, text);
          ASSERT_EQ(out, "head" + csv(text)) << byte << " at " << at;
          // The one-pass forms take exactly the text that is ASCII and
          // needs nothing done.
          const bool ascii = std::all_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) < 128;
          });
          out = "head";
          ASSERT_EQ(AppendPlainJsonString(&out, text),
                    ascii && json(text) == "\"" + text + "\"")
              << byte << " at " << at;
          ASSERT_TRUE(out == "head" || out == "head" + json(text));
          out = "head";
          ASSERT_EQ(AppendPlainCsvField(&out, text), ascii && csv(text) == text)
              << byte << " at " << at;
          ASSERT_TRUE(out == "head" || out == "head" + text);
        }
      }
    }
  }
}

// The body in one pass: the lines come out as the JSON strings of each, or
// as the CSV field of their text joined by LF, or are left to the general
// way.
TEST(AppendPlainLines, GiveWhatTheGeneralWayGives) {
  const auto quotes = [](const std::string& text) {
    return text.find_first_of(",\r\n") == std::string::npos
               ? text
               : "\"" + text + "\"";
  };
  constexpr std::size_t kSizes[] = {0, 1, 7, 15, 16, 17, 33};
  for (std::size_t count = 0; count <= 3; ++count) {
    for (const std::size_t size : kSizes) {
      for (int byte = 0; byte < 256; ++byte) {
        // The odd byte in the last line, at its start and at its end, and
        // at its end after a comma at its start.
        for (int place = 0; place < 3; ++place) {
          const std::size_t at = place == 0 || size == 0 ? 0 : size - 1;
          std::vector<std::string> lines(count, std::string(size, 'a'));
          if (count > 0 && size > 0) {
            if (place == 2 && size > 1) {
              lines.back()[0] = ',';
            }
            lines.back()[at] = static_cast<char>(byte);
          }
          std::string joined;
          for (std::size_t i = 0; i < count; ++i) {
            joined += (i > 0 ? "\n" : "") + lines[i];
          }
          const bool plain =
              std::all_of(joined.begin(), joined.end(), [](char c) {
                return static_cast<unsigned char>(c) < 128 && c != '"';
              });
          std::string json = "head";
          const bool jsonPlain = std::all_of(
              lines.begin(), lines.end(), [](const std::string& line) {
                return std::all_of(line.begin(), line.end(), [](char c) {
                  const auto code = static_cast<unsigned char>(c);
                  return code >= 32 && code < 128 && c != '"' && c != '\\';
                });
              });
          std::string jsonGeneral = "head";
          for (std::size_t i = 0; i < count; ++i) {
            jsonGeneral += i > 0 ? "," : "";
            AppendJsonString(&jsonGeneral, lines[i]);
          }
          ASSERT_EQ(
              AppendPlainJsonStrings(&json, std::vector<std::string_view>(
                                                lines.begin(), lines.end())),
              jsonPlain);
          ASSERT_EQ(json, jsonPlain ? jsonGeneral : "head");
          std::string out = "head";
          ASSERT_EQ(AppendPlainCsvLines(&out, std::vector<std::string_view>(
                                                  lines.begin(), lines.end())),
                    plain)
              << count << " lines of " << size << ", " << byte << " at " << at;
          ASSERT_EQ(out, plain ? "head" + quotes(joined) : "head");
          if (plain) {
            std::string general = "head";
            AppendCsvField(&general, joined);
            ASSERT_EQ(out, general);
          }
        }
      }
    }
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
      // ASCII is passed sixteen bytes at a time: what follows a long run.
      {"UTF-8", "0123456789abcdef\xC3\xA9z", true, "0123456789abcdef\xC3\xA9z"},
      {"UTF-8", "0123456789abcdefg\x81", false, "0123456789abcdefg", 17},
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
