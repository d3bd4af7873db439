// The schema forms, each proven by loading a typed export into the real
// engine with the schema the exporter wrote and comparing the values that
// come back: DuckDB (through its Node.js package), sqlite3's shell, a
// PostgreSQL server started privately in the test's own directory, JSON
// Schema (Debian's python3-jsonschema) over every line, and pandas reading
// the CSV with the dtypes the JSON Schema implies. Spark cannot be installed
// here: its form is held to a stored text. A test whose engine is missing
// skips itself and says so; TAGSTAMP_REQUIRE_TOOLS turns that into a
// failure.
#include "export/schema.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/files.h"
#include "testing/program.h"

namespace tagstamp {
namespace {

const std::filesystem::path kSourceDir = TAGSTAMP_SOURCE_DIR;
const std::string kSep(37, '-');

// Labels an engine's SQL gets wrong unquoted (At, Order), one with both
// quotes, and a text field whose zeros must stay.
const std::string kSettings =
    "Ticket,1,6,N\r\n;@ text\r\nAt,8,8,N\r\n;@ date %Y%m%d\r\n"
    "Amount,17,8,N\r\n;@ decimal(8,2) implied\r\nBig,26,17,N\r\n"
    ";@ decimal(16,1) point\r\nUrgent,44,1,N\r\n;@ boolean Y N\r\n"
    "Count,46,4,N\r\n;@ integer\r\nTime,51,4,N\r\n;@ time %H%M\r\n"
    "it's \"x,56,3,N\r\nOrder,60,2,N\r\n";

// A record of values at the columns of kSettings, blanks between.
std::string Record(const std::vector<std::string>& values) {
  const int kStarts[] = {1, 8, 17, 26, 44, 46, 51, 56, 60};
  std::string record;
  for (std::size_t i = 0; i < values.size(); ++i) {
    record.resize(static_cast<std::size_t>(kStarts[i] - 1), ' ');
    record += values[i];
  }
  return record;
}

// Every kind of value, blanks, and a message whose typed values all fail
// but its text.
const std::string kSource =
    Record({"000417", "20260314", "00043464", "883406386745030.3", "Y", "0042",
            "0915", "abc", "07"}) +
    "\r\nfirst line\r\nsecond, \"quoted\"\r\n" + kSep + "\r\n" +
    Record({"000000", "", "", "-0.5", "n", "-7", "", "", "00"}) + "\r\n" +
    kSep + "\r\n" +
    Record({"000419", "2026021", "0012,50", "1.25", "X", "12x", "2460", "z",
            "1"}) +
    "\r\n";

class Schema : public FreshDirectoryTest {
 protected:
  void SetUp() override {
    FreshDirectoryTest::SetUp();
    WriteBytes("S.INI", kSettings);
    WriteBytes("M.TXT", kSource);
    ASSERT_EQ(Export({"-s", "S.INI", "-o", "export.jsonl", "--problems",
                      "problems.jsonl", "M.TXT"}),
              1);
    ASSERT_EQ(Export({"-s", "S.INI", "-f", "csv", "-o", "export.csv", "M.TXT"}),
              1);
  }

  static int Export(const std::vector<std::string>& args) {
    ProgramOptions options;
    options.program = ExporterPath();
    return RunProgram(args, options).exitStatus;
  }

  // The schema for `engine`, written to `file`.
  static void SchemaFile(const std::string& engine, const std::string& file,
                         std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"-s", "S.INI", "--schema=" + engine, "-o",
                                     file};
    args.insert(args.end(), more.begin(), more.end());
    ProgramOptions options;
    options.program = ExporterPath();
    const RunResult run = RunProgram(args, options);
    ASSERT_EQ(run.exitStatus, 0) << run.stderrBytes;
  }

