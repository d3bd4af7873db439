/*
 * Runs the channels against real files: a test puts bytes on disk, passes text through a channel
 * and compares the file or the lines that come back. By habit channel 1 reads and channel 2
 * writes, and since channels outlive the calls that open them, one has to be freed before a helper
 * can open it again. System errors that a disk won't give on demand come from a ScriptedOs, whose
 * fields hold the errno or limit to apply; where later steps need ordinary calls, it lives in an
 * inner block.
 */
#include "textfile/channel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "textfile/file_helpers.h"
#include "textfile/test_files.h"

namespace tagstamp {
namespace {

using namespace std::string_literals;

using ChannelTest = TempDirTest;

// Needs channel 1 free and leaves it free. The loop stops at any failure, so a refused read would
// show up as a list that is too short, not as an error of its own.
std::vector<std::string> ReadAllLines(const std::string& name) {
  std::vector<std::string> lines;
  EXPECT_EQ(OpenForReading(name, 1), ErrorCode::kNone);
  std::string line;
  while (ReadLine(1, &line) == ErrorCode::kNone) {
    lines.push_back(line);
  }
  EXPECT_EQ(CloseChannel(1), ErrorCode::kNone);
  return lines;
}

TEST_F(ChannelTest, ReadLineFollowsTheByteRules) {
  // 511 bytes put the next byte at offset 511, the last of the first 512-byte buffer, and the one
  // after it at the start of the second. The CR LF must still count as one break.
  const std::string full(511, 'x');
  std::vector<LineCase> cases = LineRuleCases();
  cases.push_back(
      {"cr lf split by the buffer edge", full + "\r\nz", {full, "z"}});
  // LF CR is not a break here, split or not, so all 514 bytes make one line.
  cases.push_back(
      {"lf cr split by the buffer edge", full + "\n\rz", {full + "\n\rz"}});
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("IN.TXT", c.bytes);
    EXPECT_EQ(ReadAllLines("IN.TXT"), c.lines);
    // CountLines opens channel 1 itself, so this works because ReadAllLines has closed it.
    EXPECT_EQ(CountLines("IN.TXT"), static_cast<std::int64_t>(c.lines.size()));
  }
}

TEST_F(ChannelTest, LinesOfAnyLengthAreReadWhole) {
  // The line covers offsets 3 to 40002 and so has to be joined from 79 buffers.
  const std::string longLine(40000, 'q');
  WriteBytes("IN.TXT", "a\r\n" + longLine + "\r\nb\r\n");
  EXPECT_EQ(ReadAllLines("IN.TXT"),
            (std::vector<std::string>{"a", longLine, "b"}));
}

TEST_F(ChannelTest, ReadPastTheEndKeepsTheDestination) {
  WriteBytes("IN.TXT", "one\r\n");
  ASSERT_EQ(OpenForReading("IN.TXT", 1), ErrorCode::kNone);
  std::string line = "before";
  EXPECT_EQ(ReadLine(1, &line), ErrorCode::kNone);
  EXPECT_EQ(line, "one");
  // The final CR LF ends "one" and starts no empty line after it. Asking again gives the same
  // answer.
  EXPECT_EQ(ReadLine(1, &line), ErrorCode::kInputPastEndOfFile);
  EXPECT_EQ(ReadLine(1, &line), ErrorCode::kInputPastEndOfFile);
  EXPECT_EQ(line, "one");
}

TEST_F(ChannelTest, PiecesMakeOneLine) {
  ASSERT_EQ(OpenForWriting("OUT.TXT", 2), ErrorCode::kNone);
  EXPECT_EQ(WriteText(2, "A"), ErrorCode::kNone);
  EXPECT_EQ(WriteText(2, " "), ErrorCode::kNone);
  EXPECT_EQ(WriteText(2, "B"), ErrorCode::kNone);
  // An empty text adds just CR LF, which ends the line that the three pieces began.
  EXPECT_EQ(WriteLine(2, ""), ErrorCode::kNone);
  // The s suffix keeps all four bytes; as a plain literal the text would end at the leading NUL.
  // Byte 26 ends the data for reading, but is written like any other.
  EXPECT_EQ(WriteText(2, "\0\x1a\r\n"s), ErrorCode::kNone);
  EXPECT_EQ(CloseChannel(2), ErrorCode::kNone);
  EXPECT_EQ(ReadBytes("OUT.TXT"), "A B\r\n\0\x1a\r\n"s);
}

TEST_F(ChannelTest, ReservedRoomIsAllOrNothing) {
  ASSERT_EQ(OpenForWriting("OUT.TXT", 2), ErrorCode::kNone);
  char* room = ReserveBuffered(2, 5);
  ASSERT_NE(room, nullptr);
  std::memcpy(room, "A B\r\n", 5);
  // 5 + 507 bytes fill the buffer exactly; one more would need a transfer.
  const std::string fill(507, 'x');
  room = ReserveBuffered(2, fill.size());
  ASSERT_NE(room, nullptr);
  fill.copy(room, fill.size());
  // A full buffer must give null rather than be written out to make room, which the empty file
  // below confirms. Zero bytes still fit, so that request gets a pointer.
  EXPECT_EQ(ReserveBuffered(2, 1), nullptr);
  EXPECT_NE(ReserveBuffered(2, 0), nullptr);
  EXPECT_EQ(ReadBytes("OUT.TXT"), "");
  EXPECT_EQ(CloseChannel(2), ErrorCode::kNone);
  EXPECT_EQ(ReadBytes("OUT.TXT"), "A B\r\n" + fill);

  // Only a channel open for writing gives room.
  ASSERT_EQ(OpenForReading("OUT.TXT", 1), ErrorCode::kNone);
  // 0 and 256 lie outside the channel range, 1 is open for reading and 2 was closed above.
  for (const ChannelNumber channel : {0, 1, 2, 256}) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(ReserveBuffered(channel, 1), nullptr);
  }
}

