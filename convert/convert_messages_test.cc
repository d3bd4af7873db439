/*
 * Tests the conversion at two levels. The Conversion tests run the built program in a temporary
 * directory and compare every file there afterwards, so they also cover the settings, the
 * arguments and the exit status. The ConversionFaults tests call ConvertMessages in this process
 * with a ScriptedOs in place, which lets them change the source between its two passes or refuse
 * an open or a write. In both, a failure shows only in what the files hold, as nothing is printed.
 */
#include "convert/convert_messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "testing/program.h"
#include "textfile/channel.h"
#include "textfile/test_files.h"

namespace tagstamp {
namespace {

// Built apart from kSeparatorLine, so that a change to the length of that constant makes these
// tests fail.
const std::string kSep(37, '-');
// Each entry is a label, a 1-based column, a length and a flag for starting a new line. Name takes
// columns 1 to 10, Date 11 to 18 and Ref 19 to 24, and Ref's Y puts it on its own output line.
const std::string kExampleSettings =
    "; the worked example\r\nName,1,10,N\r\nDate,11,8,N\r\nRef,19,6,Y\r\n";

// The last line gets its CR LF too, and an empty list gives an empty file.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\r\n";
  }
  return text;
}

class Conversion : public TempDirTest {
 protected:
  // Converts IN.TXT to OUT.TXT through the built program and checks that
  // nothing is printed, the status is 0, and no other file changes.
  void ExpectConversion(const std::string& settings, const std::string& source,
                        const std::string& output) {
    WriteBytes("TAGSTAMP.INI", settings);
    WriteBytes("IN.TXT", source);
    // The names are passed in lower case while the files are IN.TXT and OUT.TXT, so each
    // conversion also checks that names are turned to upper case.
    const RunResult run = RunProgram({"in.txt", "out.txt"});
    EXPECT_EQ(run.stdoutBytes, "");
    EXPECT_EQ(run.exitStatus, 0);
    const std::map<std::string, std::string> expected = {
        {"TAGSTAMP.INI", settings}, {"IN.TXT", source}, {"OUT.TXT", output}};
    // Comparing the whole directory shows that the source and the settings are untouched and that
    // no extra file is left behind.
    EXPECT_EQ(AllFiles(Dir()), expected);
  }
};

// The value of Name keeps its ten columns, so SMITH is followed by five blanks of its own and the
// two of the field gap. The empty line after the first separator is dropped and leaves JONES as
// the record, and a separator with text after it still ends its message.
TEST_F(Conversion, WorkedExample) {
  const std::string source = CrLf({
      "SMITH     01/02/93AB1234",
      "Hello there   ",
      "",
      "How are you?",
      kSep,
      "",
      "JONES     03/04/93XY9876",
      "Second message",
      kSep + " end",
  });
  ExpectConversion(kExampleSettings, source,
                   CrLf({
                       "Name SMITH       Date 01/02/93",
                       "Ref AB1234",
                       "Message content:-",
                       "Hello there",
                       "How are you?",
                       kSep,
                       "Name JONES       Date 03/04/93",
                       "Ref XY9876",
                       "Message content:-",
                       "Second message",
                       kSep + " end",
                   }));
}

struct EdgeCase {
  const char* name;
  std::vector<std::string> source;
  std::vector<std::string> output;
  std::string settings = kExampleSettings;
};