  static std::optional<std::string> Run(const std::string& program,
                                        const std::vector<std::string>& args) {
    ProgramOptions options;
    options.program = program;
    const RunResult run = RunProgram(args, options);
    EXPECT_EQ(run.exitStatus, 0) << program << ": " << run.stderrBytes;
    if (run.exitStatus != 0) {
      return std::nullopt;
    }
    return run.stdoutBytes;
  }
};

// What every engine gives back for the three messages, one line each:
// ticket | date | amount | big | urgent | count | time | quoted | order,
// then the two sums. Nulls are NULL.
const std::string kRows =
    "000417|2026-03-14|434.64|883406386745030.3|true|42|09:15:00|abc|07\n"
    "000000|NULL|NULL|-0.5|false|-7|NULL||00\n"
    "000419|NULL|NULL|NULL|NULL|NULL|NULL|z|1\n"
    "sums|434.64|883406386745029.8\n";

TEST_F(Schema, DuckDbLoadsTheJsonLinesAndTheCsvTyped) {
  const std::optional<std::string> node = FindTool("node");
  if (!node) {
    GTEST_SKIP() << MissingTool("node");
  }
  if (!std::filesystem::exists(kSourceDir /
                               "export/tools/node_modules/@duckdb/node-api")) {
    GTEST_SKIP() << MissingTool("DuckDB's Node.js package (export/tools)");
  }
  SchemaFile("duckdb", "json.sql");
  SchemaFile("duckdb", "csv.sql", {"-f", "csv"});
  const std::string script =
      (kSourceDir / "export/tools/load_with_duckdb.mjs").string();
  for (const char* schema : {"json.sql", "csv.sql"}) {
    SCOPED_TRACE(schema);
    EXPECT_EQ(Run(*node, {script, schema}),
              kRows +
                  "types|VARCHAR|DATE|DECIMAL(8,2)|DECIMAL(16,1)|BOOLEAN|"
                  "BIGINT|TIME|VARCHAR|VARCHAR\n"
                  "parquet|434.64|883406386745029.8\n");
  }
}

TEST_F(Schema, SqliteLoadsTheJsonLinesWithNullsIntegersAndExactDecimals) {
  const std::optional<std::string> sqlite3 = FindTool("sqlite3");
  if (!sqlite3) {
    GTEST_SKIP() << MissingTool("sqlite3");
  }
  SchemaFile("sqlite", "load.sql");
  ASSERT_TRUE(Run(*sqlite3, {"t.db", ".read load.sql"}));
  EXPECT_EQ(
      Run(*sqlite3,
          {"t.db", ".nullvalue NULL",
           "select \"Ticket\", \"At\", \"Amount\", \"Big\", case \"Urgent\" "
           "when 1 then 'true' when 0 then 'false' end, \"Count\", \"Time\", "
           "\"it's \"\"x\", \"Order\" from messages order by line;",
           "select 'sums', decimal_sum(\"Amount\"), decimal_sum(\"Big\") from "
           "messages;",
           "select 'types', typeof(\"Count\"), typeof(\"Urgent\"), "
           "typeof(\"Amount\"), typeof(\"Ticket\") from messages where line = "
           "1;",
           "select 'body', body from messages where line = 1;"}),
      "000417|2026-03-14|434.64|883406386745030.3|true|42|09:15:00|abc|07\n"
      "000000|NULL|NULL|-0.5|false|-7|NULL||00\n"
      "000419|NULL|NULL|NULL|NULL|NULL|NULL|z|1\n"
      "sums|434.64|883406386745029.8\n"
      "types|integer|integer|text|text\n"
      "body|first line\nsecond, \"quoted\"\n");
}

// Where PostgreSQL's programs are: on PATH, or where Debian puts them.
std::optional<std::filesystem::path> PostgresBin() {
  if (const std::optional<std::string> pgCtl = FindTool("pg_ctl")) {
    return std::filesystem::path(*pgCtl).parent_path();
  }
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
    if (std::filesystem::exists(entry.path() / "bin/pg_ctl")) {
      return entry.path() / "bin";
    }
  }
  return std::nullopt;
}

