#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>

#include "companion/decode.h"
#include "export/writer.h"
#include "export/writer_test_rows.h"

namespace tagstamp {
namespace {

const std::string kSep(37, '-');

TEST(JsonLinesWriter, WritesEachPieceAsItsJsonString) {
  const HandRow plain(3, {"R1", ""}, "R1 x", {"hello", "  there"}, &kSep);
  const HandRow escaped(9, {"\"q\"", "a\\b"}, "\"q\" a\\b",
                        {"tab\there", "cr\rlf\n", "\x01\x1f\x7f"}, nullptr);
  const HandRow beyond(12, {"caf\xC3\xA9"}, "caf\xC3\xA9", {}, nullptr);
  EXPECT_EQ(
      Written(MakeJsonLinesWriter, {"Id", "Who\"s"}, "M.TXT",
              {&plain, &escaped, &beyond}),
      "{\"file\":\"M.TXT\",\"line\":3,\"fields\":{\"Id\":\"R1\",\"Who\\\"s\":"
      "\"\"},\"record\":\"R1 x\",\"body\":[\"hello\",\"  there\"],"
      "\"separator\":\"" +
          kSep +
          "\"}\n"
          "{\"file\":\"M.TXT\",\"line\":9,\"fields\":{\"Id\":\"\\\"q\\\"\","
          "\"Who\\\"s\":\"a\\\\b\"},\"record\":\"\\\"q\\\" a\\\\b\",\"body\":"
          "[\"tab\\there\",\"cr\\rlf\\n\",\"\\u0001\\u001f\x7f\"],"
          "\"separator\":null}\n"
          "{\"file\":\"M.TXT\",\"line\":12,\"fields\":{\"Id\":\"caf\xC3\xA9\"},"
          "\"record\":\"caf\xC3\xA9\",\"body\":[],\"separator\":null}\n");
}

// A typed row's values as their types, the same whether the row is copied
// piece by piece or written escaped: a number and a word as they are, a
// decimal and a date between quotes, a null, and a text as a string, empty
// or not.
TEST(JsonLinesWriter, WritesTypedValuesTheSameOnEveryPath) {
  const std::vector<TypedPiece> kTyped = {
      {TypeKind::kInteger, false, "12"},
      {TypeKind::kDecimal, false, "0.05"},
      {TypeKind::kDate, false, "2026-03-14"},
      {TypeKind::kBoolean, false, "true"},
      {TypeKind::kTime, true, ""},
      {TypeKind::kText, false, ""},
      {TypeKind::kText, false, ""}};
  const std::vector<std::string> kNames = {"I", "D", "T", "B", "H", "E", "X"};
  const std::vector<std::string> kValues = {"012", "5", "20260314", "Y",
                                            "",    "",  "x"};
  const std::string kFields =
      "\"fields\":{\"I\":12,\"D\":\"0.05\",\"T\":\"2026-03-14\",\"B\":true,"
      "\"H\":null,\"E\":\"\",\"X\":\"x\"}";
  HandRow plain(1, kValues, "012 5", {"plain"}, nullptr);
  HandRow escaped(1, kValues, "012 5", {"a \"quote\""}, nullptr);
  HandRow decoded(1, kValues, "012 5", {"\x81"}, nullptr);
  HandRow large(1, kValues, "012 5", {std::string(70000, 'x')}, nullptr);
  std::string reason;
  const std::unique_ptr<Decoder> cp437 = Decoder::Open("CP437", &reason);
  for (HandRow* row : {&plain, &escaped, &decoded, &large}) {
    row->Type(kTyped);
    const std::string written =
        Written(MakeJsonLinesWriter, kNames, "S", {row}, cp437.get());
    EXPECT_NE(written.find(kFields), std::string::npos)
        << written.substr(0, 200);
    EXPECT_TRUE(nlohmann::json::accept(written));
  }
}

// The writer decides from the kinds of byte whether a piece is copied as it
// is; a piece that claims more kinds than it holds comes out the same, and
// every piece reads back as the text it was.
TEST(JsonLinesWriter, AnyTextReadsBackWhateverKindsThePiecesClaim) {
  std::mt19937 random(20261225);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> fields = {RandomText(random, 6),
                                       RandomText(random, 6)};
    const std::string record = RandomText(random, 20);
    std::vector<std::string> body;
    for (int i = round % 4; i > 0; --i) {
      body.push_back(RandomText(random, 30));
    }
    const std::string separator = kSep + RandomText(random, 3);
    const HandRow exact(1, fields, record, body,
                        round % 2 == 0 ? &separator : nullptr);
    const HandRow claiming(1, fields, record, body,
                           round % 2 == 0 ? &separator : nullptr, true);
    const std::string written =
        Written(MakeJsonLinesWriter, {"A", "B"}, "S", {&exact});
    SCOPED_TRACE(written);
    EXPECT_EQ(Written(MakeJsonLinesWriter, {"A", "B"}, "S", {&claiming}),
              written);
    ASSERT_TRUE(written.ends_with("\n"));
    const nlohmann::json object = nlohmann::json::parse(written);
    EXPECT_EQ(object["fields"]["A"], fields[0]);
    EXPECT_EQ(object["fields"]["B"], fields[1]);
    EXPECT_EQ(object["record"], record);
    EXPECT_EQ(object["body"], body);
    if (round % 2 == 0) {
      EXPECT_EQ(object["separator"], separator);
    } else {
      EXPECT_TRUE(object["separator"].is_null());
    }
    if (HasFailure()) {
      return;
    }
  }
}

// A piece of the code page is decoded, however long; a long plain one is
// written in slices and comes out whole.
TEST(JsonLinesWriter, DecodesAndWritesLongPiecesWhole) {
  std::string reason;
  const std::unique_ptr<Decoder> cp437 = Decoder::Open("CP437", &reason);
  ASSERT_NE(cp437, nullptr);
  const std::string boxes(100000, '\xCD');
  const HandRow row(1, {"\x81"}, "\x81", {boxes}, nullptr);
  const std::string written =
      Written(MakeJsonLinesWriter, {"V"}, "S", {&row}, cp437.get());
  const nlohmann::json object = nlohmann::json::parse(written);
  EXPECT_EQ(object["fields"]["V"], "\xC3\xBC");
  std::string doubleLines;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    doubleLines += "\xE2\x95\x90";
  }
  EXPECT_EQ(object["body"][0], doubleLines);

  const std::string plain(300000, 'x');
  const HandRow longRow(1, {"x"}, plain, {plain}, &plain);
  const nlohmann::json longObject = nlohmann::json::parse(
      Written(MakeJsonLinesWriter, {"V"}, "S", {&longRow}));
  EXPECT_EQ(longObject["record"], plain);
  EXPECT_EQ(longObject["body"][0], plain);
  EXPECT_EQ(longObject["separator"], plain);
}

}  // namespace
}  // namespace tagstamp