TEST_F(ChannelTest, OldContentsGoAtTheFirstTransferOrAtClose) {
  WriteBytes("OUT.TXT", "old contents\r\n");
  ASSERT_EQ(OpenForWriting("OUT.TXT", 2), ErrorCode::kNone);
  EXPECT_EQ(WriteLine(2, std::string(510, 'a')), ErrorCode::kNone);
  // 512 bytes fit the buffer: nothing has reached the file yet.
  EXPECT_EQ(ReadBytes("OUT.TXT"), "old contents\r\n");
  // Byte 513 forces the transfer: the old contents are cut, the 512 buffered bytes go out, and "b"
  // waits in the buffer until the close.
  EXPECT_EQ(WriteText(2, "b"), ErrorCode::kNone);
  EXPECT_EQ(ReadBytes("OUT.TXT"), std::string(510, 'a') + "\r\n");
  EXPECT_EQ(CloseChannel(2), ErrorCode::kNone);
  EXPECT_EQ(ReadBytes("OUT.TXT"), std::string(510, 'a') + "\r\nb");

  ASSERT_EQ(OpenForWriting("OUT.TXT", 2), ErrorCode::kNone);
  // With nothing written there was no transfer, so the close has to do the cutting.
  EXPECT_EQ(CloseChannel(2), ErrorCode::kNone);
  EXPECT_EQ(ReadBytes("OUT.TXT"), "");
}

TEST_F(ChannelTest, CloseAllChannelsCompletesAPartlyWrittenFile) {
  // The writer comes first because a file open for writing may still be opened for reading, while
  // the reverse order is refused with kFileAlreadyOpen.
  ASSERT_EQ(OpenForWriting("OUT.TXT", 2), ErrorCode::kNone);
  ASSERT_EQ(OpenForReading("OUT.TXT", 1), ErrorCode::kNone);
  EXPECT_EQ(WriteLine(2, "short"), ErrorCode::kNone);
  EXPECT_EQ(CloseAllChannels(), ErrorCode::kNone);
  EXPECT_EQ(ReadBytes("OUT.TXT"), "short\r\n");
  EXPECT_EQ(WriteLine(2, "x"), ErrorCode::kBadFileNameOrNumber);
}

