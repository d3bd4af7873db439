// Both companions, end to end: every message on standard error that names
// something from outside (a file, a code page, an option, a choice, a label)
// is valid UTF-8 that cannot move a terminal's cursor or reorder its line,
// whatever bytes the name holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "companion/shown_text.h"
#include "testing/files.h"
#include "testing/program.h"
#include "testing/reader_safe.h"

namespace tagstamp {
namespace {

const std::string kSep(37, '-');

// Every byte but NUL, which no argument can hold.
std::string EveryByte() {
  std::string bytes;
  for (int byte = 1; byte < 256; ++byte) {
    bytes.push_back(static_cast<char>(byte));
  }
  return bytes;
}

// The same without '/', so that it can be one file's name.
std::string EveryNameByte() {
  std::string bytes = EveryByte();
  bytes.erase(bytes.find('/'), 1);
  return bytes;
}

// Each control of C1 and each bidirectional control, as UTF-8.
std::string HiddenControls() {
  std::string text =
      "\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac"
      "\xe2\x80\xad\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81"
      "\xa9";
  for (int second = 0x80; second <= 0x9F; ++second) {
    text += "\xc2";
    text += static_cast<char>(second);
  }
  return text;
}

ProgramOptions Of(const std::string& program) {
  ProgramOptions options;
  options.program = program;
  return options;
}

struct MessageCase {
  const char* name;
  std::string program;
  // The files to make, given the name under test.
  std::function<void(const std::string& name)> setup;
  std::function<std::vector<std::string>(const std::string& name)> args;
  // What is said of the name, after "prog: " and the name shown.
  std::string said;
  int status;
  // The name can be a file's: no '/'.
  bool fileName = false;
  // Put before the name.
  std::string prefix = {};
  // The name holds no comma, which parts the exporter's list of code pages.
  bool noComma = false;
};

using CompanionMessages = FreshDirectoryTest;

TEST_F(CompanionMessages, EveryPathShowsWhatItNamesSafely) {
  const std::string check = CheckerPath();
  const std::string exporter = ExporterPath();
  const auto none = [](const std::string&) {};
  const auto settings = [](const std::string&) {
    WriteBytes("S.INI", "Id,1,4,N\r\n");
    WriteBytes("M.TXT", "R001 x\r\n");
  };
  const MessageCase kCases[] = {
      {"checker: a settings file that is not there", check, none,
       [](const std::string& n) { return std::vector<std::string>{n}; },
       ": No such file or directory", 2},
      {"checker: a source that is not there", check, settings,
       [](const std::string& n) {
         return std::vector<std::string>{"S.INI", n};
       },
       ": No such file or directory", 2},
      {"checker: an output in no directory", check, settings,
       [](const std::string& n) {
         return std::vector<std::string>{"-o", n + "/x", "S.INI"};
       },
       "/x: No such file or directory", 2},
      // iconv reads a name of no letter or digit as the locale's code page.
      {"checker: a code page", check, settings,
       [](const std::string& n) {
         return std::vector<std::string>{"-e", n, "S.INI"};
       },
       ": iconv knows no such code page", 2, false, "cp"},
      {"checker: a choice", check, settings,
       [](const std::string& n) {
         return std::vector<std::string>{"-f", n, "S.INI"};
       },
       "", 2},
      {"exporter: a settings file that is not there", exporter, none,
       [](const std::string& n) {
         return std::vector<std::string>{"-s", n, "M.TXT"};
       },
       ": No such file or directory", 2},
      {"exporter: a source that is not there", exporter, settings,
       [](const std::string& n) {
         return std::vector<std::string>{"-s", "S.INI", n};
       },
       ": No such file or directory", 1},
      {"exporter: an output in no directory", exporter, settings,
       [](const std::string& n) {
         return std::vector<std::string>{"-s", "S.INI", "-o", n + "/x",
                                         "M.TXT"};
       },
       "/x: No such file or directory", 2},
      {"exporter: a code page", exporter, settings,
       [](const std::string& n) {
         return std::vector<std::string>{"-s", "S.INI", "-e", n, "M.TXT"};
       },
       ": iconv knows no such code page", 2, false, "cp", true},
      {"exporter: a choice", exporter, settings,
       [](const std::string& n) {
         return std::vector<std::string>{"-s", "S.INI", "--newline", n,
                                         "M.TXT"};
       },
       "", 2},
      {"exporter: a source that looks like a settings file, its lines ending "
       "in LF alone",
       exporter,
       [](const std::string& n) {
         WriteBytes("S.INI", "Id,1,4,N\r\n");
         WriteBytes(n, "Id,1,4,N\nId,1,4,N\r\n");
       },
       [](const std::string& n) {
         return std::vector<std::string>{"-s", "S.INI", n};
       },
       "", 0, true},
  };
  for (const std::string& name : {EveryByte(), HiddenControls()}) {
    for (const MessageCase& c : kCases) {
      const bool allBytes = name == EveryByte();
      SCOPED_TRACE(std::string(c.name) +
                   (allBytes ? ", every byte" : ", hidden controls"));
      std::string used =
          c.prefix + (c.fileName && allBytes ? EveryNameByte() : name);
      if (c.noComma) {
        used.erase(std::remove(used.begin(), used.end(), ','), used.end());
      }
      ClearDir();
      c.setup(used);
      const RunResult run = RunProgram(c.args(used), Of(c.program));
      EXPECT_EQ(run.exitStatus, c.status) << run.stderrBytes;
      EXPECT_EQ(FaultForReader(run.stderrBytes), "") << run.stderrBytes;
      EXPECT_NE(run.stderrBytes.find(ShownText(used) + c.said),
                std::string::npos)
          << run.stderrBytes;
    }
  }
}

// A label reaches a message decoded; what it holds is shown as any name is.
TEST_F(CompanionMessages, ALabelInAMessageIsShownSafely) {
  std::string label;
  for (int byte = 1; byte < 128; ++byte) {
    if (byte != '\r' && byte != '\n' && byte != 26 && byte != ',' &&
        byte != ' ' && byte != '"') {
      label.push_back(static_cast<char>(byte));
    }
  }
  label += HiddenControls();
  // The field ends inside the two bytes of the e with an accent.
  WriteBytes("S.INI", label + ",1,2,N\r\n");
  WriteBytes("M.TXT", "a\xc3\xa9\r\n");
  const RunResult run =
      RunProgram({"-s", "S.INI", "M.TXT"}, Of(ExporterPath()));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(FaultForReader(run.stderrBytes), "") << run.stderrBytes;
  EXPECT_EQ(run.stderrBytes, "tagstamp-export: M.TXT:1: field \"" +
                                 ShownText(label) +
                                 "\" (columns 1 to 2) cuts the character at "
                                 "columns 2 to 3 in two; move or widen the "
                                 "field\n");
}

}  // namespace
}  // namespace tagstamp
