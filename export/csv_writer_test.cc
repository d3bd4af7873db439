/*
 * Checks the CSV output byte for byte: rows built by hand go through a table writer, and the text
 * that comes out is compared with a literal or with one put together here. Three tables are
 * covered: whole messages, messages without their body, and body lines with a row for each. Most
 * expectations are spelled out, while the random rounds take theirs from a second, plain quoting
 * routine, so that the writer is not judged by its own code. The last test adds a decoder, which
 * turns code page bytes into UTF-8 in the fields.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "companion/decode.h"
#include "export/writer.h"
#include "export/writer_test_rows.h"
#include "textfile/test_files.h"

namespace tagstamp {
namespace {

// Rows take the separator by pointer: null means the message has none, and its last field is then
// empty without quotes.
const std::string kSep(37, '-');

// RFC 4180 as its words say it: between quotes, its own doubled, when a
// field holds a comma, a quote, a CR or an LF.
std::string FieldByTheRfc(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    return text;
  }
  std::string quoted = "\"";
  for (const char byte : text) {
    quoted += byte == '"' ? "\"\"" : std::string(1, byte);
  }
  return quoted + "\"";
}

// Binds the table, so that the result is called with the stream alone, as MakeCsvWriter is. The
// capture is by value because the lambda outlives the parameter.
auto TableWriter(CsvTable table) {
  return [table](OutputStream* out) { return MakeCsvTableWriter(out, table); };
}

// A typed row's values, the same whether the row is copied piece by piece
// or written quoted: a null is an empty field, an empty text a quoted one,
// and so is an empty body, so that PostgreSQL's COPY reads them apart.
TEST(CsvWriter, WritesTypedValuesTheSameOnEveryPath) {
  // The integer's text replaces the raw value, so 012 comes out as 12. The last text piece is
  // empty, yet x is expected: a text column's value comes from kValues.
  const std::vector<TypedPiece> kTyped = {{TypeKind::kInteger, false, "12"},
                                          {TypeKind::kDecimal, true, ""},
                                          {TypeKind::kText, false, ""},
                                          {TypeKind::kText, false, ""}};
  const std::vector<std::string> kNames = {"I", "D", "E", "X"};
  const std::vector<std::string> kValues = {"012", "", "", "x"};
  HandRow plain(1, kValues, "012", {}, &kSep);
  HandRow quoted(1, kValues, "012", {"a,b"}, &kSep);
  // The quote in this record stands in no field, so it must not change how the fields are written.
  HandRow withoutBody(1, kValues, "012 \"", {}, nullptr);
  plain.Type(kTyped);
  quoted.Type(kTyped);
  withoutBody.Type(kTyped);
  const std::string kHeader = "file,line,I,D,E,X,body,separator\r\n";
  EXPECT_EQ(Written(MakeCsvWriter, kNames, "S", {&plain}),
            kHeader + "S,1,12,,\"\",x,\"\"," + kSep + "\r\n");
  EXPECT_EQ(Written(MakeCsvWriter, kNames, "S", {&quoted}),
            kHeader + "S,1,12,,\"\",x,\"a,b\"," + kSep + "\r\n");
  EXPECT_EQ(Written(MakeCsvWriter, kNames, "S", {&withoutBody}),
            kHeader + "S,1,12,,\"\",x,\"\",\r\n");
  HandRow line(1, kValues, "012", {"", "b"}, nullptr);
  line.Type(kTyped);
  EXPECT_EQ(Written(TableWriter(CsvTable::kBodyLines), kNames, "S", {&line}),
            "file,line,body_line,text\r\nS,1,2,\"\"\r\nS,1,3,b\r\n");
}

TEST(CsvWriter, SearchTwinsFindTheSameByteToQuote) {
  ExpectSearchTwinsAgree(kCsvQuoted);
}

TEST(CsvWriter, AHeaderThenARowAMessage) {
  const HandRow plain(3, {"R1", ""}, "R1 x", {"hello", "  there"}, &kSep);
  const HandRow one(7, {"a,b"}, "a,b", {"one \"line\""}, nullptr);
  // These rows have no types, so the empty second value is a bare empty field, not a quoted one.
  // The LF inside the body stays a lone LF, while each row ends in CR LF.
  EXPECT_EQ(Written(MakeCsvWriter, {"Id", "Who,2"}, "M,TXT", {&plain, &one}),
            "file,line,Id,\"Who,2\",body,separator\r\n"
            "\"M,TXT\",3,R1,,\"hello\n  there\"," +
                kSep +
                "\r\n"
                "\"M,TXT\",7,\"a,b\",\"one \"\"line\"\"\",\r\n");
}

TEST(CsvWriter, AnyTextIsQuotedAsTheRfcSaysWhateverKindsThePiecesClaim) {
  // The fixed seed gives the same rounds on each run, so a failure can be repeated.
  std::mt19937 random(20261226);
  for (int round = 0; round < 300; ++round) {
    const std::string field = RandomText(random, 8);
    const std::string record = RandomText(random, 20);
    std::vector<std::string> body;
    // The rounds take turns at bodies of no line, one and two.
    for (int i = round % 3; i > 0; --i) {
      body.push_back(RandomText(random, 30));
    }
    const std::string separator = kSep + RandomText(random, 3);
    const HandRow exact(5, {field}, record, body, &separator);
    const HandRow claiming(5, {field}, record, body, &separator, true);
    // Two body lines are joined by an LF, so such a body is quoted even when both are empty.
    std::string joined;
    for (std::size_t i = 0; i < body.size(); ++i) {
      joined += (i > 0 ? "\n" : "") + body[i];
    }
    const std::string expected =
        "file,line,V,body,separator\r\nS,5," + FieldByTheRfc(field) + "," +
        FieldByTheRfc(joined) + "," + FieldByTheRfc(separator) + "\r\n";
    SCOPED_TRACE(expected);
    EXPECT_EQ(Written(MakeCsvWriter, {"V"}, "S", {&exact}), expected);
    EXPECT_EQ(Written(MakeCsvWriter, {"V"}, "S", {&claiming}), expected);
    // Without the body, and the body lines as a table of their own.
    const std::string withoutBody = "file,line,V,separator\r\nS,5," +
                                    FieldByTheRfc(field) + "," +
                                    FieldByTheRfc(separator) + "\r\n";
    std::string bodyLines = "file,line,body_line,text\r\n";
    for (std::size_t i = 0; i < body.size(); ++i) {
      bodyLines += "S,5," + std::to_string(6 + i) + "," +
                   FieldByTheRfc(body[i]) + "\r\n";
    }
    for (const HandRow* row : {&exact, &claiming}) {
      EXPECT_EQ(Written(TableWriter(CsvTable::kMessagesWithoutBody), {"V"}, "S",
                        {row}),
                withoutBody);
      EXPECT_EQ(Written(TableWriter(CsvTable::kBodyLines), {"V"}, "S", {row}),
                bodyLines);
    }
    // Ends at the first round that fails, rather than repeating like failures for the rest of the
    // 300.
    if (HasFailure()) {
      return;
    }
  }
}

TEST(CsvWriter, DecodesWhatTheCodePageHolds) {
  std::string reason;
  const std::unique_ptr<Decoder> cp437 = Decoder::Open("CP437", &reason);
  ASSERT_NE(cp437, nullptr);
  // In CP437 byte 81 is ü (C3 BC in UTF-8) and CD is ═ (E2 95 90). The comma and the quotes are
  // ASCII and still call for quoting after decoding: the body's two quotes are doubled inside an
  // outer pair, three on each side.
  const HandRow row(1, {"\x81,"}, "\x81,", {"\"\xCD\""}, nullptr);
  EXPECT_EQ(Written(MakeCsvWriter, {"V"}, "S", {&row}, cp437.get()),
            "file,line,V,body,separator\r\n"
            "S,1,\"\xC3\xBC,\",\"\"\"\xE2\x95\x90\"\"\",\r\n");
  EXPECT_EQ(Written(TableWriter(CsvTable::kBodyLines), {"V"}, "S", {&row},
                    cp437.get()),
            "file,line,body_line,text\r\n"
            "S,1,2,\"\"\"\xE2\x95\x90\"\"\"\r\n");
}

}  // namespace
}  // namespace tagstamp