TEST_F(ChannelTest, ModeAndStateErrors) {
  WriteBytes("IN.TXT", "x\r\n");
  std::string line = "kept";
  EXPECT_EQ(WriteLine(2, "x"), ErrorCode::kBadFileNameOrNumber);
  EXPECT_EQ(ReadLine(1, &line), ErrorCode::kBadFileNameOrNumber);
  EXPECT_EQ(CloseChannel(2), ErrorCode::kNone);
  // An empty name shares its code with a channel number out of range.
  EXPECT_EQ(OpenForReading("", 1), ErrorCode::kBadFileNameOrNumber);
  EXPECT_EQ(OpenForWriting("", 2), ErrorCode::kBadFileNameOrNumber);
  EXPECT_EQ(OpenForReading("IN.TXT", 0), ErrorCode::kBadFileNameOrNumber);
  EXPECT_EQ(OpenForReading("IN.TXT", 256), ErrorCode::kBadFileNameOrNumber);

  ASSERT_EQ(OpenForReading("IN.TXT", 1), ErrorCode::kNone);
  // The two wrong directions differ: writing to a reading channel is a bad mode, while reading
  // from a writing channel, below, looks like the end of the data.
  EXPECT_EQ(WriteText(1, "x"), ErrorCode::kBadFileMode);
  EXPECT_EQ(OpenForReading("IN.TXT", 1), ErrorCode::kFileAlreadyOpen);
  EXPECT_EQ(OpenForWriting("OTHER.TXT", 1), ErrorCode::kFileAlreadyOpen);
  // The same file open on another channel, also through another spelling.
  EXPECT_EQ(OpenForWriting("IN.TXT", 2), ErrorCode::kFileAlreadyOpen);
  // Name lookup folds case when there is no exact match, so this finds IN.TXT; device and inode
  // then show that it is the same file.
  EXPECT_EQ(OpenForWriting("in.txt", 2), ErrorCode::kFileAlreadyOpen);
  EXPECT_EQ(OpenForWriting("./IN.TXT", 2), ErrorCode::kFileAlreadyOpen);
  ASSERT_EQ(OpenForWriting("OUT.TXT", 2), ErrorCode::kNone);
  EXPECT_EQ(ReadLine(2, &line), ErrorCode::kInputPastEndOfFile);
  EXPECT_EQ(line, "kept");
  EXPECT_EQ(CloseAllChannels(), ErrorCode::kNone);
  EXPECT_EQ(ReadBytes("IN.TXT"), "x\r\n");
}

TEST_F(ChannelTest, OpenRefusalsOnARealDisk) {
  std::filesystem::create_directory("SUB");
  WriteBytes("PLAIN", "x");
  EXPECT_EQ(OpenForReading("MISSING.TXT", 1), ErrorCode::kFileNotFound);
  EXPECT_EQ(OpenForReading("NODIR/IN.TXT", 1), ErrorCode::kPathNotFound);
  // PLAIN is a regular file, so it cannot be entered as a directory and counts as a missing path.
  EXPECT_EQ(OpenForReading("PLAIN/IN.TXT", 1), ErrorCode::kPathNotFound);
  EXPECT_EQ(OpenForReading("SUB", 1), ErrorCode::kPathFileAccessError);
  // Only a regular file is read, and opening anything else never waits.
  ASSERT_EQ(::mkfifo("FIFO", 0600), 0);
  EXPECT_EQ(OpenForReading("FIFO", 1), ErrorCode::kPathFileAccessError);
  EXPECT_EQ(OpenForReading("/dev/null", 1), ErrorCode::kPathFileAccessError);
  EXPECT_EQ(OpenForReading("A,B", 1), ErrorCode::kBadFileName);
  // A colon is accepted as the second byte alone, where it marks a device, hence a code other than
  // that for the forbidden comma.
  EXPECT_EQ(OpenForReading("C:X", 1), ErrorCode::kDeviceUnavailable);
  // A name of PATH_MAX bytes or more is refused before any lookup.
  EXPECT_EQ(OpenForReading(std::string(5000, 'n'), 1), ErrorCode::kBadFileName);
  EXPECT_EQ(OpenForWriting("NODIR/OUT.TXT", 2), ErrorCode::kPathNotFound);
  EXPECT_EQ(OpenForWriting("SUB", 2), ErrorCode::kPathFileAccessError);
  EXPECT_EQ(OpenNewForWriting("PLAIN", 2), ErrorCode::kPathFileAccessError);
  EXPECT_EQ(ReadBytes("PLAIN"), "x");
  EXPECT_FALSE(std::filesystem::exists("NODIR"));
}