TEST_F(Conversion, EdgeCases) {
  const std::string sep36(36, '-');
  // A separator in record position is cut like any other line: of its 37 dashes Name takes 10,
  // Date 8 and Ref 6, and the last 13 belong to no field. A line of three blanks is a value when
  // it is the record, but is trimmed to an empty line in the body, whereas a truly empty line is
  // dropped. In the last case Far begins at offset 99998, beyond the ten bytes there are, and so
  // is empty, while Body's length is cut down to ten.
  const EdgeCase kCases[] = {
      {"a separator first is a record line",
       {kSep, "body"},
       {"Name ----------  Date --------", "Ref ------", "Message content:-",
        "body"}},
      {"a second separator in a row is the next record",
       {"SMITH", kSep, kSep, "body"},
       {"Name SMITH  Date ", "Ref ", kSep, "Name ----------  Date --------",
        "Ref ------", "Message content:-", "body"}},
      {"longer separators are copied whole, 36 dashes are body",
       {"R", sep36, kSep + "--- x   ", "R"},
       {"Name R  Date ", "Ref ", "Message content:-", sep36, kSep + "--- x",
        "Name R  Date ", "Ref "}},
      {"blank lines: empty in body position, cut in record position",
       {"   ", "R", "", "   ", "x"},
       {"Name      Date ", "Ref ", "Message content:-", "R", "", "x"}},
      {"no body, no caption; the caption once, after the separator",
       {"R", kSep, "R", "a", "", "b", kSep},
       {"Name R  Date ", "Ref ", kSep, "Name R  Date ", "Ref ",
        "Message content:-", "a", "b", kSep}},
      {"body keeps leading blanks, loses trailing ones",
       {"R", "  indented  \t  "},
       {"Name R  Date ", "Ref ", "Message content:-", "  indented  \t"}},
      {"an empty table drops record lines",
       {"R1", "body", kSep, "R2"},
       {"Message content:-", "body", kSep},
       "; nothing\r\n"},
      {"a short record line", {"SMITH"}, {"Name SMITH  Date ", "Ref "}},
      {"entry 1's flag is never consulted; values keep their blanks",
       {"ab  cd"},
       {"A ab    B cd"},
       "A,1,4,Y\r\nB,5,9,N\r\n"},
      {"a field past a long line's end, a length past it",
       {"0123456789"},
       {"Far ", "Body 0123456789"},
       "Far,99999,5,N\r\nBody,1,99999,Y\r\n"},
  };
  for (const EdgeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ExpectConversion(c.settings, CrLf(c.source), CrLf(c.output));
  }
}

// An LF ends no line, so both lines are read as one record. The fields stop at column 24, just
// before the first LF at column 25, and "body" therefore appears nowhere in the output.
TEST_F(Conversion, LineFeedOnlyFileIsOneRecord) {
  ExpectConversion(kExampleSettings, "SMITH     01/02/93AB1234\nbody\n",
                   CrLf({"Name SMITH       Date 01/02/93", "Ref AB1234"}));
}

TEST_F(Conversion, LongFilesAndLongLinesConvertWhole) {
  std::vector<std::string> source;
  std::vector<std::string> output;
  for (int i = 0; i < 10000; ++i) {
    const std::string n = std::to_string(i);
    source.insert(source.end(), {"R" + n, "b" + n, "", kSep});
    output.insert(output.end(),
                  {"Id R" + n, "Message content:-", "b" + n, kSep});
  }
  // A single line of 40000 bytes, followed by a short one that shows reading goes on at the right
  // place. This last message has no separator, so the end of the file ends it.
  const std::string longLine(40000, 'L');
  source.insert(source.end(), {"LAST", longLine, "after"});
  output.insert(output.end(),
                {"Id LAST", "Message content:-", longLine, "after"});
  ExpectConversion("Id,1,8,N\r\n", CrLf(source), CrLf(output));
}

TEST_F(Conversion, AnOutputThatCannotBeOpenedWritesNothing) {
  WriteBytes("TAGSTAMP.INI", kExampleSettings);
  const std::string source = CrLf({"SMITH", "body"});
  WriteBytes("IN.TXT", source);
  std::filesystem::create_directory("OUTDIR");
  // In turn: no output name, a directory, the source itself, a device that refuses every write,
  // and a directory that does not exist.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"IN.TXT"},
                                             {"IN.TXT", "OUTDIR"},
                                             {"IN.TXT", "IN.TXT"},
                                             {"IN.TXT", "/dev/full"},
                                             {"IN.TXT", "NODIR/OUT.TXT"}}) {
    SCOPED_TRACE(args.back());
    const RunResult run = RunProgram(args);
    EXPECT_EQ(run.stdoutBytes, "");
    // A failed output does not change the exit status, so the files are the only evidence.
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(AllFiles(Dir()),
              (std::map<std::string, std::string>{
                  {"TAGSTAMP.INI", kExampleSettings}, {"IN.TXT", source}}));
  }
}

// Faults a real run can meet that a disk will not give on demand, injected
// through the file services while the conversion runs in this process.
class ConversionFaults : public TempDirTest {
 protected:
  // A one-field table made in memory, so that no settings file is read through the scripted
  // services. `count` has to match the entries filled in, as the record layout goes by it.
  static FieldTable IdTable() {
    FieldTable table;
    table.entries[0] = FieldDefinition{"Id", 1, 8, false};
    table.count = 1;
    return table;
  }
};

