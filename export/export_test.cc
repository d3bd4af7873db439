// The built exporter, end to end in a fresh directory: what it writes, what
// it says on standard error, its exit status, and every file afterwards.
#include "export/export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/version.h"
#include "companion/sha256.h"
#include "testing/files.h"
#include "testing/program.h"

namespace tagstamp {
namespace {

using namespace std::string_literals;
using Files = std::map<std::string, std::string>;

// The parentheses matter: they ask for 37 copies of the dash, while braces would pick the
// initializer list and give a string of two characters. The cases use this line as the separator
// that closes a message.
const std::string kSep(37, '-');
// Each line gives a label, a first column counted from 1 and a width. Id covers columns 1 to 4 and
// Who covers 6 to 11, so column 5 belongs to no field and shows up only in the record.
const std::string kSettings = "Id,1,4,N\r\nWho,6,6,Y\r\n";
const std::string kSource =
    "R001 ALICE \r\nhello  \r\n\r\n  there\r\n" + kSep + "\r\nR002 BOB\r\n";
// What kSource must give under kSettings. Who is cut as "ALICE " from columns 6 to 11 and loses
// its blank, while "record" keeps the line as it stands, blank included. The second message starts
// at 6 because "line" counts every line of the source, the dropped empty one and the separator
// too. A missing separator is null, not an empty string.
const std::string kSourceJson =
    "{\"file\":\"M.TXT\",\"line\":1,\"fields\":{\"Id\":\"R001\",\"Who\":"
    "\"ALICE\"},\"record\":\"R001 ALICE \",\"body\":[\"hello\",\"  "
    "there\"],\"separator\":\"" +
    kSep +
    "\"}\n"
    "{\"file\":\"M.TXT\",\"line\":6,\"fields\":{\"Id\":\"R002\",\"Who\":"
    "\"BOB\"},\"record\":\"R002 BOB\",\"body\":[],\"separator\":null}\n";

// Values with blanks on both sides, in a record that each format takes as
// it is and in one that it does not (a tab for JSON, a comma for CSV).
const std::string kBlanksSettings = "A,1,4,N\r\nB,5,4,N\r\n";
// A is columns 1 to 4 and B is 5 to 8. The first record gives "ab  " and "  cd", the second " x  "
// and "  y" with a tab. Only blanks are trimmed, so the tab in column 8 stays in the value. The
// comma sits in column 9, past both fields, so it makes the record special for CSV without putting
// a comma in any value.
const std::string kBlanksSource = "ab    cd\r\n" + kSep + "\r\n x    y\t,z\r\n";

// The same source under another name, for the streams of several sources.
std::string AsFile(const std::string& json, const std::string& name) {
  // Works on a copy, so one expected text can serve for several sources. The quotes are part of
  // the search, so only a whole JSON string equal to the name is replaced, not the same letters
  // inside a longer one.
  std::string renamed = json;
  for (std::size_t at = renamed.find("\"M.TXT\""); at != std::string::npos;
       at = renamed.find("\"M.TXT\"", at + 1)) {
    // 7 is the length of the quoted name: five characters and two quotes. The search goes on one
    // character after the start of the replacement, so it also ends when the new name is the old
    // one.
    renamed.replace(at, 7, "\"" + name + "\"");
  }
  return renamed;
}

// One run of the exporter and all that must hold after it. The tables fill it by position, so the
// order of the members is part of every case. The last two have defaults and may be left out; a
// case that gives standard input but changes no file must write {} for the changes first.
struct ExportCase {
  const char* name;
  // Names are relative to the test's directory. One with a slash, such as "DIR/x", also makes its
  // directory, which is how a case gets a directory to name as a source.
  Files before;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  // The cases expect 0 when all was exported, 1 when a source or the output failed along the way,
  // and 2 when the run could not start.
  int status;
  // Files the run adds or changes, with their bytes afterwards.
  Files changed = {};
  // When this is empty, Run leaves standard input at the default of ProgramOptions. The cases that
  // name "-" without giving bytes expect that default to read as an empty source.
  std::string stdinBytes = {};
};

// The fixture behind all the tests here. Files are written, and named on the command line, by
// relative paths, while the check afterwards lists Dir(), so the test process has to be working in
// that directory.
class Export : public FreshDirectoryTest {
 protected:
  // Builds the directory a case asks for, notes what it should hold after the run, runs the
  // program and compares. The checks are EXPECTs, so a failing case still reports its output,
  // messages, status and files together, and the cases after it still run.
  void Run(const ExportCase& c) {
    SCOPED_TRACE(c.name);
    // Many cases share one test and so one directory. Without this, files left by the case before
    // would be there for the exporter to find, for example default settings where a case wants
    // none.
    ClearDir();
    for (const auto& [file, bytes] : c.before) {
      // A plain name has an empty parent path, and then there is no directory to make.
      if (const auto parent = std::filesystem::path(file).parent_path();
          !parent.empty()) {
        std::filesystem::create_directories(parent);
      }
      WriteBytes(file, bytes);
    }
    // Taken after the files are written and before the program runs, so it is the state that must
    // survive. As whole maps are compared at the end, a leftover temporary file, a deleted file or
    // a changed input fails the case without being named in it.
    Files expected = AllFiles(Dir());
    for (const auto& [file, bytes] : c.changed) {
      // Adds a file the run creates, or replaces the bytes of one that was there. A case has no
      // way to say that a file disappears.
      expected[file] = bytes;
    }
    ProgramOptions options;
    options.program = ExporterPath();
    if (!c.stdinBytes.empty()) {
      options.in = Stdin::kBytes;
      options.stdinBytes = c.stdinBytes;
    }
    const RunResult run = RunProgram(c.args, options);
    EXPECT_EQ(run.stdoutBytes, c.out);
    EXPECT_EQ(run.stderrBytes, c.err);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(AllFiles(Dir()), expected);
  }
};

// Runs without -s, so it also relies on the exporter finding the copied tagstamp.ini as its
// default settings.
TEST_F(Export, TheBundledExampleGivesTheFilesShownBesideIt) {
  const std::filesystem::path examples =
      std::filesystem::path(TAGSTAMP_SOURCE_DIR) / "examples";
  // The files are copied so that they can be given by their bare names. A source's name is written
  // into each message as it was given, so a path to the examples directory would change the output
  // and miss the expected bytes.
  for (const char* name : {"messages.txt", "tagstamp.ini"}) {
    std::filesystem::copy_file(examples / name, name);
  }
  ProgramOptions options;
  options.program = ExporterPath();
  const RunResult json = RunProgram({"messages.txt"}, options);
  EXPECT_EQ(json.exitStatus, 0);
  EXPECT_EQ(json.stderrBytes, "");
  EXPECT_EQ(json.stdoutBytes, ReadBytes(examples / "messages.jsonl"));
  const RunResult csv = RunProgram({"--format=csv", "messages.txt"}, options);
  EXPECT_EQ(csv.exitStatus, 0);
  EXPECT_EQ(csv.stdoutBytes, ReadBytes(examples / "messages.csv"));
}

// The benchmark's generated files (ASCII, UTF-8 with accents, code page 437)
// exported without types, in both formats, give the bytes pinned here: the
// export with types lives beside this one and may not move it.
TEST_F(Export, WithoutTypesTheBenchmarkFilesGiveThePinnedBytes) {
  // The last two members are SHA-256 digests in hexadecimal of the whole standard output, one for
  // each format. The seed is kept as text because it is both an argument of the generator and part
  // of the source's name.
  struct Pinned {
    const char* seed;
    const char* kind;
    const char* codePage;
    const char* jsonl;
    const char* csv;
  };
  const Pinned kFiles[] = {
      {"1", "ascii", "UTF-8",
       "3e39c2588bc7a9bdb5c72ce237f3599c99f28db44380d76fd1b3139155065827",
       "db341b3053d9ab2b6603a836850d95b40ade3c11d1a4fd04622c5234338fa635"},
      {"4", "utf8", "UTF-8",
       "f9b8184fca017cfd430338fa2663b554ae109184a16238545bc6d43fa0863d0f",
       "f697dea73a0d1865dcda2e05f21c38359f0d0456fc295b526d1b1f2f350e125d"},
      {"5", "cp437", "CP437",
       "86fd48f0bb2e94a07dfa75990693c70f4418aa77cc26869c37da53cea47ff914",
       "04981128b440d173012fa802c5ec4d507e090ebc991da22fbe40f6498f055097"},
  };
  ProgramOptions generator;
  generator.program = TAGSTAMP_GENERATE_BINARY;
  ProgramOptions exporter;
  exporter.program = ExporterPath();
  for (const Pinned& file : kFiles) {
    SCOPED_TRACE(file.kind);
    // The name is part of what is pinned, since it appears in the output of each message. Naming
    // the file differently would change the digests even if the messages stayed the same.
    const std::string source = "G" + std::string(file.seed) + ".TXT";
    // Has to succeed before anything is compared: it is what leaves the source and BENCH.INI in
    // the directory. An ASSERT ends the test here, rather than letting digests of a missing file
    // fail with a misleading difference.
    ASSERT_EQ(
        RunProgram({source, "BENCH.INI", "2", file.seed, file.kind}, generator)
            .exitStatus,
        0);
    for (const char* format : {"jsonl", "csv"}) {
      const RunResult run = RunProgram(
          {"-s", "BENCH.INI", "-e", file.codePage, "-f", format, source},
          exporter);
      EXPECT_EQ(run.exitStatus, 0) << run.stderrBytes;
      // The format is a char pointer, so it is wrapped in a string_view to compare its text; a
      // plain == would compare addresses. The stream after it names the format, as the trace names
      // only the kind of file.
      EXPECT_EQ(Sha256Hex(run.stdoutBytes),
                std::string_view(format) == "csv" ? file.csv : file.jsonl)
          << format;
    }
  }
}

// The JSON Lines form and the rules for finding settings and sources. A source that fails costs
// only its own messages and turns the status to 1, while settings that cannot be used stop the run
// with 2 before anything is written.
TEST_F(Export, MessagesSourcesAndSettings) {
  const Files kFiles = {{"S.INI", kSettings}, {"M.TXT", kSource}};
  const std::string kNotUtf8 =
      "tagstamp-export: BAD.TXT:4: byte 0x81 at "
      "column 3 is not UTF-8; name the code page "
      "with --encoding, for example --encoding=CP437\n";
  // Some values worth tracing. Labels A, A and A_2 become A, A_2 and A_2_2: the second A takes the
  // name the third wanted, so the third is numbered in turn. In the CP437 case a width of 3 takes
  // three source bytes, which become eight bytes of UTF-8, so columns count bytes of the source
  // and not of the output. In the case that keeps blanks, a record of three bytes under a field of
  // six gives the three that are there, without padding.
  const ExportCase kCases[] = {
      {"one source", kFiles, {"-s", "S.INI", "M.TXT"}, kSourceJson, "", 0},
      {"several sources and standard input make one stream, in order",
       kFiles,
       {"--settings=S.INI", "M.TXT", "-", "M.TXT"},
       kSourceJson + AsFile(kSourceJson, "-") + kSourceJson,
       "",
       0,
       {},
       kSource},
      {"no source reads standard input",
       kFiles,
       {"-sS.INI"},
       AsFile(kSourceJson, "-"),
       "",
       0,
       {},
       kSource},
      {"-- ends the options",
       {{"S.INI", kSettings}, {"-M.TXT", kSource}},
       {"-s", "S.INI", "--", "-M.TXT"},
       AsFile(kSourceJson, "-M.TXT"),
       "",
       0},
      {"a source that cannot be read is passed over",
       {{"S.INI", kSettings}, {"M.TXT", kSource}, {"DIR/x", ""}},
       {"-s", "S.INI", "NONE.TXT", "DIR", "M.TXT"},
       kSourceJson,
       "tagstamp-export: NONE.TXT: No such file or directory\n"
       "tagstamp-export: DIR: Is a directory\n",
       1},
      {"the default settings name in any case of its letters",
       {{"tagstamp.ini", kSettings}, {"M.TXT", kSource}},
       {"M.TXT"},
       kSourceJson,
       "",
       0},
      {"no settings file: nothing is written",
       {{"M.TXT", kSource}},
       {"M.TXT"},
       "",
       "tagstamp-export: TAGSTAMP.INI: No such file or directory; give the "
       "settings file with -s FILE\n",
       2},
      {"a settings name given is used as it is",
       {{"s.ini", kSettings}, {"M.TXT", kSource}},
       {"-s", "S.INI", "M.TXT"},
       "",
       "tagstamp-export: S.INI: No such file or directory\n",
       2},
      {"an empty settings file",
       {{"S.INI", ""}, {"M.TXT", kSource}},
       {"-s", "S.INI", "M.TXT"},
       "",
       "tagstamp-export: S.INI: holds no line, so tagstamp reports it "
       "missing\n",
       2},
      {"settings without a definition give messages without fields",
       {{"S.INI", "; nothing\r\n"}, {"M.TXT", "R1\r\nbody\r\n"}},
       {"-s", "S.INI", "M.TXT"},
       "{\"file\":\"M.TXT\",\"line\":1,\"fields\":{},\"record\":\"R1\","
       "\"body\":[\"body\"],\"separator\":null}\n",
       "tagstamp-export: S.INI: warning: gives no field definition, so the "
       "messages have no fields\n",
       0},
      {"a label used again gets a number; so does one that meets it",
       {{"S.INI", "A,1,1,N\r\nA,2,1,N\r\nA_2,3,1,N\r\n"}, {"M.TXT", "xyz\r\n"}},
       {"-s", "S.INI", "M.TXT"},
       "{\"file\":\"M.TXT\",\"line\":1,\"fields\":{\"A\":\"x\",\"A_2\":"
       "\"y\",\"A_2_2\":\"z\"},\"record\":\"xyz\",\"body\":[],"
       "\"separator\":null}\n",
       "",
       0},
      {"blanks around values are kept when asked (tabs always are)",
       {{"S.INI", "V,1,6,N\r\n"}, {"M.TXT", " a b  \r\n"}},
       {"-s", "S.INI", "--keep-blanks", "M.TXT", "-"},
       "{\"file\":\"M.TXT\",\"line\":1,\"fields\":{\"V\":\" a b  \"},"
       "\"record\":\" a b  \",\"body\":[],\"separator\":null}\n"
       "{\"file\":\"-\",\"line\":1,\"fields\":{\"V\":\"\\ta \"},"
       "\"record\":\"\\ta \",\"body\":[],\"separator\":null}\n",
       "",
       0,
       {},
       "\ta \r\n"},
      {"bytes that are no UTF-8 stop their source only",
       {{"S.INI", kSettings},
        {"M.TXT", kSource},
        {"BAD.TXT", "R001 ALICE\r\n" + kSep + "\r\nR002 BOB\r\nab\x81\r\n"}},
       {"-s", "S.INI", "BAD.TXT", "M.TXT"},
       "{\"file\":\"BAD.TXT\",\"line\":1,\"fields\":{\"Id\":\"R001\","
       "\"Who\":\"ALICE\"},\"record\":\"R001 ALICE\",\"body\":[],"
       "\"separator\":\"" +
           kSep + "\"}\n" + kSourceJson,
       kNotUtf8,
       1},
      {"a code page named decodes its bytes",
       {{"S.INI", "V,1,3,N\r\n"}, {"M.TXT", "\x81\xC9\xBB\r\n\xB3 x\r\n"}},
       {"-s", "S.INI", "--encoding=CP437", "M.TXT"},
       "{\"file\":\"M.TXT\",\"line\":1,\"fields\":{\"V\":\"\xC3\xBC\xE2\x95"
       "\x94\xE2\x95\x97\"},\"record\":\"\xC3\xBC\xE2\x95\x94\xE2\x95\x97\","
       "\"body\":[\"\xE2\x94\x82 x\"],\"separator\":null}\n",
       "",
       0},
      {"lines ended in LF alone are one line, with a warning",
       {{"S.INI", "V,1,2,N\r\n"}, {"M.TXT", "R1\nbody\n"}},
       {"-s", "S.INI", "M.TXT"},
       "{\"file\":\"M.TXT\",\"line\":1,\"fields\":{\"V\":\"R1\"},\"record\":"
       "\"R1\\nbody\\n\",\"body\":[],\"separator\":null}\n",
       "tagstamp-export: M.TXT: its lines end in LF alone, so tagstamp reads "
       "it as one line; convert it with 'unix2dos M.TXT' (Debian's dos2unix "
       "package) or \"sed -i 's/\\r*$/\\r/' M.TXT\", or give --newline=lf\n",
       0},
      {"--newline=lf ends lines at an LF",
       {{"S.INI", "V,1,2,N\r\n"}, {"M.TXT", "R1\nbody\n"}},
       {"-s", "S.INI", "--newline=lf", "M.TXT"},
       "{\"file\":\"M.TXT\",\"line\":1,\"fields\":{\"V\":\"R1\"},\"record\":"
       "\"R1\",\"body\":[\"body\"],\"separator\":null}\n",
       "",
       0},
      {"quotes, backslashes and control bytes are escaped",
       {{"S.INI", "V,1,3,N\r\n"}, {"M.TXT", "\"\\\x01\r\na\tb\x1f\r\n"}},
       {"-s", "S.INI", "M.TXT"},
       "{\"file\":\"M.TXT\",\"line\":1,\"fields\":{\"V\":\"\\\"\\\\\\u0001\"},"
       "\"record\":\"\\\"\\\\\\u0001\",\"body\":[\"a\\tb\\u001f\"],"
       "\"separator\":null}\n",
       "",
       0},
      {"blanks around values are removed",
       {{"S.INI", kBlanksSettings}, {"M.TXT", kBlanksSource}},
       {"-s", "S.INI", "M.TXT"},
       "{\"file\":\"M.TXT\",\"line\":1,\"fields\":{\"A\":\"ab\",\"B\":"
       "\"cd\"},\"record\":\"ab    cd\",\"body\":[],\"separator\":\"" +
           kSep +
           "\"}\n"
           "{\"file\":\"M.TXT\",\"line\":3,\"fields\":{\"A\":\"x\",\"B\":"
           "\"y\\t\"},\"record\":\" x    y\\t,z\",\"body\":[],"
           "\"separator\":null}\n",
       "",
       0},
      {"an empty source has no message",
       kFiles,
       {"-s", "S.INI", "-"},
       "",
       "",
       0},
  };
  // Run clears the directory first, so no case depends on the one before and they may be reordered
  // or added anywhere.
  for (const ExportCase& c : kCases) {
    Run(c);
  }
}

// CSV has no column for the record and no null: an empty body and a missing separator both become
// empty cells. Rows end in CRLF while the lines of a body are joined by LF alone, so a reader can
// tell the two apart inside quotes.
TEST_F(Export, Csv) {
  // A quote in a value is doubled, so a,"b becomes "a,""b". Labels called line and body give way
  // to the row's own columns and become line_2 and body_2. The two bad bytes show how columns are
  // counted: in "ab    cd " the byte after the last blank is column 10, past B's end at 8, yet the
  // whole record is checked. In the next, V starts at column 2 and three blanks are trimmed before
  // the byte, which is still reported at 2 + 3 = 5.
  const ExportCase kCases[] = {
      {"a row a message, body lines joined by LF",
       {{"S.INI", kSettings}, {"M.TXT", kSource}},
       {"-s", "S.INI", "-f", "csv", "M.TXT"},
       "file,line,Id,Who,body,separator\r\n"
       "M.TXT,1,R001,ALICE,\"hello\n  there\"," +
           kSep +
           "\r\n"
           "M.TXT,6,R002,BOB,,\r\n",
       "",
       0},
      {"a value with a comma or a quote is quoted",
       {{"S.INI", "V,1,4,N\r\n"}, {"M.TXT", "a,\"b\r\nx\"y,z\r\n"}},
       {"-s", "S.INI", "--format=csv", "M.TXT"},
       "file,line,V,body,separator\r\n"
       "M.TXT,1,\"a,\"\"b\",\"x\"\"y,z\",\r\n",
       "",
       0},
      {"labels that meet the row's own columns get a number",
       {{"S.INI", "line,1,1,N\r\nbody,2,1,N\r\n"}, {"M.TXT", "xy\r\n"}},
       {"-s", "S.INI", "--format=csv", "M.TXT"},
       "file,line,line_2,body_2,body,separator\r\nM.TXT,1,x,y,,\r\n",
       "",
       0},
      {"blanks around values are removed",
       {{"S.INI", kBlanksSettings}, {"M.TXT", kBlanksSource}},
       {"-s", "S.INI", "--format=csv", "M.TXT"},
       "file,line,A,B,body,separator\r\n"
       "M.TXT,1,ab,cd,," +
           kSep +
           "\r\n"
           "M.TXT,3,x,y\t,,\r\n",
       "",
       0},
      {"a byte that is no UTF-8 outside every field stops the source too",
       {{"S.INI", kBlanksSettings}, {"M.TXT", "ab    cd \x81\r\n"}},
       {"-s", "S.INI", "--format=csv", "M.TXT"},
       "file,line,A,B,body,separator\r\n",
       "tagstamp-export: M.TXT:1: byte 0x81 at column 10 is not UTF-8; name "
       "the code page with --encoding, for example --encoding=CP437\n",
       1},
      {"a bad byte in a field is said at its column, its blanks counted",
       {{"S.INI", "Id,1,1,N\r\nV,2,7,N\r\n"}, {"M.TXT", "R   \x80yz\r\n"}},
       {"-s", "S.INI", "-e", "ASCII", "--format=csv", "M.TXT"},
       "file,line,Id,V,body,separator\r\n",
       "tagstamp-export: M.TXT:1: byte 0x80 at column 5 is not ASCII\n",
       1},
      {"the header stands alone without a message",
       {{"S.INI", kSettings}},
       {"-s", "S.INI", "--format=csv", "-"},
       "file,line,Id,Who,body,separator\r\n",
       "",
       0},
  };
  for (const ExportCase& c : kCases) {
    Run(c);
  }
}

// With a list of code pages, a message that is not text in one is read in
// the next, and says which it was read in; with one, nothing is said.
TEST_F(Export, AListOfCodePages) {
  const std::string kMixed = "R001 caf\xC3\xA9\r\n" + kSep +
                             "\r\nR002 caf\xE9\r\n" + kSep +
                             "\r\nR003 \x81\x90\r\n";
  // Who is five bytes wide, just enough for the UTF-8 spelling of the name. One byte less would
  // cut its last character in two.
  const Files kFiles = {{"S.INI", "Id,1,4,N\r\nWho,6,5,N\r\n"},
                        {"M.TXT", kMixed}};
  const std::string kCafe = "caf\xC3\xA9";
  const auto json = [&](int line, const char* page, const std::string& who,
                        bool separated) {
    return "{\"file\":\"M.TXT\",\"line\":" + std::to_string(line) +
           ",\"codePage\":\"" + page + "\",\"fields\":{\"Id\":\"R00" +
           std::to_string(line / 2 + 1) + "\",\"Who\":\"" + who +
           "\"},\"record\":\"R00" + std::to_string(line / 2 + 1) + " " + who +
           "\",\"body\":[],\"separator\":" +
           (separated ? "\"" + kSep + "\"" : std::string("null")) + "}\n";
  };
  const ExportCase kCases[] = {
      {"each message in the first page it is text in",
       kFiles,
       {"-s", "S.INI", "-e", "UTF-8,CP1252,CP437", "M.TXT"},
       json(1, "UTF-8", kCafe, true) + json(3, "CP1252", kCafe, true) +
           json(5, "CP437", "\xC3\xBC\xC3\x89", false),
       "",
       0},
      {"CSV: a column after line, whose name a label then cannot take",
       {{"S.INI", "code_page,1,4,N\r\n"}, {"M.TXT", kMixed}},
       {"-s", "S.INI", "-f", "csv", "-e", "UTF-8,CP437", "M.TXT"},
       "file,line,code_page,code_page_2,body,separator\r\n"
       "M.TXT,1,UTF-8,R001,," +
           kSep +
           "\r\n"
           "M.TXT,3,CP437,R002,," +
           kSep +
           "\r\n"
           "M.TXT,5,CP437,R003,,\r\n",
       "",
       0},
      {"a message that no page reads stops its source, said for each page",
       kFiles,
       {"-s", "S.INI", "-e", "UTF-8,CP1252", "M.TXT"},
       json(1, "UTF-8", kCafe, true) + json(3, "CP1252", kCafe, true),
       "tagstamp-export: M.TXT:5: byte 0x81 at column 6 is not UTF-8\n"
       "tagstamp-export: M.TXT:5: byte 0x81 at column 6 is not CP1252\n",
       1},
      {"a label too is read in the first page it is text in",
       {{"S.INI", "W\xE9r,1,4,N\r\n"}, {"M.TXT", "R001\r\n"}},
       {"-s", "S.INI", "-e", "UTF-8,CP1252", "M.TXT"},
       "{\"file\":\"M.TXT\",\"line\":1,\"codePage\":\"UTF-8\",\"fields\":{"
       "\"W\xC3\xA9r\":\"R001\"},\"record\":\"R001\",\"body\":[],"
       "\"separator\":null}\n",
       "",
       0},
      {"a name that is no code page",
       kFiles,
       {"-s", "S.INI", "-e", "UTF-8,NO-SUCH-PAGE", "M.TXT"},
       "",
       "tagstamp-export: NO-SUCH-PAGE: iconv knows no such code page\n",
       2},
      {"an empty name",
       kFiles,
       {"-s", "S.INI", "-e", "UTF-8,", "M.TXT"},
       "",
       "tagstamp-export: the list of code pages 'UTF-8,' holds an empty "
       "name\nTry 'tagstamp-export --help'.\n",
       2},
  };
  for (const ExportCase& c : kCases) {
    Run(c);
  }
}

// With -o, standard output stays empty and the result appears under the output's name only after a
// complete run. This is stricter than writing to standard output, where the messages of the good
// sources are kept when another source fails.
TEST_F(Export, AnOutputFileIsReplacedOnlyWhenEverySourceWasExported) {
  // The old content is what makes a failed run visible. A case that lists no change requires
  // OUT.JSON to hold "old" still, neither emptied nor partly written.
  const Files kFiles = {
      {"S.INI", kSettings}, {"M.TXT", kSource}, {"OUT.JSON", "old"}};
  const ExportCase kCases[] = {
      {"every source exported",
       kFiles,
       {"-s", "S.INI", "-o", "OUT.JSON", "M.TXT"},
       "",
       "",
       0,
       {{"OUT.JSON", kSourceJson}}},
      {"a source missing",
       kFiles,
       {"-s", "S.INI", "--output=OUT.JSON", "M.TXT", "NONE.TXT"},
       "",
       "tagstamp-export: NONE.TXT: No such file or directory\n"
       "tagstamp-export: OUT.JSON: not replaced, as not every source was "
       "exported\n",
       1},
      {"into a directory that is not there",
       kFiles,
       {"-s", "S.INI", "-o", "NODIR/OUT.JSON", "M.TXT"},
       "",
       "tagstamp-export: NODIR/OUT.JSON: No such file or directory\n",
       2},
  };
  // The steps after this loop use the files the last case leaves behind: S.INI, M.TXT and an
  // OUT.JSON that was not replaced. A case added at the end must leave them there too.
  for (const ExportCase& c : kCases) {
    Run(c);
  }
  // A file that is replaced keeps its permissions.
  ASSERT_EQ(::chmod("OUT.JSON", 0640), 0);
  ProgramOptions options;
  options.program = ExporterPath();
  EXPECT_EQ(RunProgram({"-s", "S.INI", "-o", "OUT.JSON", "M.TXT"}, options)
                .exitStatus,
            0);
  // The word struct is needed because stat is also the name of the function called below.
  struct stat info {};
  ASSERT_EQ(::stat("OUT.JSON", &info), 0);
  // The mask drops the bits for the file's type and keeps the permissions. 0640 is a telling
  // choice: a file newly made under the common umask of 022 would have 0644, and one from mkstemp
  // 0600, so either would show here.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// A file-size limit fails the writes, so nothing replaces the output and no
// temporary file is left; with standard error closed, the warning cannot
// land in the output file.
TEST_F(Export, LimitsAndClosedDescriptors) {
  WriteBytes("S.INI", kSettings);
  std::string many;
  // kSource is 82 bytes, so this makes 164,000, and the JSON is longer still. That is well over
  // the limit of 65,536 bytes set below, so the output cannot fit.
  for (int i = 0; i < 2000; ++i) {
    many += kSource;
  }
  WriteBytes("M.TXT", many);
  WriteBytes("OUT.JSONL", "old");
  WriteBytes("LF.TXT", "R001\nbody\n");
  const Files before = AllFiles(Dir());
  ProgramOptions options;
  options.program = ExporterPath();
  // The limit applies to the program that is run. M.TXT, itself larger than this, has been written
  // by the test before.
  options.fileSizeLimit = 64 * 1024;
  const RunResult limited =
      RunProgram({"-s", "S.INI", "-o", "OUT.JSONL", "M.TXT"}, options);
  // Writing past the limit raises SIGXFSZ, which by default kills the process. No signal here
  // means the exporter outlived it and got the error from the write instead, which it then
  // reports.
  EXPECT_EQ(limited.signal, 0);
  EXPECT_EQ(limited.exitStatus, 1);
  EXPECT_EQ(limited.stderrBytes,
            "tagstamp-export: OUT.JSONL: File too large\n");
  EXPECT_EQ(AllFiles(Dir()), before);

  // The same options serve the next run, which must fail for no reason of size.
  options.fileSizeLimit.reset();
  // With descriptor 2 closed, the next file opened can be given that number, as the system hands
  // out the lowest free one. LF.TXT is chosen because it causes a warning, which would then land
  // in whatever file holds descriptor 2.
  options.stderrClosed = true;
  const RunResult quiet =
      RunProgram({"-s", "S.INI", "-o", "LF.JSONL", "LF.TXT"}, options);
  EXPECT_EQ(quiet.exitStatus, 0);
  // The whole file is one line here. Who starts at column 6, after the LF in column 5, and takes
  // the five bytes that are left, the last LF included, since an LF is not trimmed as a blank is.
  EXPECT_EQ(ReadBytes("LF.JSONL"),
            "{\"file\":\"LF.TXT\",\"line\":1,\"fields\":{\"Id\":\"R001\","
            "\"Who\":\"body\\n\"},\"record\":\"R001\\nbody\\n\",\"body\":[],"
            "\"separator\":null}\n");
}

// Covers what is decided before any source is read, and output that cannot be written.
TEST_F(Export, CommandLineAndStandardOutput) {
  const Files kFiles = {{"S.INI", kSettings}, {"M.TXT", kSource}};
  // Ends the message for a mistake in the command line. Errors about files or code pages come
  // without it, as --help would not help there.
  const std::string kTry = "Try 'tagstamp-export --help'.\n";
  // The cases with a mistake in an option mostly give no settings, and there is no default file,
  // yet only the option is reported: the command line is judged before the settings are looked
  // for. In the last case the files end their lines in CRLF but are read with --newline=LF, and
  // the rows are the same as without it, so a CR before the LF does not become part of a line.
  const ExportCase kCases[] = {
      {"unknown option",
       kFiles,
       {"--bogus", "M.TXT"},
       "",
       "tagstamp-export: unknown option '--bogus'\n" + kTry,
       2},
      {"unknown format",
       kFiles,
       {"-f", "xml", "M.TXT"},
       "",
       "tagstamp-export: unknown format 'xml' (jsonl or csv)\n" + kTry,
       2},
      {"unknown line end",
       kFiles,
       {"--newline=cr", "M.TXT"},
       "",
       "tagstamp-export: unknown line end 'cr' (crlf or lf)\n" + kTry,
       2},
      {"an option without its value",
       kFiles,
       {"M.TXT", "-s"},
       "",
       "tagstamp-export: option '-s' needs a value\n" + kTry,
       2},
      {"a code page iconv does not know",
       kFiles,
       {"-s", "S.INI", "-e", "NO-SUCH-PAGE", "M.TXT"},
       "",
       "tagstamp-export: NO-SUCH-PAGE: iconv knows no such code page\n",
       2},
      {"version",
       kFiles,
       {"--version"},
       "tagstamp-export " + std::string(kVersion) + "\n",
       "",
       0},
      {"a short option inside a cluster is named by its letter",
       kFiles,
       {"-xyz", "M.TXT"},
       "",
       "tagstamp-export: unknown option '-x'\n" + kTry,
       2},
      {"the same after an option's value",
       kFiles,
       {"-s", "S.INI", "-xyz"},
       "",
       "tagstamp-export: unknown option '-x'\n" + kTry,
       2},
      {"a long option given a value it does not take",
       kFiles,
       {"--keep-blanks=yes", "M.TXT"},
       "",
       "tagstamp-export: option '--keep-blanks' takes no value\n" + kTry,
       2},
      {"a control byte in a name is shown, not obeyed",
       kFiles,
       {"-s", "S.INI", "\x1b[1AX.TXT"},
       "",
       "tagstamp-export: \\x1b[1AX.TXT: No such file or directory\n",
       1},
      {"choices in any case of their letters",
       kFiles,
       {"-s", "S.INI", "-f", "CSV", "--newline=LF", "M.TXT"},
       "file,line,Id,Who,body,separator\r\n"
       "M.TXT,1,R001,ALICE,\"hello\n  there\"," +
           kSep +
           "\r\n"
           "M.TXT,6,R002,BOB,,\r\n",
       "",
       0},
  };
  for (const ExportCase& c : kCases) {
    Run(c);
  }
  ProgramOptions options;
  options.program = ExporterPath();
  const RunResult help = RunProgram({"--help"}, options);
  EXPECT_EQ(help.exitStatus, 0);
  // Only the first line is compared, so the list of options below it can change without touching
  // this test.
  EXPECT_TRUE(help.stdoutBytes.starts_with(
      "Usage: tagstamp-export [OPTION]... [SOURCE]...\n"));
  options.out = Stdout::kFull;
  // Help counts as output like any other: if it cannot be written, the status is 1 and the reason
  // is given, rather than a silent success.
  const RunResult helpFull = RunProgram({"--help"}, options);
  EXPECT_EQ(helpFull.exitStatus, 1);
  EXPECT_EQ(helpFull.stderrBytes,
            "tagstamp-export: standard output: No space left on device\n");
  // Standard output that cannot be written is a failure, said.
  const std::pair<Stdout, std::string> kBroken[] = {
      {Stdout::kFull, "No space left on device"},
      {Stdout::kClosed, "Bad file descriptor"},
  };
  // One case fails on writing and the other has no descriptor to write to. Both must name standard
  // output and the system's reason, so that a script does not take a truncated export for a full
  // one.
  for (const auto& [out, reason] : kBroken) {
    options.out = out;
    const RunResult run = RunProgram({"-s", "S.INI", "M.TXT"}, options);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.stderrBytes,
              "tagstamp-export: standard output: " + reason + "\n");
  }
}

// What the exporter says of a file that tagstamp would read otherwise than
// its user expects, naming the real cause.
// Names that differ only in case: the exporter reads a file as named and
// says which one the converter would read for that name; its output may be
// none of the files the run reads, or the converter would read, in any case
// of its letters.
TEST_F(Export, NamesThatDifferOnlyInCase) {
  const std::string kOut =
      "{\"file\":\"src.txt\",\"line\":1,\"fields\":{\"Id\":\"R001\"},"
      "\"record\":\"R001\",\"body\":[],\"separator\":null}\n";
  // The field tells which settings were read: SHIP.INI would give "Other" with the value "R0",
  // while ship.ini gives "Id" with "R001". This needs a file system that keeps the two names
  // apart. In the other two cases the output does not exist yet under its exact name, but it is
  // refused with status 2 and no file is created, as the comparison is between names without
  // regard to case.
  const ExportCase kCases[] = {
      {"a settings file whose upper-cased name is another file",
       {{"ship.ini", "Id,1,4,N\r\n"},
        {"SHIP.INI", "Other,1,2,N\r\n"},
        {"src.txt", "R001\r\n"}},
       {"-s", "ship.ini", "src.txt"},
       kOut,
       "tagstamp-export: ship.ini: read as named, though tagstamp would read "
       "SHIP.INI for this name\n",
       0},
      {"an output that is the source in another case",
       {{"S.INI", "Id,1,4,N\r\n"}, {"M.TXT", "R001\r\n"}},
       {"-s", "S.INI", "-o", "m.txt", "M.TXT"},
       "",
       "tagstamp-export: m.txt: is the source M.TXT in another case of its "
       "letters, which this run reads or tagstamp would read; name another "
       "output\n",
       2},
      {"an output that tagstamp would read for the settings name given",
       {{"ship.ini", "Id,1,4,N\r\n"}, {"M.TXT", "R001\r\n"}},
       {"-s", "ship.ini", "-o", "SHIP.INI", "M.TXT"},
       "",
       "tagstamp-export: SHIP.INI: is the settings file ship.ini in another "
       "case of its letters, which this run reads or tagstamp would read; "
       "name another output\n",
       2},
  };
  for (const ExportCase& c : kCases) {
    Run(c);
  }
}

TEST_F(Export, SaysWhatTheConverterWouldMakeOfTheFiles) {
  // The percent sign stands for the file's name, which appears once in each of the two commands.
  const std::string kFix =
      "convert it with 'unix2dos %' (Debian's dos2unix package) or \"sed -i "
      "'s/\\r*$/\\r/' %\"";
  // Each search starts again from the beginning of the text, so the name passed in must hold no
  // percent sign, or the loop would not end.
  const auto fix = [&](const std::string& name) {
    std::string text = kFix;
    for (std::size_t at = text.find('%'); at != std::string::npos;
         at = text.find('%')) {
      text.replace(at, 1, name);
    }
    return text;
  };
  std::string fifty;
  for (int i = 1; i <= 51; ++i) {
    fifty += "F" + std::to_string(i) + ",1,1,N\r\n";
  }
  // After 37 letters the text starts at column 38, with each accented letter taking two bytes.
  // That puts the sharp s at columns 49 and 50, while Reporter ends at 49 and Next begins at 50,
  // so both fields cut the same character and one message must do. "BERM" is a literal of its own
  // because B and E are hexadecimal digits and would be read as part of the escape before them.
  const std::string kReport = std::string(37, 'x') +
                              "\xC3\x96.\xC3\x9C"
                              "BERM"
                              "\xC3\x84\xC3\x9FIG\r\n";
  // An LF inside a settings line spoils that line only: the joined A and B give no field, and Id
  // still works. If all lines end in LF, the file is one line and no definition is left, hence the
  // second warning. A source is taken for settings when it holds definitions and no line is longer
  // than they are; notes.txt has one definition but a longer first line, so nothing is said. The
  // warning does not stop the export: incidents.ini is still cut by the default settings, giving
  // "Id,1" and "4,N".
  const ExportCase kCases[] = {
      {"a source that mixes line ends",
       {{"S.INI", "Id,1,2,N\r\n"}, {"M.TXT", "R1\r\nbody\nmore\r\n"}},
       {"-s", "S.INI", "M.TXT"},
       "{\"file\":\"M.TXT\",\"line\":1,\"fields\":{\"Id\":\"R1\"},"
       "\"record\":\"R1\",\"body\":[\"body\\nmore\"],\"separator\":null}\n",
       "tagstamp-export: M.TXT:2: warning: an LF inside the line (the file "
       "mixes line ends); tagstamp reads it as part of the line (1 LF inside "
       "lines in all); " +
           fix("M.TXT") + "\n",
       0},
      {"settings that mix line ends",
       {{"S.INI", "Id,1,2,N\r\nA,1,1,N\nB,2,1,N\r\n"}, {"M.TXT", "R1\r\n"}},
       {"-s", "S.INI", "M.TXT"},
       "{\"file\":\"M.TXT\",\"line\":1,\"fields\":{\"Id\":\"R1\"},"
       "\"record\":\"R1\",\"body\":[],\"separator\":null}\n",
       "tagstamp-export: S.INI:2: warning: an LF inside the line (the file "
       "mixes line ends); tagstamp reads it as part of the line (1 LF inside "
       "lines in all); " +
           fix("S.INI") + "\n",
       0},
      {"settings whose lines end in LF alone",
       {{"S.INI", "Id,1,2,N\nWho,3,2,N\n"}, {"M.TXT", "R1xy\r\n"}},
       {"-s", "S.INI", "M.TXT"},
       "{\"file\":\"M.TXT\",\"line\":1,\"fields\":{},\"record\":\"R1xy\","
       "\"body\":[],\"separator\":null}\n",
       "tagstamp-export: S.INI: its lines end in LF alone, so tagstamp reads "
       "it as one line; " +
           fix("S.INI") +
           ", or give --newline=lf\n"
           "tagstamp-export: S.INI: warning: gives no field definition, so the "
           "messages have no fields\n",
       0},
      {"--newline=lf reads the settings by it too",
       {{"S.INI", "Id,1,2,N\nWho,3,2,N\n"}, {"M.TXT", "R1xy\n"}},
       {"-s", "S.INI", "--newline=lf", "M.TXT"},
       "{\"file\":\"M.TXT\",\"line\":1,\"fields\":{\"Id\":\"R1\","
       "\"Who\":\"xy\"},\"record\":\"R1xy\",\"body\":[],\"separator\":null}"
       "\n",
       "",
       0},
      {"a field that cuts a UTF-8 character, said once for its boundary",
       {{"S.INI", "Reporter,38,12,N\r\nNext,50,3,N\r\n"}, {"M.TXT", kReport}},
       {"-s", "S.INI", "M.TXT"},
       "",
       "tagstamp-export: M.TXT:1: field \"Reporter\" (columns 38 to 49) cuts "
       "the character at columns 49 to 50 in two; move or widen the field\n",
       1},
      {"more than 50 definitions",
       {{"S.INI", fifty}, {"M.TXT", ""}},
       {"-s", "S.INI", "M.TXT"},
       "",
       "tagstamp-export: S.INI:51: warning: a definition after the first 50, "
       "which tagstamp leaves out, as it does every one after it\n",
       0},
      {"the settings file forgotten, and no default there",
       {{"incidents.ini", kSettings}, {"shift.log", kSource}},
       {"incidents.ini", "shift.log"},
       "",
       "tagstamp-export: TAGSTAMP.INI: No such file or directory; give the "
       "settings file with -s FILE\n",
       2},
      {"the settings file forgotten where a default is there",
       {{"TAGSTAMP.INI", kSettings}, {"incidents.ini", kSettings}},
       {"incidents.ini"},
       "{\"file\":\"incidents.ini\",\"line\":1,\"fields\":{\"Id\":\"Id,1\","
       "\"Who\":\"4,N\"},\"record\":\"Id,1,4,N\",\"body\":[\"Who,6,6,Y\"],"
       "\"separator\":null}\n",
       "tagstamp-export: incidents.ini: warning: it looks like a settings file "
       "(2 lines are field definitions, and no line is longer than they "
       "are); give the settings file with -s FILE\n",
       0},
      {"a source with a line like a definition and a longer one looks like "
       "none",
       {{"TAGSTAMP.INI", kSettings},
        {"notes.txt",
         "R001 x, and a line longer than any definition\r\nId,1,4,N\r\n"}},
       {"notes.txt"},
       "{\"file\":\"notes.txt\",\"line\":1,\"fields\":{\"Id\":\"R001\","
       "\"Who\":\"x, and\"},\"record\":\"R001 x, and a line longer than any "
       "definition\",\"body\":[\"Id,1,4,N\"],\"separator\":null}\n",
       "",
       0},
  };
  // The files checked after each case include the inputs, so this also shows that the exporter
  // only suggests converting a file and leaves its bytes alone.
  for (const ExportCase& c : kCases) {
    Run(c);
  }
}

}  // namespace
}  // namespace tagstamp
