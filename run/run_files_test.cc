/*
 * Feeds command texts straight to ResolveRunFiles in a temporary directory, then checks the names
 * it stores and the files on disk. One test walks a table of cases, each from an emptied
 * directory; the other scripts a failing open to check that an existing output keeps its bytes.
 */
#include "run/run_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "base/error.h"
#include "textfile/test_files.h"

namespace tagstamp {
namespace {

using Files = std::map<std::string, std::string>;

struct RunFilesCase {
  const char* name;
  std::string command;
  Files before;
  RunFiles expected;
  Files after;
};

const std::string kCreated = "Creating File for Output\r\n";

class ResolveRunFilesTest : public TempDirTest {
 protected:
  void Clear() {
    for (const auto& entry : std::filesystem::directory_iterator(Dir())) {
      std::filesystem::remove_all(entry.path());
    }
  }
};

// sought is the first name as asked for, so it is filled in even where source is empty because the
// file is missing.
RunFiles Expect(std::string source, std::string output, std::string settings,
                std::string sought) {
  RunFiles files;
  files.sourceName = std::move(source);
  files.outputName = std::move(output);
  files.settingsName = std::move(settings);
  files.soughtSourceName = std::move(sought);
  return files;
}

TEST_F(ResolveRunFilesTest, TakesNamesThatCanBeOpened) {
  // The default name is expected both when no third name is given and when the third name has no
  // file.
  const std::string ini = "TAGSTAMP.INI";
  const RunFilesCase kCases[] = {
      {"empty command line", "   ", {}, Expect("", "", ini, ""), {}},
      {"one name",
       "IN.TXT",
       {{"IN.TXT", "m"}},
       Expect("IN.TXT", "", ini, "IN.TXT"),
       {{"IN.TXT", "m"}}},
      {"missing output is created",
       "IN.TXT OUT.TXT",
       {{"IN.TXT", "m"}},
       Expect("IN.TXT", "OUT.TXT", ini, "IN.TXT"),
       {{"IN.TXT", "m"}, {"OUT.TXT", kCreated}}},
      {"names are upper-cased and matched",
       "in.txt out.txt",
       {{"in.txt", "m"}, {"out.txt", "old"}},
       Expect("IN.TXT", "OUT.TXT", ini, "IN.TXT"),
       {{"in.txt", "m"}, {"out.txt", "old"}}},
      {"third name found",
       "IN.TXT OUT.TXT my.ini",
       {{"MY.INI", "s"}},
       Expect("", "OUT.TXT", "MY.INI", "IN.TXT"),
       {{"MY.INI", "s"}, {"OUT.TXT", kCreated}}},
      {"third name missing",
       "IN.TXT OUT.TXT MY.INI",
       {},
       Expect("", "OUT.TXT", ini, "IN.TXT"),
       {{"OUT.TXT", kCreated}}},
      {"third part runs to the end",
       "IN.TXT OUT.TXT MY.INI  EXTRA",
       {{"MY.INI  EXTRA", "s"}},
       Expect("", "OUT.TXT", "MY.INI  EXTRA", "IN.TXT"),
       {{"MY.INI  EXTRA", "s"}, {"OUT.TXT", kCreated}}},
      {"two blanks leave the second name empty",
       "IN.TXT  OUT.TXT",
       {{"OUT.TXT", "s"}},
       Expect("", "", "OUT.TXT", "IN.TXT"),
       {{"OUT.TXT", "s"}}},
      {"blanks at both ends",
       "   IN.TXT   ",
       {{"IN.TXT", "m"}},
       Expect("IN.TXT", "", ini, "IN.TXT"),
       {{"IN.TXT", "m"}}},
      {"cut at a carriage return",
       "IN.TXT\rOUT.TXT",
       {},
       Expect("", "", ini, "IN.TXT"),
       {}},
      {"output in a missing directory",
       "IN.TXT NODIR/OUT.TXT",
       {},
       Expect("", "", ini, "IN.TXT"),
       {}},
      {"invalid output name",
       "IN.TXT OUT;TXT",
       {},
       Expect("", "", ini, "IN.TXT"),
       {}},
  };
  for (const RunFilesCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // An OUT.TXT created by one case would count as existing in the next and would not be created
    // afresh.
    Clear();
    for (const auto& [file, bytes] : c.before) {
      WriteBytes(file, bytes);
    }
    // Fresh for each case, because ResolveRunFiles leaves a name untouched when its file is not
    // found, and an old one would show through.
    RunFiles files;
    ResolveRunFiles(c.command, &files);
    EXPECT_EQ(files.sourceName, c.expected.sourceName);
    EXPECT_EQ(files.outputName, c.expected.outputName);
    EXPECT_EQ(files.settingsName, c.expected.settingsName);
    EXPECT_EQ(files.soughtSourceName, c.expected.soughtSourceName);
    EXPECT_EQ(AllFiles(Dir()), c.after);
    // Holds even where the output could not be created: that failure shows as an empty outputName.
    EXPECT_EQ(LastError(), ErrorCode::kNone);
  }
}

TEST_F(ResolveRunFilesTest, AnUnreadableExistingOutputIsLeftAsItIs) {
  WriteBytes("OUT.TXT", "precious\r\n");
  // The file is there, but read-only opens now fail with EACCES, so it looks missing and the
  // creating branch runs. OpenNewForWriting must then refuse a name that exists, or the old bytes
  // would be lost.
  ScriptedOs os;
  os.openReadOnlyError = EACCES;
  RunFiles files;
  ResolveRunFiles("IN.TXT OUT.TXT", &files);
  EXPECT_EQ(files.outputName, "");
  EXPECT_EQ(ReadBytes("OUT.TXT"), "precious\r\n");
}

}  // namespace
}  // namespace tagstamp
