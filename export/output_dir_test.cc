// --output-dir end to end: one output a source through the safe output, a
// failure that costs only its own source, the names, manifest.json and
// SHA256SUMS, and what is left in the directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/version.h"
#include "companion/sha256.h"
#include "testing/files.h"
#include "testing/program.h"

namespace tagstamp {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// The line that ends a message. A message that the file ends without one has a null separator in
// JSON and an empty field in CSV.
const std::string kSep(37, '-');
// Id is 4 bytes from column 1 and Who 6 from column 6, so "R001 ALICE " gives "R001" and "ALICE ",
// which is exported without its trailing space.
const std::string kSettings = "Id,1,4,N\r\nWho,6,6,Y\r\n";
const std::string kSource =
    "R001 ALICE \r\nhello  \r\n" + kSep + "\r\n\r\nR002 BOB\r\n";
const std::string kNotUtf8 = "R003 CAROL\r\n" + kSep + "\r\nR004 D\x81VE\r\n";

// The JSONL expected for kSource under the name `file`. The name goes in as it is, so a caller
// whose name needs JSON escapes passes it escaped.
std::string Json(const std::string& file) {
  return "{\"file\":\"" + file +
         "\",\"line\":1,\"fields\":{\"Id\":\"R001\",\"Who\":\"ALICE\"},"
         "\"record\":\"R001 ALICE \",\"body\":[\"hello\"],\"separator\":\"" +
         kSep +
         "\"}\n"
         "{\"file\":\"" +
         file +
         "\",\"line\":5,\"fields\":{\"Id\":\"R002\",\"Who\":\"BOB\"},"
         "\"record\":\"R002 BOB\",\"body\":[],\"separator\":null}\n";
}

class OutputDir : public FreshDirectoryTest {
 protected:
  void SetUp() override {
    FreshDirectoryTest::SetUp();
    WriteBytes("S.INI", kSettings);
    WriteBytes("M.TXT", kSource);
  }
  // Runs the exporter with the S.INI settings put before `args`. Empty `stdinBytes` leaves
  // standard input at the default of ProgramOptions, so this cannot stand for an input that is
  // given but empty.
  static RunResult Export(const std::vector<std::string>& args,
                          const std::string& stdinBytes = "") {
    ProgramOptions options;
    options.program = ExporterPath();
    if (!stdinBytes.empty()) {
      options.in = Stdin::kBytes;
      options.stdinBytes = stdinBytes;
    }
    std::vector<std::string> all = {"-s", "S.INI"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(all, options);
  }
  static Files Outputs(const std::string& directory) {
    return AllFiles(directory);
  }
};

// The manifest's whole text, for one source: its keys, their order and
// their layout, and no time.
TEST_F(OutputDir, TheManifestOfOneSource) {
  const RunResult run = Export({"--output-dir=OUT", "M.TXT"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.stderrBytes, "");
  const std::string output = Json("M.TXT");
  // Compared as text and not parsed, so a change of key order, indent or last newline fails. The
  // layout's hash is that of the settings with LF line ends, though S.INI was written with CRLF;
  // the source's size and hash are those of its raw bytes.
  const std::string expected =
      "{\n"
      "  \"manifest\": 1,\n"
      "  \"program\": \"tagstamp-export\",\n"
      "  \"version\": \"" +
      std::string(kVersion) +
      "\",\n"
      "  \"format\": \"jsonl\",\n"
      "  \"codePages\": [\n"
      "    \"UTF-8\"\n"
      "  ],\n"
      "  \"newline\": \"crlf\",\n"
      "  \"keepBlanks\": false,\n"
      "  \"layout\": {\n"
      "    \"sha256\": \"" +
      Sha256Hex("Id,1,4,N\nWho,6,6,Y\n") +
      "\",\n"
      "    \"fields\": [\n"
      "      {\n"
      "        \"label\": \"Id\",\n"
      "        \"name\": \"Id\",\n"
      "        \"start\": 1,\n"
      "        \"length\": 4,\n"
      "        \"newLine\": false,\n"
      "        \"type\": \"text\"\n"
      "      },\n"
      "      {\n"
      "        \"label\": \"Who\",\n"
      "        \"name\": \"Who\",\n"
      "        \"start\": 6,\n"
      "        \"length\": 6,\n"
      "        \"newLine\": true,\n"
      "        \"type\": \"text\"\n"
      "      }\n"
      "    ]\n"
      "  },\n"
      "  \"sources\": [\n"
      "    {\n"
      "      \"name\": \"M.TXT\",\n"
      "      \"size\": " +
      std::to_string(kSource.size()) +
      ",\n"
      "      \"sha256\": \"" +
      Sha256Hex(kSource) +
      "\",\n"
      "      \"exported\": true,\n"
      "      \"failure\": null,\n"
      "      \"outputs\": [\n"
      "        {\n"
      "          \"kind\": \"messages\",\n"
      "          \"name\": \"M.TXT.jsonl\",\n"
      "          \"size\": " +
      std::to_string(output.size()) +
      ",\n"
      "          \"sha256\": \"" +
      Sha256Hex(output) +
      "\"\n"
      "        }\n"
      "      ],\n"
      "      \"messages\": 2,\n"
      "      \"problems\": 0,\n"
      "      \"firstLine\": 1,\n"
      "      \"lastLine\": 5\n"
      "    }\n"
      "  ]\n"
      "}\n";
  // The whole directory is compared, so a leftover temporary file would fail this. SHA256SUMS
  // lists the output but not the manifest.
  EXPECT_EQ(Outputs("OUT"),
            (Files{{"M.TXT.jsonl", output},
                   {"manifest.json", expected},
                   {"SHA256SUMS", Sha256Hex(output) + "  M.TXT.jsonl\n"}}));
}

// A source that cannot be read, or stops at a byte that is no text, costs
// its own output only; the others are written, and the manifest says which
// is which. A second run over the same sources writes the same bytes.
TEST_F(OutputDir, AFailureCostsOnlyItsOwnSource) {
  WriteBytes("BAD.TXT", kNotUtf8);
  fs::create_directories("x");
  fs::create_directories("OUT");
  WriteBytes("x/M.TXT", kSource);
  // An earlier file under the very name BAD.TXT's output would have: the failed export must
  // neither replace nor remove it.
  WriteBytes("OUT/BAD.TXT.jsonl", "from before");
  // The order decides the names: x/M.TXT comes after M.TXT, so it is the one that gets ~2. The
  // slash after OUT must not be doubled in the paths of messages.
  const std::vector<std::string> args = {
      "--output-dir=OUT/", "M.TXT", "BAD.TXT", "NONE.TXT", "x/M.TXT", "-"};
  const RunResult run = Export(args, kSource);
  EXPECT_EQ(run.exitStatus, 1);
  const std::string kBadByte =
      "BAD.TXT:3: byte 0x81 at column 7 is not UTF-8; name the code page "
      "with --encoding, for example --encoding=CP437";
  // Messages follow the order of the sources, and the warning on the directory comes last. It
  // counts just the old BAD.TXT.jsonl: what this run wrote, manifest.json and SHA256SUMS included,
  // is not counted.
  EXPECT_EQ(run.stderrBytes,
            "tagstamp-export: " + kBadByte +
                "\n"
                "tagstamp-export: OUT/BAD.TXT.jsonl: not written, as its "
                "source was not exported\n"
                "tagstamp-export: NONE.TXT: No such file or directory\n"
                "tagstamp-export: OUT/NONE.TXT.jsonl: not written, as its "
                "source was not exported\n"
                "tagstamp-export: OUT/: warning: 1 entry that this run did "
                "not write is left as it is, and the manifest does not name "
                "it: BAD.TXT.jsonl\n");
  const Files written = Outputs("OUT");
  EXPECT_EQ(written.at("M.TXT.jsonl"), Json("M.TXT"));
  EXPECT_EQ(written.at("M.TXT~2.jsonl"), Json("x/M.TXT"));
  EXPECT_EQ(written.at("stdin.jsonl"), Json("-"));
  EXPECT_EQ(written.at("BAD.TXT.jsonl"), "from before");
  EXPECT_EQ(written.count("NONE.TXT.jsonl"), 0u);
  const nlohmann::json manifest =
      nlohmann::json::parse(written.at("manifest.json"));
  const nlohmann::json& sources = manifest["sources"];
  ASSERT_EQ(sources.size(), 5u);
  const std::pair<const char*, bool> kExported[] = {
      {"M.TXT", true},   {"BAD.TXT", false}, {"NONE.TXT", false},
      {"x/M.TXT", true}, {"-", true},
  };
  for (std::size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(kExported[i].first);
    EXPECT_EQ(sources[i]["name"], kExported[i].first);
    EXPECT_EQ(sources[i]["exported"], kExported[i].second);
    EXPECT_EQ(sources[i]["outputs"].size(), kExported[i].second ? 1u : 0u);
    if (kExported[i].second) {
      EXPECT_EQ(sources[i]["sha256"], Sha256Hex(kSource));
      EXPECT_EQ(sources[i]["messages"], 2);
    } else {
      EXPECT_TRUE(sources[i]["sha256"].is_null());
    }
  }
  EXPECT_EQ(sources[1]["failure"], kBadByte);
  EXPECT_EQ(sources[2]["failure"], "NONE.TXT: No such file or directory");
  EXPECT_EQ(written.at("SHA256SUMS"),
            Sha256Hex(Json("M.TXT")) + "  M.TXT.jsonl\n" +
                Sha256Hex(Json("x/M.TXT")) + "  M.TXT~2.jsonl\n" +
                Sha256Hex(Json("-")) + "  stdin.jsonl\n");

  const RunResult again = Export(args, kSource);
  EXPECT_EQ(again.exitStatus, 1);
  // OUT already held the first run's files, yet the names stay the same: ~2 comes from clashes
  // among the sources, not with files in the directory. The manifest is compared too, so a time in
  // it would fail this.
  EXPECT_EQ(Outputs("OUT"), written);
}

TEST_F(OutputDir, CsvOutputsEachHaveTheirHeader) {
  WriteBytes("N.TXT", "R009 ZED\r\n");
  const RunResult run =
      Export({"-f", "csv", "--output-dir", "OUT", "M.TXT", "N.TXT"});
  EXPECT_EQ(run.exitStatus, 0);
  const std::string kHeader = "file,line,Id,Who,body,separator\r\n";
  const Files written = Outputs("OUT");
  EXPECT_EQ(written.at("M.TXT.csv"), kHeader + "M.TXT,1,R001,ALICE,hello," +
                                         kSep + "\r\nM.TXT,5,R002,BOB,,\r\n");
  EXPECT_EQ(written.at("N.TXT.csv"), kHeader + "N.TXT,1,R009,ZED,,\r\n");
}

// With --body=lines each source's body lines are a table of their own, so
// that no field of either holds a raw line end but one that the source put
// inside a line, which is quoted and said.
TEST_F(OutputDir, BodyLinesBesideTheMessages) {
  WriteBytes("a.txt", "R001 ALICE\r\nsaid \"hi\", then\r\nmixed\nend  \r\n" +
                          kSep + "\r\nR002 BOB\r\n");
  // The name is picked to clash: a.txt has already taken a.txt.body.csv for its body table, the
  // name this source's messages would get. Both of its files therefore move to the stem
  // a.txt.body~2.
  WriteBytes("a.txt.body", "R003 CAROL\r\nplain\r\n");
  const RunResult run = Export(
      {"-f", "csv", "--body=lines", "--output-dir=OUT", "a.txt", "a.txt.body"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(
      run.stderrBytes,
      "tagstamp-export: a.txt:3: warning: an LF inside the line (the file "
      "mixes line ends); tagstamp reads it as part of the line (1 LF inside "
      "lines in all); convert it with 'unix2dos a.txt' (Debian's dos2unix "
      "package) or \"sed -i 's/\\r*$/\\r/' a.txt\"\n"
      "tagstamp-export: OUT/a.txt.body.csv: warning: 1 body line holds an LF "
      "or a CR (the source mixes line ends), written quoted, as CSV allows; "
      "Trino, Athena and Hive end a row at every line end\n");
  const Files written = Outputs("OUT");
  EXPECT_EQ(written.at("a.txt.csv"),
            "file,line,Id,Who,separator\r\n"
            "a.txt,1,R001,ALICE," +
                kSep +
                "\r\n"
                "a.txt,5,R002,BOB,\r\n");
  // Quotes and a comma force quoting, with each inner quote doubled; so does the LF, which stays
  // raw inside the quotes. R002 has no body lines and so no row.
  EXPECT_EQ(written.at("a.txt.body.csv"),
            "file,line,body_line,text\r\n"
            "a.txt,1,2,\"said \"\"hi\"\", then\"\r\n"
            "a.txt,1,3,\"mixed\nend\"\r\n");
  EXPECT_EQ(written.at("a.txt.body~2.csv"),
            "file,line,Id,Who,separator\r\na.txt.body,1,R003,CAROL,\r\n");
  EXPECT_EQ(written.at("a.txt.body~2.body.csv"),
            "file,line,body_line,text\r\na.txt.body,1,2,plain\r\n");
  const nlohmann::json manifest =
      nlohmann::json::parse(written.at("manifest.json"));
  EXPECT_EQ(manifest["sources"][0]["outputs"][1]["kind"], "body");
  EXPECT_EQ(manifest["sources"][0]["outputs"][1]["name"], "a.txt.body.csv");
  EXPECT_EQ(written.at("SHA256SUMS"),
            Sha256Hex(written.at("a.txt.csv")) + "  a.txt.csv\n" +
                Sha256Hex(written.at("a.txt.body.csv")) + "  a.txt.body.csv\n" +
                Sha256Hex(written.at("a.txt.body~2.csv")) +
                "  a.txt.body~2.csv\n" +
                Sha256Hex(written.at("a.txt.body~2.body.csv")) +
                "  a.txt.body~2.body.csv\n");

  const std::string kTry = "Try 'tagstamp-export --help'.\n";
  const std::pair<std::vector<std::string>, std::string> kRefused[] = {
      {{"--body=lines", "--output-dir=OUT", "a.txt"},
       "--body=lines writes a CSV table of body lines; give -f csv"},
      {{"-f", "csv", "--body=lines", "a.txt"},
       "--body=lines writes a table beside each output; give --output-dir"},
      {{"-f", "csv", "--body=rows", "a.txt"},
       "unknown body form 'rows' (field or lines)"},
  };
  for (const auto& [args, why] : kRefused) {
    SCOPED_TRACE(why);
    const RunResult refused = Export(args);
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(refused.stderrBytes, "tagstamp-export: " + why + "\n" + kTry);
  }
}

// With --problems, each source's values that do not fit their types go to
// a file beside its output, empty when all fit, in the manifest and
// SHA256SUMS with it; they withhold no output, but make the status 1.
TEST_F(OutputDir, ProblemsBesideEachOutput) {
  // The line after Id gives it the type integer, so 00x2 in A.TXT does not fit: the value starts
  // at column 1, and `at` is 3, the place of the x.
  WriteBytes("T.INI", "Id,1,4,N\r\n;@ integer\r\n");
  WriteBytes("A.TXT", "0001 A\r\n" + kSep + "\r\n00x2 B\r\n");
  WriteBytes("B.TXT", "0003 C\r\n");
  ProgramOptions options;
  options.program = ExporterPath();
  const RunResult run =
      RunProgram({"-s", "T.INI", "--output-dir=OUT",
                  "--problems=problems.jsonl", "A.TXT", "B.TXT"},
                 options);
  EXPECT_EQ(run.exitStatus, 1);
  const Files written = Outputs("OUT");
  EXPECT_EQ(written.at("A.TXT.problems.jsonl"),
            "{\"file\":\"A.TXT\",\"line\":3,\"column\":1,\"at\":3,\"field\":"
            "\"Id\",\"type\":\"integer\",\"value\":\"00x2\",\"problem\":\"a "
            "byte that is not a digit\"}\n");
  EXPECT_EQ(written.at("B.TXT.problems.jsonl"), "");
  EXPECT_EQ(written.count("A.TXT.jsonl"), 1u);
  const nlohmann::json manifest =
      nlohmann::json::parse(written.at("manifest.json"));
  EXPECT_EQ(manifest["sources"][0]["problems"], 1);
  EXPECT_EQ(manifest["sources"][0]["exported"], true);
  EXPECT_EQ(manifest["sources"][0]["outputs"][1]["kind"], "problems");
  EXPECT_NE(
      written.at("SHA256SUMS").find(Sha256Hex("") + "  B.TXT.problems.jsonl\n"),
      std::string::npos);
  const RunResult path = RunProgram(
      {"-s", "T.INI", "--output-dir=OUT", "--problems=x/p.jsonl", "A.TXT"},
      options);
  EXPECT_EQ(path.exitStatus, 2);
  EXPECT_EQ(path.stderrBytes,
            "tagstamp-export: with --output-dir, --problems names the end of "
            "each source's problems file beside its output (problems.jsonl "
            "gives NAME.problems.jsonl), not a path\nTry 'tagstamp-export "
            "--help'.\n");
}

// Names that hold a backslash, an LF or a CR are escaped in SHA256SUMS as
// sha256sum escapes them, and `sha256sum -c` checks every output.
TEST_F(OutputDir, Sha256sumChecksEveryOutput) {
  const std::optional<std::string> tool = FindTool("sha256sum");
  if (!tool) {
    GTEST_SKIP() << MissingTool("sha256sum");
  }
  const std::vector<std::string> kNames = {"plain.txt", "back\\slash",
                                           "line\nfeed", "carriage\rreturn"};
  for (const std::string& name : kNames) {
    WriteBytes(name, kSource);
  }
  std::vector<std::string> args = {"--output-dir=OUT"};
  args.insert(args.end(), kNames.begin(), kNames.end());
  const RunResult run = Export(args);
  EXPECT_EQ(run.exitStatus, 0) << run.stderrBytes;
  const std::string sums = ReadBytes("OUT/SHA256SUMS").value_or("");
  // A backslash before the hash marks a line whose name is escaped. The one in the name is doubled
  // both in JSON and in SHA256SUMS, so the same spelling serves as the argument of Json and as the
  // listed name.
  EXPECT_NE(sums.find("\\" + Sha256Hex(Json("back\\\\slash")) +
                      "  back\\\\slash.jsonl\n"),
            std::string::npos)
      << sums;
  // The names in SHA256SUMS are relative to OUT, so the check has to run from there.
  ASSERT_EQ(::chdir("OUT"), 0);
  ProgramOptions options;
  options.program = *tool;
  const RunResult check = RunProgram({"-c", "--strict", "SHA256SUMS"}, options);
  EXPECT_EQ(check.exitStatus, 0) << check.stdoutBytes << check.stderrBytes;
  EXPECT_EQ(
      std::count(check.stdoutBytes.begin(), check.stdoutBytes.end(), '\n'), 4);
  // The checks since the first chdir are EXPECTs, which do not leave the test, so the way back is
  // taken even when one fails.
  ASSERT_EQ(::chdir(".."), 0);
}

TEST_F(OutputDir, TheDirectoryAndTheNamesInIt) {
  WriteBytes("FILE", "");
  fs::create_directories("HAS");
  WriteBytes("HAS/M.TXT.jsonl", "x");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
    int status;
    // Made by the run, with what it holds.
    std::vector<std::string> outputs;
  };
  // In the fourth case M.TXT's output would be HAS/M.TXT.jsonl, which is also the second source,
  // so writing it would destroy an input.
  const Case kCases[] = {
      {"a directory that is not there is made",
       {"--output-dir=NEW", "M.TXT"},
       "",
       0,
       {"NEW/M.TXT.jsonl", "NEW/SHA256SUMS", "NEW/manifest.json"}},
      {"but not its parent",
       {"--output-dir=NO/NEW", "M.TXT"},
       "tagstamp-export: NO/NEW: No such file or directory\n",
       2,
       {}},
      {"a file is no directory",
       {"--output-dir=FILE", "M.TXT"},
       "tagstamp-export: FILE: Not a directory\n",
       2,
       {}},
      {"an output that is a source is refused before anything is read",
       {"--output-dir=HAS", "M.TXT", "HAS/M.TXT.jsonl"},
       "tagstamp-export: HAS/M.TXT.jsonl: is the source HAS/M.TXT.jsonl, "
       "which this run reads; name another output directory\n",
       2,
       {}},
      {"and with -o",
       {"--output-dir=NEW", "-o", "X", "M.TXT"},
       "tagstamp-export: --output and --output-dir name two places for the "
       "output; give one\nTry 'tagstamp-export --help'.\n",
       2,
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("NEW");
    const Files before = AllFiles(".");
    const RunResult run = Export(c.args);
    EXPECT_EQ(run.stderrBytes, c.err);
    EXPECT_EQ(run.exitStatus, c.status);
    Files after = AllFiles(".");
    for (const std::string& output : c.outputs) {
      // erase gives 1 when the file was there. With the expected files taken out, what remains
      // must equal the state before the run, so a refused run is shown to have changed no file.
      EXPECT_EQ(after.erase(output), 1u) << output;
    }
    EXPECT_EQ(after, before);
  }
}

// What cannot be replaced safely (a FIFO where an output goes) and a file
// too large for the limit cost their own source only.
TEST_F(OutputDir, AnOutputThatCannotBeWrittenCostsOnlyItsSource) {
  fs::create_directories("OUT");
  // Opening a FIFO to write waits for a reader, and none comes here, so an exporter that just
  // opened its output would hang.
  ASSERT_EQ(::mkfifo("OUT/F.TXT.jsonl", 0600), 0);
  WriteBytes("F.TXT", kSource);
  // Over 200 KiB of source gives still more JSONL, well past the 100 KiB limit set below, which
  // M.TXT's short output stays under.
  std::string big;
  while (big.size() < 200 * 1024) {
    big += kSource;
  }
  WriteBytes("BIG.TXT", big);
  ProgramOptions options;
  options.program = ExporterPath();
  options.fileSizeLimit = 100 * 1024;
  const RunResult run = RunProgram(
      {"-s", "S.INI", "--output-dir=OUT", "F.TXT", "BIG.TXT", "M.TXT"},
      options);
  // Passing a process's file size limit raises SIGXFSZ, which by default ends it. Signal 0 shows
  // that the exporter lived on to report the error and go on to M.TXT.
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.stderrBytes,
            "tagstamp-export: OUT/F.TXT.jsonl: not a regular file; use shell "
            "redirection to write to it\n"
            "tagstamp-export: OUT/BIG.TXT.jsonl: File too large\n"
            "tagstamp-export: OUT/BIG.TXT.jsonl: not written, as its source "
            "was not exported\n"
            "tagstamp-export: OUT: warning: 1 entry that this run did not "
            "write is left as it is, and the manifest does not name it: "
            "F.TXT.jsonl\n");
  EXPECT_EQ(ReadBytes("OUT/M.TXT.jsonl"), Json("M.TXT"));
  EXPECT_FALSE(fs::exists("OUT/BIG.TXT.jsonl"));
  const nlohmann::json manifest =
      nlohmann::json::parse(ReadBytes("OUT/manifest.json").value_or("null"));
  EXPECT_EQ(manifest["sources"][1]["failure"],
            "OUT/BIG.TXT.jsonl: File too large");
  struct stat info {};
  ASSERT_EQ(::lstat("OUT/F.TXT.jsonl", &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  // None of the expected names starts with a dot, so one that does would be a leftover of a write
  // that failed.
  for (const auto& entry : fs::directory_iterator("OUT")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("."))
        << entry.path();
  }
}

// With several jobs, sources are exported at once, yet the files, the
// manifest, SHA256SUMS, the messages and their order, the summary and the
// status are those of one job: with failures, warnings, a name taken twice,
// standard input, body lines, values that do not fit, and a value that
// stops the run.
TEST_F(OutputDir, SeveralJobsWriteAndSayWhatOneDoes) {
  // 3000 copies of 73 bytes, 219000 in all: long enough that the short sources after it can be
  // done first, so an order that depended on speed would show.
  std::string large;
  for (int i = 0; i < 3000; ++i) {
    large += kSource;
  }
  fs::create_directories("x");
  WriteBytes("LARGE.TXT", large);
  WriteBytes("x/M.TXT", kSource);
  WriteBytes("BAD.TXT", kNotUtf8);
  WriteBytes("MIXED.TXT", "R005 EVE\r\none\ntwo\r\n" + kSep + "\r\nR006\r\n");
  WriteBytes("T.INI", "Id,1,4,N\r\n;@ integer\r\n");
  std::string digits;
  for (int i = 0; i < 3000; ++i) {
    digits += "0001 A\r\nbody\r\n" + kSep + "\r\n";
  }
  WriteBytes("D1.TXT", digits);
  WriteBytes("D2.TXT", digits + "00x2 B\r\n" + kSep + "\r\n" + digits);
  WriteBytes("D3.TXT", digits + "00y3 C\r\n");
  WriteBytes("D4.TXT", digits);
  // M.TXT, x/M.TXT and M.TXT again want one name and get M.TXT, M.TXT~2 and M.TXT~3; LARGE.TXT and
  // MIXED.TXT repeat as well. BAD.TXT and NONE.TXT fail in the midst of them.
  const std::vector<std::string> kPlain = {
      "LARGE.TXT", "M.TXT", "BAD.TXT",   "LARGE.TXT", "NONE.TXT", "MIXED.TXT",
      "x/M.TXT",   "-",     "LARGE.TXT", "M.TXT",     "MIXED.TXT"};
  const std::vector<std::string> kTyped = {"D1.TXT", "D2.TXT", "D1.TXT",
                                           "D3.TXT", "D4.TXT", "D1.TXT"};
  // The order matters: the first two runs take kPlain, the others kTyped, and the one that stops
  // at a problem has to be last, as the checks after the loop read what it left in OUT.
  std::vector<std::vector<std::string>> runs = {
      {"-s", "S.INI"},
      {"-s", "S.INI", "-f", "csv", "--body=lines"},
      {"-s", "T.INI", "--problems=problems.jsonl"},
      {"-s", "T.INI", "--on-problem=fail"},
  };
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::vector<std::string>& sources = r < 2 ? kPlain : kTyped;
    runs[r].insert(runs[r].end(), {"--summary", "--output-dir=OUT"});
    runs[r].insert(runs[r].end(), sources.begin(), sources.end());
  }
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ProgramOptions options;
    options.program = ExporterPath();
    options.in = Stdin::kBytes;
    options.stdinBytes = kSource;
    std::vector<std::string> one = args;
    one.push_back("-j1");
    // Files of an earlier run could bring up the warning on entries not written, so each run
    // starts without OUT.
    fs::remove_all("OUT");
    const RunResult byOne = RunProgram(one, options);
    const Files writtenByOne = Outputs("OUT");
    // More than manifest.json and SHA256SUMS, so the comparisons below cannot pass on a directory
    // with no outputs.
    ASSERT_GT(writtenByOne.size(), 2u);
    for (const char* jobs : {"-j2", "-j4", "-j15"}) {
      SCOPED_TRACE(jobs);
      std::vector<std::string> several = args;
      several.push_back(jobs);
      fs::remove_all("OUT");
      const RunResult run = RunProgram(several, options);
      EXPECT_EQ(run.exitStatus, byOne.exitStatus);
      EXPECT_EQ(run.stderrBytes, byOne.stderrBytes);
      EXPECT_EQ(Outputs("OUT"), writtenByOne);
    }
  }
  // The run stopped at the value that does not fit: nothing after it was
  // written or is in the manifest.
  const Files stopped = Outputs("OUT");
  // OUT is still that of the last run, 15 jobs with --on-problem=fail. D1.TXT came before the bad
  // value in D2.TXT and is kept; D1.TXT~2 would be the third source, which another job may have
  // begun but which must leave nothing.
  EXPECT_EQ(stopped.count("D1.TXT.jsonl"), 1u);
  EXPECT_EQ(stopped.count("D2.TXT.jsonl"), 0u);
  EXPECT_EQ(stopped.count("D1.TXT~2.jsonl"), 0u);
  EXPECT_EQ(
      nlohmann::json::parse(stopped.at("manifest.json"))["sources"].size(), 2u);
}

// Several jobs read their sources at once: the first source, a FIFO, is
// written to only once the second has been read, which one job at a time
// would wait for for ever (after a long wait, the test writes the first
// anyway, so that it ends).
TEST_F(OutputDir, SeveralJobsReadTheirSourcesAtOnce) {
  ASSERT_EQ(::mkfifo("FIRST", 0600), 0);
  ASSERT_EQ(::mkfifo("SECOND", 0600), 0);
  // The 73 bytes go in one write, and the close lets the reader see the end of its source. A
  // failed open arrives here as -1, so its write fails and the result is false.
  const auto writeTo = [](int fd) {
    const ssize_t written = ::write(fd, kSource.data(), kSource.size());
    ::close(fd);
    return written == static_cast<ssize_t>(kSource.size());
  };
  // Set by the writer thread and read only after join(), which is what makes plain bools enough.
  bool secondBeforeFirst = false;
  bool written = false;
  // Started before the exporter, as Export does not return until the program has ended, and the
  // program needs these bytes to end.
  std::thread writer([&] {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int second = -1;
    // Without a reader, a FIFO opened this way gives ENXIO.
    while ((second = ::open("SECOND", O_WRONLY | O_NONBLOCK)) < 0 &&
           errno == ENXIO && std::chrono::steady_clock::now() < deadline) {
      // The exporter may not have opened SECOND yet, so ENXIO is tried again every 10 ms, for 30
      // seconds at most.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // FIRST has had no writer up to here, so a reader on SECOND means that the exporter did not
    // wait for the first source.
    secondBeforeFirst = second >= 0;
    if (second >= 0) {
      ::fcntl(second, F_SETFL, 0);
      // Opening FIRST waits until it has a reader, and && keeps the order: SECOND is written and
      // closed before that.
      written = writeTo(second) && writeTo(::open("FIRST", O_WRONLY));
    } else {
      // The order of a single job: it is waiting on FIRST, and gets to SECOND only after that. The
      // run can then end, and the test fails at secondBeforeFirst instead of hanging.
      written = writeTo(::open("FIRST", O_WRONLY)) &&
                writeTo(::open("SECOND", O_WRONLY));
    }
  });
  const RunResult run =
      Export({"-j", "2", "--output-dir=OUT", "FIRST", "SECOND"});
  writer.join();
  EXPECT_TRUE(written);
  EXPECT_TRUE(secondBeforeFirst);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.stderrBytes, "");
  EXPECT_EQ(ReadBytes("OUT/FIRST.jsonl"), Json("FIRST"));
  EXPECT_EQ(ReadBytes("OUT/SECOND.jsonl"), Json("SECOND"));
}

}  // namespace
}  // namespace tagstamp
