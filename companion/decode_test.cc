#include "companion/decode.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tagstamp {
namespace {

using namespace std::string_literals;

std::unique_ptr<Decoder> Open(const std::string& codePage) {
  std::string reason;
  std::unique_ptr<Decoder> decoder = Decoder::Open(codePage, &reason);
  EXPECT_NE(decoder, nullptr) << codePage << ": " << reason;
  return decoder;
}

TEST(Decoder, TakesOnlyCodePagesThatKeepAscii) {
  const std::string kKeepsNoAscii =
      "the line rules are read in ASCII, and this code page does not keep "
      "ASCII as it is";
  struct Case {
    const char* codePage;
    const char* reason;  // empty: taken
  };
  const Case kCases[] = {
      {"UTF-8", ""},
      {"utf8", ""},
      {"CP437", ""},
      {"CP850", ""},
      {"CP1252", ""},
      {"ISO-8859-1", ""},
      {"KOI8-R", ""},
      // A letter combined with the byte after it keeps the line rules.
      {"CP1258", ""},
      // Bytes below 32 that are letters of the page's own are decoded.
      {"TCVN", ""},
      {"VISCII", ""},
      // Several bytes a character, none of them ASCII.
      {"EUC-JP", ""},
      // EBCDIC: no ASCII at all.
      {"IBM037", kKeepsNoAscii.c_str()},
      // Two or four bytes a character, NUL bytes among them.
      {"UTF-16", kKeepsNoAscii.c_str()},
      {"UTF-16LE", kKeepsNoAscii.c_str()},
      {"UTF-32", kKeepsNoAscii.c_str()},
      {"UCS-4", kKeepsNoAscii.c_str()},
      {"WCHAR_T", kKeepsNoAscii.c_str()},
      // A second byte that can be an ASCII one.
      {"GBK", kKeepsNoAscii.c_str()},
      {"SHIFT_JIS", kKeepsNoAscii.c_str()},
      {"CP932", kKeepsNoAscii.c_str()},
      {"BIG5", kKeepsNoAscii.c_str()},
      {"GB18030", kKeepsNoAscii.c_str()},
      {"CP949", kKeepsNoAscii.c_str()},
      // Shifts that turn ASCII bytes into other characters.
      {"ISO-2022-JP", kKeepsNoAscii.c_str()},
      {"UTF-7", kKeepsNoAscii.c_str()},
      {"NO-SUCH-PAGE", "iconv knows no such code page"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.codePage);
    std::string reason;
    const std::unique_ptr<Decoder> decoder = Decoder::Open(c.codePage, &reason);
    EXPECT_EQ(decoder == nullptr, *c.reason != '\0');
    EXPECT_EQ(reason, c.reason);
  }
}

TEST(Decoder, DecodesAndFindsTheFirstByteThatIsNoText) {
  struct Case {
    const char* codePage;
    std::string bytes;
    std::string text;  // when all are text
    std::size_t bad = std::string::npos;
  };
  const Case kCases[] = {
      {"CP437", "\x81 \xC9\xCD\xBB",
       "\xC3\xBC \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
      {"ISO-8859-1", "\xFF\x80", "\xC3\xBF\xC2\x80"},
      // The last character of a combining page is not held back for ever,
      // and a letter and the mark after it are one character.
      {"CP1258", "abc", "abc"},
      {"CP1258",
       "a\xEC"
       "b",
       "\xC3\xA1"
       "b"},
      {"TCVN", "\x01x", "\xC3\x9Ax"},
      {"EUC-JP",
       "\xA4\xA2"
       "a",
       "\xE3\x81\x82"
       "a"},
      {"EUC-JP", "a\xA4", "", 1},
      {"UTF-8", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"UTF-8",
       "ab\x81"
       "cd",
       "", 2},
      {"UTF-8", "abc\xC3", "", 3},
      {"UTF-8", "\xE2\x82\xAC\xC3(", "", 3},
      // Overlong forms, surrogates and what lies beyond U+10FFFF are not
      // UTF-8.
      {"UTF-8", "x\xC0\xAF", "", 1},
      {"UTF-8", "x\xE0\x80\xAF", "", 1},
      {"UTF-8", "x\xED\xA0\x80", "", 1},
      {"UTF-8", "x\xF4\x90\x80\x80", "", 1},
      {"UTF-8", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      // ASCII passes sixteen bytes at a time: what follows a long run.
      {"UTF-8", "0123456789abcdef\xC3\xA9z", "0123456789abcdef\xC3\xA9z"},
      {"UTF-8", "0123456789abcdefg\x81", "", 17},
      {"CP437", std::string(5000, 'x') + "\x81",
       std::string(5000, 'x') + "\xC3\xBC"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.codePage) + " " + c.bytes.substr(0, 40));
    const std::unique_ptr<Decoder> decoder = Open(c.codePage);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->FirstBad(c.bytes), c.bad);
    std::string text;
    std::size_t bad = 0;
    EXPECT_EQ(decoder->DecodeAll(c.bytes, &text, &bad),
              c.bad == std::string::npos);
    if (c.bad == std::string::npos) {
      EXPECT_EQ(text, c.text);
    } else {
      EXPECT_EQ(bad, c.bad);
    }
  }
}

// Every code page iconv knows, by each of its names.
std::vector<std::string> IconvPageNames() {
  std::vector<std::string> names;
  FILE* const listing = ::popen("iconv -l", "r");
  if (listing == nullptr) {
    return names;
  }
  std::string all;
  char chunk[4096];
  for (std::size_t got;
       (got = std::fread(chunk, 1, sizeof chunk, listing)) > 0;) {
    all.append(chunk, got);
  }
  ::pclose(listing);
  std::size_t at = 0;
  while (at < all.size()) {
    const std::size_t end = std::min(all.find_first_of(", \n", at), all.size());
    std::string name = all.substr(at, end - at);
    if (name.ends_with("//")) {
      name.resize(name.size() - 2);
    }
    if (!name.empty()) {
      names.push_back(name);
    }
    at = end + 1;
  }
  return names;
}

// What iconv itself makes of `bytes` as one text: the UTF-8, or nothing when
// a byte is not text or a sequence is cut short.
std::optional<std::string> ByIconv(iconv_t handle, std::string_view bytes) {
  ::iconv(handle, nullptr, nullptr, nullptr, nullptr);
  char out[256];
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* outAt = out;
  std::size_t outLeft = sizeof out;
  if (::iconv(handle, &in, &inLeft, &outAt, &outLeft) ==
          static_cast<std::size_t>(-1) ||
      ::iconv(handle, nullptr, nullptr, &outAt, &outLeft) ==
          static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  return std::string(out, static_cast<std::size_t>(outAt - out));
}

// Each code page the companions take decodes every byte, and every pair of
// bytes from 0x80 on, to what iconv makes of them: a character of many bytes
// whole, and a pair that iconv gives in another order (TSCII's vowel signs)
// in iconv's order. Aliases of one page are tried once.
TEST(Decoder, EveryPageTakenDecodesEveryByteAndPairAsIconvDoes) {
  const std::vector<std::string> names = IconvPageNames();
  ASSERT_GT(names.size(), 100u) << "iconv -l lists no code pages";
  std::set<std::string> seen;
  int pages = 0;
  for (const std::string& name : names) {
    std::string reason;
    const std::unique_ptr<Decoder> decoder = Decoder::Open(name, &reason);
    if (decoder == nullptr) {
      continue;
    }
    const iconv_t handle = ::iconv_open("UTF-8", name.c_str());
    ASSERT_NE(handle, reinterpret_cast<iconv_t>(-1)) << name;
    // What the page makes of every byte, and of all the pairs at once, tells
    // one page from another.
    std::string print;
    std::string pairs;
    for (int byte = 0; byte < 256; ++byte) {
      print += ByIconv(handle, std::string(1, static_cast<char>(byte)))
                   .value_or("-") +
               '|';
    }
    for (int first = 0x80; first < 256; ++first) {
      for (int second = 0x80; second < 256; ++second) {
        pairs = {static_cast<char>(first), static_cast<char>(second)};
        print += ByIconv(handle, pairs).value_or("-");
      }
    }
    if (!seen.insert(print).second) {
      ::iconv_close(handle);
      continue;
    }
    ++pages;
    SCOPED_TRACE(name);
    int wrong = 0;
    const auto compare = [&](const std::string& bytes) {
      const std::optional<std::string> expected = ByIconv(handle, bytes);
      std::string text;
      std::size_t bad = 0;
      const bool decoded = decoder->DecodeAll(bytes, &text, &bad);
      if (decoded != expected.has_value() || (decoded && text != *expected)) {
        if (++wrong <= 3) {
          ADD_FAILURE() << ::testing::PrintToString(bytes) << " gives "
                        << (decoded ? ::testing::PrintToString(text)
                                    : "no text")
                        << ", iconv "
                        << (expected ? ::testing::PrintToString(*expected)
                                     : "no text");
        }
      }
    };
    for (int byte = 0; byte < 256; ++byte) {
      compare(std::string(1, static_cast<char>(byte)));
    }
    for (int first = 0x80; first < 256; ++first) {
      for (int second = 0x80; second < 256; ++second) {
        compare({static_cast<char>(first), static_cast<char>(second)});
      }
    }
    EXPECT_EQ(wrong, 0);
    ::iconv_close(handle);
  }
  EXPECT_GT(pages, 100);
}

TEST(Decoder, SaysWhichKindsOfByteItDecodes) {
  EXPECT_EQ(Open("UTF-8")->DecodedKinds(), kHoldsNonAscii);
  EXPECT_TRUE(Open("UTF-8")->IsUtf8());
  EXPECT_EQ(Open("CP437")->DecodedKinds(), kHoldsNonAscii);
  EXPECT_EQ(Open("TCVN")->DecodedKinds(), kHoldsNonAscii | kHoldsControl);
}

// RFC 3629's UTF-8, and whether a valid text holds one of the three
// characters JSON escapes beyond ASCII, whose lead bytes are looked at
// apart from the other letters'.
TEST(FirstNonUtf8, FindsTheFirstByteThatIsNotUtf8AndTheLineBreaks) {
  constexpr std::size_t kNone = std::string_view::npos;
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t bad;
    bool lineBreaks;
  };
  const Case kCases[] = {
      {"ASCII", "plain text", kNone, false},
      {"two bytes", "caf\xC3\xA9", kNone, false},
      {"U+0080, first of C2", "\xC2\x80", kNone, false},
      {"U+0085",
       "a\xC2\x85"
       "b",
       kNone, true},
      {"U+00BF, last of C2", "\xC2\xBF", kNone, false},
      {"C2 at the end", "ab\xC2", 2, false},
      {"C2 before ASCII",
       "\xC2"
       "A",
       0, false},
      {"C2 before a lead byte", "\xC2\xC2\x85", 0, false},
      {"overlong C1", "\xC1\xBF", 0, false},
      {"U+2028", "\xE2\x80\xA8", kNone, true},
      {"U+2029", "x\xE2\x80\xA9", kNone, true},
      {"U+2027, before them", "\xE2\x80\xA7", kNone, false},
      {"U+202A, after them", "\xE2\x80\xAA", kNone, false},
      {"U+20AC, euro", "\xE2\x82\xAC", kNone, false},
      {"E2 cut short", "\xE2\x80", 0, false},
      {"E2 with ASCII third",
       "\xE2\x80"
       "A",
       0, false},
      {"a line break before a bad byte", "\xE2\x80\xA8\xFF", 3, true},
      {"overlong E0", "\xE0\x80\x80", 0, false},
      {"surrogate", "\xED\xA0\x80", 0, false},
      {"four bytes", "\xF0\x9F\x98\x80", kNone, false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, false},
      {"a lone continuation byte", "\x85", 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    bool lineBreaks = false;
    EXPECT_EQ(FirstNonUtf8(c.bytes, &lineBreaks), c.bad);
    EXPECT_EQ(lineBreaks, c.lineBreaks);
    EXPECT_EQ(FirstNonUtf8(c.bytes), c.bad);
  }
}

// The ASCII around a character is passed sixteen bytes at a time, the last
// sixteen read again: a character or a bad byte is found wherever it lies
// against those steps, up to the last byte.
TEST(FirstNonUtf8, FindsWhatItFindsWhereverItLiesInLongerText) {
  constexpr std::size_t kNone = std::string_view::npos;
  struct Case {
    const char* name;
    std::string bytes;
    // Where the bad byte is in `bytes`, or kNone.
    std::size_t bad;
    bool lineBreaks;
  };
  const Case kCases[] = {
      {"two bytes", "\xC3\xA9", kNone, false},
      {"U+0085", "\xC2\x85", kNone, true},
      {"U+2028", "\xE2\x80\xA8", kNone, true},
      {"four bytes", "\xF0\x9F\x98\x80", kNone, false},
      {"a lone continuation byte", "\x85", 0, false},
      {"a lead byte cut short", "\xC3", 0, false},
      {"a letter, then a bad byte", "\xC3\xA9\xFF", 2, false},
  };
  for (const Case& c : kCases) {
    for (std::size_t before = 0; before <= 40; ++before) {
      for (const std::size_t after :
           {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{17}}) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(before) +
                     " bytes before, " + std::to_string(after) + " after");
        const std::string text =
            std::string(before, 'a') + c.bytes + std::string(after, 'b');
        const std::size_t bad = c.bad == kNone ? kNone : before + c.bad;
        bool lineBreaks = false;
        EXPECT_EQ(FirstNonUtf8(text, &lineBreaks), bad);
        EXPECT_EQ(lineBreaks, c.lineBreaks);
      }
    }
  }
}

TEST(Decoder, SaysWhetherItsTextMayHoldACharacterJsonEscapes) {
  EXPECT_FALSE(Open("UTF-8")->MayGiveJsonLineBreaks());
  EXPECT_FALSE(Open("CP437")->MayGiveJsonLineBreaks());
  EXPECT_TRUE(Open("ISO-8859-1")->MayGiveJsonLineBreaks());
  EXPECT_FALSE(Open("CP1252")->MayGiveJsonLineBreaks());
}

}  // namespace
}  // namespace tagstamp
