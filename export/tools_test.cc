// The exporter's output read by the tools its users read it with: jq,
// SQLite's command line, Python's json and csv modules, and DuckDB through
// its Node.js package. A test whose tool is missing skips itself and says
// so; where TAGSTAMP_REQUIRE_TOOLS asks for them all (CI installs them), it
// fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/program.h"

namespace tagstamp {
namespace {

const std::filesystem::path kSourceDir = TAGSTAMP_SOURCE_DIR;
const std::string kSep(37, '-');

// A CP437 file whose values hold what a reader can get wrong: commas and
// quotes, an LF and a CR inside a line, a control byte, box drawing, and
// 0x81, which is u with two dots.
const std::string kTrickySettings = "Ticket,1,6,N\r\nText,8,6,N\r\n";
const std::string kTrickySource =
    "T,\"1\"  \x81\xC9\xCD\xBB\x01,\r\n"
    "He said \"hi\", then left\r\n"
    "two\n\rparts\r\n" +
    kSep +
    "\r\n"
    "PLAIN\r\n";
// What every reader must give back of it.
const std::string kTicket = "T,\"1\"";
const std::string kText = "\xC3\xBC\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\x01,";
const std::string kBody1 = "He said \"hi\", then left";
const std::string kBody2 = "two\n\rparts";

// Runs a tool found on PATH and gives its standard output; nothing when it
// fails, which fails the test.
std::optional<std::string> RunTool(const std::string& path,
                                   const std::vector<std::string>& args) {
  ProgramOptions options;
  options.program = path;
  const RunResult run = RunProgram(args, options);
  EXPECT_EQ(run.exitStatus, 0) << path << ": " << run.stderrBytes;
  if (run.exitStatus != 0) {
    return std::nullopt;
  }
  return run.stdoutBytes;
}

class Tools : public FreshDirectoryTest {
 protected:
  void SetUp() override {
    FreshDirectoryTest::SetUp();
    for (const char* name : {"messages.txt", "tagstamp.ini"}) {
      std::filesystem::copy_file(kSourceDir / "examples" / name, name);
    }
    WriteBytes("TRICKY.INI", kTrickySettings);
    WriteBytes("TRICKY.TXT", kTrickySource);
    Export({"-o", "example.jsonl", "messages.txt"});
    Export({"-f", "csv", "-o", "example.csv", "messages.txt"});
    Export({"-s", "TRICKY.INI", "-e", "CP437", "-o", "tricky.jsonl",
            "TRICKY.TXT"});
    Export({"-s", "TRICKY.INI", "-e", "CP437", "-f", "csv", "-o", "tricky.csv",
            "TRICKY.TXT"});
  }

