/*
 * Checks wrapping, uncut items and failed writes against a scripted system that records console
 * output; the wrapping tests reset the column first, since it outlives a test.
 */
#include "run/console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "textfile/test_files.h"

namespace tagstamp {
namespace {

using Console = TempDirTest;

TEST_F(Console, AnItemThatDoesNotFitStartsALineOfItsOwn) {
  const std::string fixed = "ERROR:  Could not find INI file ";
  struct Case {
    std::size_t nameLength;
    bool wraps;
  };
  // The fixed text is 32 bytes, so a 48-byte name ends exactly at 80.
  for (const Case& c : {Case{48, false}, Case{49, true}, Case{120, true}}) {
    SCOPED_TRACE(c.nameLength);
    ScriptedOs os;
    ResetConsoleColumn();
    const std::string name(c.nameLength, 'N');
    EXPECT_EQ(WriteConsoleLine({fixed, name}), ErrorCode::kNone);
    // A column left at 80 would put an extra line end before this item.
    EXPECT_EQ(WriteConsoleLine({"next"}), ErrorCode::kNone);
    EXPECT_EQ(os.console,
              fixed + (c.wraps ? "\r\n" : "") + name + "\r\nnext\r\n");
  }
}

TEST_F(Console, ALongFirstItemIsWrittenWhole) {
  ScriptedOs os;
  ResetConsoleColumn();
  const std::string item(100, 'x');
  // The column is 100 after the first item, so the second wraps.
  EXPECT_EQ(WriteConsoleLine({item, "y"}), ErrorCode::kNone);
  EXPECT_EQ(os.console, item + "\r\ny\r\n");
}

TEST_F(Console, AFailedWriteDropsTheRestOfTheLine) {
  ScriptedOs os;
  os.consoleError = EPIPE;
  EXPECT_EQ(WriteConsoleLine({"a", "b"}), ErrorCode::kPathFileAccessError);
  os.consoleError = ENOSPC;
  EXPECT_EQ(WriteConsoleLine({"a"}), ErrorCode::kDiskFull);
  EXPECT_EQ(os.console, "");
}

}  // namespace
}  // namespace tagstamp
