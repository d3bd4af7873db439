/*
 * Checks the two probes on real files, both for their answers and for what they leave behind: no
 * recorded error and a free shared channel.
 */
#include "textfile/file_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "textfile/test_files.h"

namespace tagstamp {
namespace {

using FileHelpers = TempDirTest;

TEST_F(FileHelpers, FileExistsTellsWhetherAFileCanBeRead) {
  WriteBytes("EMPTY.TXT", "");
  std::filesystem::create_directory("SUB");
  // FileExists clears an earlier failure before it opens anything, so this one must not turn the
  // answer to false.
  Record(ErrorCode::kDiskFull);
  EXPECT_TRUE(FileExists("EMPTY.TXT"));
  EXPECT_EQ(LastError(), ErrorCode::kNone);
  for (const char* name : {"", "MISSING.TXT", "SUB", "A;B", "NODIR/X"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(FileExists(name));
    EXPECT_EQ(LastError(), ErrorCode::kNone);
  }
  EXPECT_EQ(CloseChannel(kSharedChannel), ErrorCode::kNone);
  EXPECT_EQ(OpenForReading("EMPTY.TXT", kSharedChannel), ErrorCode::kNone);
}

TEST_F(FileHelpers, CountLinesIsExactAndLeavesNoTrace) {
  std::string many;
  // 40000 lines exceed the 32767 that a signed 16-bit count could hold.
  for (int i = 0; i < 40000; ++i) {
    many += "line\r\n";
  }
  WriteBytes("MANY.TXT", many);
  WriteBytes("EMPTY.TXT", "");
  EXPECT_EQ(CountLines("MANY.TXT"), 40000);
  EXPECT_EQ(CountLines("EMPTY.TXT"), 0);
  EXPECT_EQ(CountLines("MISSING.TXT"), 0);
  EXPECT_EQ(LastError(), ErrorCode::kNone);
  EXPECT_EQ(OpenForReading("MANY.TXT", kSharedChannel), ErrorCode::kNone);
}

TEST_F(FileHelpers, CountLinesCountsNothingWhileAFailureIsRecorded) {
  WriteBytes("IN.TXT", "a\r\nb\r\n");
  Record(ErrorCode::kFileNotFound);
  // The file opens, but the recorded failure makes CountLines skip the counting; it still closes
  // the channel and clears the error.
  EXPECT_EQ(CountLines("IN.TXT"), 0);
  EXPECT_EQ(LastError(), ErrorCode::kNone);
}

}  // namespace
}  // namespace tagstamp