// A PostgreSQL server of the test's own, in its directory: made by initdb,
// started by pg_ctl with no TCP address and its Unix socket there, run as
// the postgres user (the server refuses root), and stopped at the end
// through the pid in its pid file.
class PrivatePostgres {
 public:
  PrivatePostgres(const std::filesystem::path& bin, std::string asUser)
      : dir(std::filesystem::current_path() / "pg"),
        runuser(std::move(asUser)) {
    std::filesystem::create_directory(dir);
    // The postgres user must reach its directory through the test's.
    ::chmod(std::filesystem::current_path().c_str(), 0755);
    started = AsPostgres({(bin / "initdb").string(), "-D", Data(), "-A",
                          "trust", "-U", "postgres", "--no-sync"}) &&
              AsPostgres({(bin / "pg_ctl").string(), "-D", Data(), "-l",
                          (dir / "log").string(), "-w", "-o",
                          "-c listen_addresses='' -k " + dir.string() +
                              " -c fsync=off",
                          "start"});
  }
  ~PrivatePostgres() {
    const std::optional<std::string> pidFile =
        ReadBytes(dir / "data/postmaster.pid");
    if (!pidFile) {
      return;
    }
    const pid_t pid = std::stoi(pidFile->substr(0, pidFile->find('\n')));
    // SIGINT is the fast shutdown; the pid file goes when it is done.
    ::kill(pid, SIGINT);
    for (int i = 0;
         i < 300 && std::filesystem::exists(dir / "data/postmaster.pid"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  bool Started() const { return started; }
  std::string Socket() const { return dir.string(); }

 private:
  std::string Data() const { return (dir / "data").string(); }
  bool AsPostgres(std::vector<std::string> args) {
    // Its directory, where the socket is, is the server's alone: with trust
    // authentication, no other user of the machine may reach the socket
    // (the test, as root, reaches it all the same).
    ::chown(dir.c_str(), OwnerOfPostgres(), static_cast<gid_t>(-1));
    ::chmod(dir.c_str(), 0700);
    args.insert(args.begin(), {"-u", "postgres", "--"});
    ProgramOptions options;
    options.program = runuser;
    const RunResult run = RunProgram(args, options);
    EXPECT_EQ(run.exitStatus, 0) << args[3] << ": " << run.stderrBytes
                                 << ReadBytes(dir / "log").value_or("");
    return run.exitStatus == 0;
  }
  static uid_t OwnerOfPostgres() {
    struct stat status = {};
    // The Debian package's user owns its run directory.
    if (::stat("/var/run/postgresql", &status) == 0) {
      return status.st_uid;
    }
    return static_cast<uid_t>(-1);
  }

  std::filesystem::path dir;
  std::string runuser;
  bool started = false;
};

TEST_F(Schema, PostgresLoadsTheCsvTypedOnARealServer) {
  const std::optional<std::filesystem::path> bin = PostgresBin();
  const std::optional<std::string> psql = FindTool("psql");
  const std::optional<std::string> runuser = FindTool("runuser");
  if (!bin || !psql || !runuser) {
    GTEST_SKIP() << MissingTool("PostgreSQL (initdb, pg_ctl, psql, runuser)");
  }
  SchemaFile("postgres", "load.sql");
  PrivatePostgres server(*bin, *runuser);
  ASSERT_TRUE(server.Started());
  const std::vector<std::string> connect = {
      "-h", server.Socket(),  "-U", "postgres", "-d", "postgres", "-X", "-q",
      "-v", "ON_ERROR_STOP=1"};
  std::vector<std::string> load = connect;
  load.insert(load.end(), {"-f", "load.sql"});
  ASSERT_TRUE(Run(*psql, load));
  std::vector<std::string> query = connect;
  query.insert(
      query.end(),
      {"-A", "-t", "-P", "null=NULL", "-c",
       "select \"Ticket\", \"At\", \"Amount\", \"Big\", \"Urgent\", "
       "\"Count\", \"Time\", \"it's \"\"x\", \"Order\" from messages order by "
       "line",
       "-c", "select 'sums', sum(\"Amount\"), sum(\"Big\") from messages", "-c",
       "select 'types', pg_typeof(\"At\"), pg_typeof(\"Amount\"), "
       "pg_typeof(\"Urgent\"), pg_typeof(\"Time\"), \"it's \"\"x\" = '' from "
       "messages where line = 5"});
  EXPECT_EQ(Run(*psql, query),
            "000417|2026-03-14|434.64|883406386745030.3|t|42|09:15:00|abc|07\n"
            "000000|NULL|NULL|-0.5|f|-7|NULL||00\n"
            "000419|NULL|NULL|NULL|NULL|NULL|NULL|z|1\n"
            "sums|434.64|883406386745029.8\n"
            "types|date|numeric|boolean|time without time zone|t\n");
}

// Whether `python` is there and imports `modules`.
bool PythonHas(const std::string& python, const std::string& modules) {
  if (!std::filesystem::exists(python)) {
    return false;
  }
  ProgramOptions options;
  options.program = python;
  return RunProgram({"-c", "import " + modules}, options).exitStatus == 0;
}

TEST_F(Schema, EveryExportedLineValidatesAgainstTheJsonSchema) {
  const std::string python = "/usr/bin/python3";
  if (!PythonHas(python, "jsonschema")) {
    GTEST_SKIP() << MissingTool("Debian's python3-jsonschema");
  }
  SchemaFile("jsonschema", "schema.json");
  const std::string script =
      (kSourceDir / "export/tools/read_with_jsonschema.py").string();
  EXPECT_EQ(Run(python, {script, "schema.json", "export.jsonl"}),
            "3 lines valid\n");
  // A value that the schema refuses: a decimal with a digit too many.
  const std::string written = ReadBytes("export.jsonl").value_or("");
  std::string spoiled = written;
  spoiled.replace(spoiled.find("\"434.64\""), 8, "\"1434640.00\"");
  WriteBytes("spoiled.jsonl", spoiled);
  ProgramOptions options;
  options.program = python;
  EXPECT_EQ(
      RunProgram({script, "schema.json", "spoiled.jsonl"}, options).exitStatus,
      1);
}

TEST_F(Schema, PandasReadsTheCsvWithTheJsonSchemasTypesAndKeepsTheZeros) {
  const std::string python = "/usr/bin/python3";
  if (!PythonHas(python, "jsonschema, pandas")) {
    GTEST_SKIP() << MissingTool("Debian's python3-pandas");
  }
  SchemaFile("jsonschema", "schema.json");
  EXPECT_EQ(
      Run(python, {(kSourceDir / "export/tools/read_with_pandas.py").string(),
                   "schema.json", "export.csv"}),
      "Ticket object ['000417', '000000', '000419']\n"
      "At datetime64[ns] ['2026-03-14', 'NaT', 'NaT']\n"
      "Amount object ['434.64', None, None]\n"
      "Big object ['883406386745030.3', '-0.5', None]\n"
      "Urgent boolean [True, False, <NA>]\n"
      "Count Int64 [42, -7, <NA>]\n"
      "Time object ['09:15:00', None, None]\n"
      "it's \"x object ['abc', '', 'z']\n"
      "Order object ['07', '00', '1']\n"
      "sum Amount 434.64, Big 883406386745029.8\n");
}

// Spark cannot be installed on this machine: its DDL string is held to the
// text here, which a Spark session takes as
// spark.read.schema(DDL).json("export.jsonl").
TEST_F(Schema, SparkGetsItsDdlString) {
  SchemaFile("spark", "spark.ddl");
  EXPECT_EQ(ReadBytes("spark.ddl"),
            "`file` STRING, `line` BIGINT, `fields` STRUCT<`Ticket`: STRING, "
            "`At`: DATE, `Amount`: DECIMAL(8,2), `Big`: DECIMAL(16,1), "
            "`Urgent`: BOOLEAN, `Count`: BIGINT, `Time`: STRING, `it's \"x`: "
            "STRING, `Order`: STRING>, `record` STRING, `body` ARRAY<STRING>, "
            "`separator` STRING\n");
}

TEST_F(Schema, FrictionlessDescribesTheCsvsColumnsAndWhereEachFieldLies) {
  SchemaFile("frictionless", "table.json", {"--table=tickets"});
  EXPECT_EQ(
      ReadBytes("table.json"),
      "{\n  \"name\": \"tickets\",\n  \"fields\": [\n"
      "    {\"name\": \"file\", \"type\": \"string\", \"constraints\": "
      "{\"required\": true}},\n"
      "    {\"name\": \"line\", \"type\": \"integer\", \"constraints\": "
      "{\"required\": true}},\n"
      "    {\"name\": \"Ticket\", \"type\": \"string\", \"start\": 1, "
      "\"length\": 6},\n"
      "    {\"name\": \"At\", \"type\": \"date\", \"start\": 8, \"length\": "
      "8},\n"
      "    {\"name\": \"Amount\", \"type\": \"number\", \"start\": 17, "
      "\"length\": 8},\n"
      "    {\"name\": \"Big\", \"type\": \"number\", \"start\": 26, "
      "\"length\": "
      "17},\n"
      "    {\"name\": \"Urgent\", \"type\": \"boolean\", \"trueValues\": "
      "[\"true\"], \"falseValues\": [\"false\"], \"start\": 44, \"length\": "
      "1},\n"
      "    {\"name\": \"Count\", \"type\": \"integer\", \"start\": 46, "
      "\"length\": 4},\n"
      "    {\"name\": \"Time\", \"type\": \"time\", \"start\": 51, \"length\": "
      "4},\n"
      "    {\"name\": \"it's \\\"x\", \"type\": \"string\", \"start\": 56, "
      "\"length\": 3},\n"
      "    {\"name\": \"Order\", \"type\": \"string\", \"start\": 60, "
      "\"length\": 2},\n"
      "    {\"name\": \"body\", \"type\": \"string\", \"constraints\": "
      "{\"required\": true}},\n"
      "    {\"name\": \"separator\", \"type\": \"string\"}\n"
      "  ],\n  \"missingValues\": [\"\"]\n}\n");
}

// The bad values are absent from the tables and present in the problems
// file, one line each, keyed to the source.
TEST_F(Schema, TheValuesThatDidNotFitAreInTheProblemsFile) {
  const std::string problems = ReadBytes("problems.jsonl").value_or("");
  EXPECT_EQ(std::count(problems.begin(), problems.end(), '\n'), 6);
  for (const char* value : {"\"2026021\"", "\"0012,50\"", "\"1.25\"", "\"X\"",
                            "\"12x\"", "\"2460\""}) {
    EXPECT_NE(problems.find(std::string("\"value\":") + value),
              std::string::npos)
        << value;
  }
}

TEST_F(Schema, UsageAndNamesAnEngineCannotTake) {
  ProgramOptions options;
  options.program = ExporterPath();
  const std::string kTry = "Try 'tagstamp-export --help'.\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int status;
  };
  const Case kCases[] = {
      {{"--schema=oracle"},
       "tagstamp-export: unknown engine 'oracle' (duckdb, sqlite, postgres, "
       "spark, jsonschema or frictionless)\n" +
           kTry,
       2},
      {{"--schema=sqlite", "-f", "csv"},
       "tagstamp-export: this engine's schema loads the JSON Lines export, "
       "which it types; drop -f\n" +
           kTry,
       2},
      {{"--schema=postgres", "a", "b"},
       "tagstamp-export: --schema reads no source; name at most one DATA, the "
       "export's file\n" +
           kTry,
       2},
      {{"--table=t", "M.TXT"},
       "tagstamp-export: --table names what --schema makes; give it\n" + kTry,
       2},
      {{"--schema=postgres", "--table=" + std::string(64, 't')},
       "tagstamp-export: " + std::string(64, 't') +
           ": is longer than the 63 bytes of a PostgreSQL name, which would "
           "cut it short\n",
       2},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args = {"-s", "S.INI"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = RunProgram(args, options);
    EXPECT_EQ(run.stderrBytes, c.err);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.stdoutBytes, "");
  }
}

}  // namespace
}  // namespace tagstamp