// The count from the first pass bounds the loop. A source that grew from two lines to four gives
// only its first two. In one that shrank from four to two, the third and fourth reads fail and are
// passed over as lost, rather than writing the line before again.
TEST_F(ConversionFaults, ASourceChangedBetweenCountAndReadHandlesNoLineTwice) {
  struct ChangeCase {
    const char* name;
    std::string counted;
    std::string read;
    std::string output;
  };
  const ChangeCase kCases[] = {
      {"shrinks", CrLf({"R1", "b1", "b2", "b3"}), CrLf({"R1", "b1"}),
       CrLf({"Id R1", "Message content:-", "b1"})},
      {"grows", CrLf({"R1", "b1"}), CrLf({"R1", "b1", "b2", "b3"}),
       CrLf({"Id R1", "Message content:-", "b1"})},
      {"is emptied", CrLf({"R1", "b1"}), "", ""},
  };
  for (const ChangeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteBytes("IN.TXT", c.counted);
    std::filesystem::remove("OUT.TXT");
    // Reads past the end in an earlier case leave a failure in LastError, and each case has to
    // start without one.
    ClearLastError();
    ScriptedOs os;
    int opens = 0;
    os.beforeOpenReadOnly = [&](const std::string& path) {
      // The source is opened once to count its lines and once to read them; swapping the contents
      // just before the second opening falls exactly between the passes.
      if (path.ends_with("IN.TXT") && ++opens == 2) {
        WriteBytes("IN.TXT", c.read);
      }
    };
    ConvertMessages("IN.TXT", "OUT.TXT", IdTable());
    // Shows that the swap took place; with any other number of openings the case would not test
    // what its name says.
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(ReadBytes("OUT.TXT"), c.output);
    EXPECT_EQ(os.console, "");
  }
}

TEST_F(ConversionFaults, AnOutputThatFailsStillReadsTheSourceThrough) {
  std::vector<std::string> lines;
  // No separator is among these lines, so only R0 is a record, and R10, R20 and the rest are body.
  for (int i = 0; i < 300; ++i) {
    lines.push_back(i % 10 == 0 ? "R" + std::to_string(i) : "body line");
  }
  // The text is 3139 bytes: 109 in the R lines, 2430 in the 270 body lines and 600 in line ends.
  // Two full passes therefore read 6278.
  const std::string source = CrLf(lines);
  const std::string old = "OLD\r\n";
  struct OutputCase {
    const char* name;
    const char* output;
    // Points to the ScriptedOs member that holds the error to inject, or is null where the device
    // itself does the refusing.
    int ScriptedOs::*refusal;
    int error;
    // What OUT.TXT holds afterwards.
    std::string left;
  };
  // A refused open leaves the old contents as they were, and the full device never touches
  // OUT.TXT.
  const OutputCase kCases[] = {
      {"full device", "/dev/full", nullptr, 0, old},
      {"read-only file", "OUT.TXT", &ScriptedOs::openWriteOnlyError, EACCES,
       old},
      {"read-only file system", "OUT.TXT", &ScriptedOs::openWriteOnlyError,
       EROFS, old},
      // The old contents go at the first transfer, before the refusal.
      {"writes refused", "OUT.TXT", &ScriptedOs::writeError, EACCES, ""},
  };
  for (const OutputCase& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteBytes("IN.TXT", source);
    WriteBytes("OUT.TXT", old);
    // As in a run: the settings loading leaves no failure behind.
    ClearLastError();
    ScriptedOs os;
    // A null member pointer must not be applied to an object, so the full-device case skips this.
    if (c.refusal != nullptr) {
      os.*c.refusal = c.error;
    }
    ConvertMessages("IN.TXT", c.output, IdTable());
    // Counted once and read once, to the end.
    EXPECT_EQ(os.bytesRead, 2 * static_cast<std::int64_t>(source.size()));
    EXPECT_EQ(os.console, "");
    EXPECT_EQ(ReadBytes("OUT.TXT"), c.left);
    // Both channels are free again.
    EXPECT_EQ(OpenForReading("IN.TXT", kFirstChannel), ErrorCode::kNone);
    EXPECT_EQ(OpenForReading("IN.TXT", kFirstChannel + 1), ErrorCode::kNone);
    // Lets go of the two channels just opened, so that the next case finds them free.
    EXPECT_EQ(CloseAllChannels(), ErrorCode::kNone);
  }
}

}  // namespace
}  // namespace tagstamp