  static void Export(const std::vector<std::string>& args) {
    ProgramOptions options;
    options.program = ExporterPath();
    const RunResult run = RunProgram(args, options);
    ASSERT_EQ(run.exitStatus, 0) << run.stderrBytes;
  }
};

TEST_F(Tools, JqParsesEveryLine) {
  const std::optional<std::string> jq = FindTool("jq");
  if (!jq) {
    GTEST_SKIP() << MissingTool("jq");
  }
  for (const char* file : {"example.jsonl", "tricky.jsonl"}) {
    SCOPED_TRACE(file);
    const std::optional<std::string> lines = RunTool(*jq, {"-c", ".", file});
    ASSERT_TRUE(lines);
    const std::string written = ReadBytes(file).value_or("");
    EXPECT_EQ(std::count(lines->begin(), lines->end(), '\n'),
              std::count(written.begin(), written.end(), '\n'));
  }
  EXPECT_EQ(RunTool(*jq, {"-r", ".fields.Ticket", "example.jsonl"}),
            "HD000417\nHD000418\nHD000419\n");
  EXPECT_EQ(RunTool(*jq, {"-r", ".body[1]", "tricky.jsonl"}),
            kBody2 + "\nnull\n");
}

TEST_F(Tools, SqliteImportsTheCsvAndReadsTheJson) {
  const std::optional<std::string> found = FindTool("sqlite3");
  if (!found) {
    GTEST_SKIP() << MissingTool("sqlite3");
  }
  const std::string& sqlite3 = *found;
  EXPECT_EQ(RunTool(sqlite3, {":memory:", ".import --csv example.csv m",
                              "select Ticket, Owner, line from m order by "
                              "cast(line as integer);"}),
            "HD000417|K.OKAFOR|1\nHD000418|M.LINDQVIST|6\n"
            "HD000419|A.RAO|10\n");
  EXPECT_EQ(RunTool(sqlite3, {":memory:", ".import --csv tricky.csv t",
                              "select Ticket = '" + std::string("T,\"1\"") +
                                  "', body from t where line = 1;"}),
            "1|" + kBody1 + "\n" + kBody2 + "\n");
  // Each JSON line is one value of one column: the unit separator never
  // stands in the JSON unescaped.
  EXPECT_EQ(
      RunTool(sqlite3, {":memory:", "create table lines(j text);",
                        ".separator \"\\037\" \"\\n\"",
                        ".import example.jsonl lines", ".mode list",
                        "select json_extract(j, '$.fields.Ticket') || ' ' || "
                        "json_array_length(j, '$.body') from lines;"}),
      "HD000417 2\nHD000418 1\nHD000419 0\n");
}

TEST_F(Tools, PythonGivesBackEveryValue) {
  const std::optional<std::string> python = FindTool("python3");
  if (!python) {
    GTEST_SKIP() << MissingTool("python3");
  }
  const std::optional<std::string> read = RunTool(
      *python, {(kSourceDir / "export/tools/read_with_python.py").string(),
                "tricky.jsonl", "tricky.csv"});
  ASSERT_TRUE(read);
  // What the script prints, with every non-ASCII character escaped.
  const std::string expected =
      "{\"json\": [{\"file\": \"TRICKY.TXT\", \"line\": 1, \"fields\": "
      "{\"Ticket\": \"T,\\\"1\\\"\", \"Text\": "
      "\"\\u00fc\\u2554\\u2550\\u2557\\u0001,\"}, \"record\": \"T,\\\"1\\\"  "
      "\\u00fc\\u2554\\u2550\\u2557\\u0001,\", \"body\": [\"He said "
      "\\\"hi\\\", then left\", \"two\\n\\rparts\"], \"separator\": \"" +
      kSep +
      "\"}, {\"file\": \"TRICKY.TXT\", \"line\": 5, \"fields\": {\"Ticket\": "
      "\"PLAIN\", \"Text\": \"\"}, \"record\": \"PLAIN\", \"body\": [], "
      "\"separator\": null}], \"csv\": [[\"file\", \"line\", \"Ticket\", "
      "\"Text\", \"body\", \"separator\"], [\"TRICKY.TXT\", \"1\", "
      "\"T,\\\"1\\\"\", \"\\u00fc\\u2554\\u2550\\u2557\\u0001,\", \"He said "
      "\\\"hi\\\", then left\\ntwo\\n\\rparts\", \"" +
      kSep + "\"], [\"TRICKY.TXT\", \"5\", \"PLAIN\", \"\", \"\", \"\"]]}\n";
  EXPECT_EQ(*read, expected);
}

// U+0085, U+2028 and U+2029 are valid in a JSON string as they are, but
// Python's str.splitlines() ends a line at each: the exporter escapes them,
// from UTF-8 (in a field, in the record, in a body line so long that it is
// written in slices, at each slice's edge) and from ISO-8859-1, whose 0x85
// is U+0085.
TEST_F(Tools, PythonSplitsEveryJsonLineWhereItEnds) {
  const std::optional<std::string> python = FindTool("python3");
  if (!python) {
    GTEST_SKIP() << MissingTool("python3");
  }
  const std::string kBreaks = "\xC2\x85|\xE2\x80\xA8|\xE2\x80\xA9";
  std::string longLine;
  while (longLine.size() < 70000) {
    longLine += kBreaks + "x";
  }
  WriteBytes("BREAKS.INI", "Id,1,3,N\r\nText,5,7,N\r\n");
  WriteBytes("BREAKS.TXT",
             "R01 \xE2\x80\xA8"
             "a\xC2\x85 " +
                 kBreaks + "\r\nbody " + kBreaks + "\r\n" + longLine + "\r\n" +
                 kSep + "\r\nR02 plain\r\n");
  WriteBytes("LATIN1.TXT", "R03 \x85\xE9\r\nbody \x85\r\n");
  Export({"-s", "BREAKS.INI", "-o", "breaks.jsonl", "BREAKS.TXT"});
  Export({"-s", "BREAKS.INI", "-e", "ISO-8859-1", "-o", "latin1.jsonl",
          "LATIN1.TXT"});
  const std::optional<std::string> read = RunTool(
      *python,
      {"-c",
       "import json, sys\n"
       "for name in sys.argv[1:]:\n"
       "    lines = open(name, encoding='utf-8').read().splitlines()\n"
       "    objects = [json.loads(line) for line in lines]\n"
       "    print(name, len(lines), ascii([o['fields']['Text'] for o in "
       "objects]), ascii(objects[0]['body'][0]), "
       "len(objects[0]['body'][-1]))\n",
       "breaks.jsonl", "latin1.jsonl"});
  EXPECT_EQ(read,
            "breaks.jsonl 2 ['\\u2028a\\x85', 'plain'] 'body "
            "\\x85|\\u2028|\\u2029' " +
                std::to_string(longLine.size() / 11 * 6) +
                "\nlatin1.jsonl 1 ['\\x85\\xe9'] 'body \\x85' 6\n");
  const std::string written = ReadBytes("breaks.jsonl").value_or("");
  EXPECT_EQ(written.find("\xE2\x80\xA8"), std::string::npos);
  EXPECT_NE(written.find("\"\\u2028a\\u0085\""), std::string::npos);
}

TEST_F(Tools, DuckDbLoadsBothAsItsUsersDo) {
  const std::filesystem::path script =
      kSourceDir / "export/tools/read_with_duckdb.mjs";
  const std::optional<std::string> node = FindTool("node");
  if (!node) {
    GTEST_SKIP() << MissingTool("node");
  }
  if (!std::filesystem::exists(kSourceDir /
                               "export/tools/node_modules/@duckdb/node-api")) {
    GTEST_SKIP() << MissingTool("DuckDB's Node.js package (export/tools)");
  }
  const std::optional<std::string> read =
      RunTool(*node, {script.string(), "example.jsonl", "example.csv"});
  ASSERT_TRUE(read);
  const auto has = [&](const std::string& text) {
    EXPECT_NE(read->find(text), std::string::npos) << text;
  };
  has("\"json\":{\"columns\":[\"file\",\"line\",\"fields\",\"record\","
      "\"body\",\"separator\"]");
  has("\"csv\":{\"columns\":[\"file\",\"line\",\"Ticket\",\"Date\","
      "\"Time\",\"Priority\",\"Owner\",\"Topic\",\"body\",\"separator\"]");
  has("\"fields\":{\"Ticket\":\"HD000417\"");
  has("\"body\":[\"The third-floor printer jams on every duplex job.\","
      "\"  Tried a fresh paper tray: same result.\"]");
  has("\"Ticket\":\"HD000419\"");
  has("\"body\":\"The third-floor printer jams on every duplex job.\\n  "
      "Tried a fresh paper tray: same result.\"");
  has("\"separator\":\"------------------------------------- end of 418\"");
}

// Labels that differ only in the case of their letters, and one that is a
// message column's name, are columns of their own to DuckDB and SQLite, and
// the message's own columns are what their names select. DuckDB tells Ä from
// ä itself, so folding ASCII letters is enough.
TEST_F(Tools, LabelsThatDifferOnlyInCaseAreColumnsOfTheirOwn) {
  WriteBytes("CASE.INI",
             "Ticket,1,2,N\r\nticket,3,2,N\r\nBody,5,2,N\r\n"
             "\"\xC3\x84\",7,1,N\r\n\"\xC3\xA4\",8,1,N\r\n");
  WriteBytes("CASE.TXT", "AABBCCxy\r\nline\r\n");
  Export({"-s", "CASE.INI", "-o", "case.jsonl", "CASE.TXT"});
  Export({"-s", "CASE.INI", "-f", "csv", "-o", "case.csv", "CASE.TXT"});
  const std::optional<std::string> sqlite3 = FindTool("sqlite3");
  if (!sqlite3) {
    GTEST_SKIP() << MissingTool("sqlite3");
  }
  EXPECT_EQ(
      RunTool(*sqlite3, {":memory:", ".import --csv case.csv t",
                         "select body, Body_2, Ticket, ticket_2 from t;"}),
      "line|CC|AA|BB\n");
  const std::optional<std::string> node = FindTool("node");
  if (!node) {
    GTEST_SKIP() << MissingTool("node");
  }
  if (!std::filesystem::exists(kSourceDir /
                               "export/tools/node_modules/@duckdb/node-api")) {
    GTEST_SKIP() << MissingTool("DuckDB's Node.js package (export/tools)");
  }
  const std::optional<std::string> read = RunTool(
      *node, {(kSourceDir / "export/tools/read_with_duckdb.mjs").string(),
              "case.jsonl", "case.csv"});
  ASSERT_TRUE(read);
  EXPECT_NE(
      read->find("\"fields\":{\"Ticket\":\"AA\",\"ticket_2\":\"BB\","
                 "\"Body\":\"CC\",\"\xC3\x84\":\"x\",\"\xC3\xA4\":\"y\"}"),
      std::string::npos)
      << *read;
  EXPECT_NE(read->find("\"columns\":[\"file\",\"line\",\"Ticket\","
                       "\"ticket_2\",\"Body_2\",\"\xC3\x84\",\"\xC3\xA4\","
                       "\"body\",\"separator\"]"),
            std::string::npos)
      << *read;
  EXPECT_NE(read->find("\"body\":\"line\""), std::string::npos) << *read;
}

}  // namespace
}  // namespace tagstamp