// One scripted refusal: `field` selects the ScriptedOs member that receives `error`, so a single
// loop can cover both ways of opening.
struct RefusalCase {
  const char* name;
  int ScriptedOs::*field;
  int error;
  bool forWriting;
  ErrorCode expected;
};

TEST_F(ChannelTest, OpenRefusalsAreSorted) {
  // The file must exist, or writing would go on to create it and meet createError instead of
  // openWriteOnlyError.
  WriteBytes("EXISTS.TXT", "x");
  // The same error can sort differently by direction: running out of handles reads as a missing
  // file, but stops a write with kTooManyFiles.
  const RefusalCase kCases[] = {
      {"read: refused", &ScriptedOs::openReadOnlyError, EACCES, false,
       ErrorCode::kPathFileAccessError},
      {"read: read-only fs", &ScriptedOs::openReadOnlyError, EROFS, false,
       ErrorCode::kPathFileAccessError},
      {"read: held by another", &ScriptedOs::openReadOnlyError, ETXTBSY, false,
       ErrorCode::kPermissionDenied},
      {"read: busy", &ScriptedOs::openReadOnlyError, EBUSY, false,
       ErrorCode::kPermissionDenied},
      {"read: no handle", &ScriptedOs::openReadOnlyError, EMFILE, false,
       ErrorCode::kFileNotFound},
      {"read: anything else", &ScriptedOs::openReadOnlyError, EIO, false,
       ErrorCode::kFileNotFound},
      {"write: refused", &ScriptedOs::openWriteOnlyError, EACCES, true,
       ErrorCode::kPathFileAccessError},
      {"write: held by another", &ScriptedOs::openWriteOnlyError, ETXTBSY, true,
       ErrorCode::kPermissionDenied},
      {"write: no handle", &ScriptedOs::openWriteOnlyError, ENFILE, true,
       ErrorCode::kTooManyFiles},
  };
  for (const RefusalCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new object for each case keeps one case's error from reaching the next.
    ScriptedOs os;
    os.*c.field = c.error;
    const ErrorCode got = c.forWriting ? OpenForWriting("EXISTS.TXT", 2)
                                       : OpenForReading("EXISTS.TXT", 1);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(CloseAllChannels(), ErrorCode::kNone);
  }
  EXPECT_EQ(ReadBytes("EXISTS.TXT"), "x");
}

TEST_F(ChannelTest, CreationRefusalsAreSorted) {
  const std::pair<int, ErrorCode> kCases[] = {
      {ENOSPC, ErrorCode::kTooManyFiles},
      {EDQUOT, ErrorCode::kTooManyFiles},
      {EACCES, ErrorCode::kPathFileAccessError},
      {EROFS, ErrorCode::kPathFileAccessError},
      {EMFILE, ErrorCode::kTooManyFiles},
  };
  // NEW.TXT can serve every pass because a refused creation leaves no file behind.
  for (const auto& [error, expected] : kCases) {
    SCOPED_TRACE(error);
    ScriptedOs os;
    os.createError = error;
    EXPECT_EQ(OpenForWriting("NEW.TXT", 2), expected);
  }
  EXPECT_FALSE(std::filesystem::exists("NEW.TXT"));
}

TEST_F(ChannelTest, RefusedReadLeavesTheChannelOpen) {
  WriteBytes("IN.TXT", "a\r\nb\r\n");
  ASSERT_EQ(OpenForReading("IN.TXT", 1), ErrorCode::kNone);
  std::string line = "kept";
  {
    ScriptedOs os;
    os.readError = EIO;
    EXPECT_EQ(ReadLine(1, &line), ErrorCode::kPathFileAccessError);
    // EAGAIN stands for a passing refusal and gets a code of its own, unlike EIO.
    os.readError = EAGAIN;
    EXPECT_EQ(ReadLine(1, &line), ErrorCode::kPermissionDenied);
  }
  EXPECT_EQ(line, "kept");
  // The refused reads consumed nothing, so the same channel still starts at the first line.
  EXPECT_EQ(ReadLine(1, &line), ErrorCode::kNone);
  EXPECT_EQ(line, "a");
}

TEST_F(ChannelTest, FullDeviceFreesTheChannel) {
  // This device opens for writing like a file but answers each write with ENOSPC. 600 bytes
  // overflow the buffer, so the error appears during WriteText.
  ASSERT_EQ(OpenForWriting("/dev/full", 2), ErrorCode::kNone);
  EXPECT_EQ(WriteText(2, std::string(600, 'x')), ErrorCode::kDiskFull);
  EXPECT_EQ(WriteText(2, "x"), ErrorCode::kBadFileNameOrNumber);
  EXPECT_EQ(CloseChannel(2), ErrorCode::kNone);

  ASSERT_EQ(OpenForWriting("/dev/full", 2), ErrorCode::kNone);
  // Seven bytes stay in the buffer, so the write succeeds and the full device is first noticed at
  // the close. Opening channel 2 again then proves that the failed close freed it.
  EXPECT_EQ(WriteLine(2, "short"), ErrorCode::kNone);
  EXPECT_EQ(CloseChannel(2), ErrorCode::kDiskFull);
  EXPECT_EQ(OpenForWriting("/dev/full", 2), ErrorCode::kNone);
}

TEST_F(ChannelTest, RefusedWriteLosesThatBufferAndKeepsTheChannel) {
  ASSERT_EQ(OpenForWriting("OUT.TXT", 2), ErrorCode::kNone);
  {
    ScriptedOs os;
    os.writeError = EIO;
    EXPECT_EQ(WriteText(2, std::string(513, 'a')),
              ErrorCode::kPathFileAccessError);
    os.writeError = EAGAIN;
    EXPECT_EQ(WriteText(2, std::string(513, 'b')),
              ErrorCode::kPermissionDenied);
  }
  // Nothing of the refused buffers may linger, or it would come out ahead of this line.
  EXPECT_EQ(WriteLine(2, "c"), ErrorCode::kNone);
  EXPECT_EQ(CloseChannel(2), ErrorCode::kNone);
  // Each refused transfer lost 512 bytes, and the byte after them was never
  // put.
  EXPECT_EQ(ReadBytes("OUT.TXT"), "c\r\n");
}

TEST_F(ChannelTest, ShortWritesAreCarriedOnAndAStalledOneIsDiskFull) {
  ASSERT_EQ(OpenForWriting("OUT.TXT", 2), ErrorCode::kNone);
  {
    ScriptedOs os;
    // At most 100 bytes go out per call, so a buffer of 512 takes six. Two buffers leave during
    // WriteText, and the last 76 bytes at the close.
    os.writeLimit = 100;
    EXPECT_EQ(WriteText(2, std::string(1100, 'a')), ErrorCode::kNone);
    EXPECT_EQ(CloseChannel(2), ErrorCode::kNone);
  }
  EXPECT_EQ(ReadBytes("OUT.TXT"), std::string(1100, 'a'));

  ASSERT_EQ(OpenForWriting("OUT.TXT", 2), ErrorCode::kNone);
  ScriptedOs os;
  // A write that takes nothing yet reports no error could be repeated forever; it counts as a full
  // disk and frees the channel.
  os.writeLimit = 0;
  EXPECT_EQ(WriteText(2, std::string(600, 'b')), ErrorCode::kDiskFull);
  EXPECT_EQ(WriteText(2, "b"), ErrorCode::kBadFileNameOrNumber);
}

TEST_F(ChannelTest, CloseFailureStillFreesTheChannel) {
  ASSERT_EQ(OpenForWriting("OUT.TXT", 2), ErrorCode::kNone);
  EXPECT_EQ(WriteLine(2, "kept"), ErrorCode::kNone);
  {
    ScriptedOs os;
    os.closeError = EIO;
    // The buffer is written before the handle is closed, so the line reaches the file although the
    // close reports a failure.
    EXPECT_EQ(CloseChannel(2), ErrorCode::kPathFileAccessError);
  }
  EXPECT_EQ(WriteLine(2, "x"), ErrorCode::kBadFileNameOrNumber);
  EXPECT_EQ(ReadBytes("OUT.TXT"), "kept\r\n");
}

}  // namespace
}  // namespace tagstamp
