// A source of 1 GiB through the built program: it converts whole, and its
// memory stays that of a small run.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "testing/program.h"
#include "textfile/test_files.h"

namespace tagstamp {
namespace {

constexpr std::int64_t kSourceBytes = std::int64_t{1} << 30;
// The source, the output (a little larger) and some room to spare.
constexpr std::int64_t kNeededBytes = 3 * kSourceBytes;
constexpr long kPeakLimitKib = 8 * 1024;

const std::string kSettings = "Id,1,8,N\r\nWhen,10,10,N\r\nWho,21,12,Y\r\n";

// Three messages, one with a body line far longer than a buffer.
std::string SourceBlock() {
  const std::string sep(37, '-');
  return "HD000417 2026-03-14 K.OKAFOR\r\n"
         "The printer jams on every duplex job.   \r\n"
         "\r\n"
         "  Tried a fresh paper tray.\r\n" +
         sep + "\r\n\r\n" + "HD000418 2026-03-14 M.LINDQVIST\r\n" +
         std::string(3000, 'x') + "  \r\n" + sep + " end\r\n" +
         "HD000419 2026-03-15\r\n" + sep + "\r\n";
}

std::string OutputBlock() {
  const std::string sep(37, '-');
  return "Id HD000417  When 2026-03-14\r\n"
         "Who K.OKAFOR\r\n"
         "Message content:-\r\n"
         "The printer jams on every duplex job.\r\n"
         "  Tried a fresh paper tray.\r\n" +
         sep + "\r\n" +
         "Id HD000418  When 2026-03-14\r\n"
         "Who M.LINDQVIST\r\n"
         "Message content:-\r\n" +
         std::string(3000, 'x') + "\r\n" + sep + " end\r\n" +
         "Id HD000419  When 2026-03-15\r\n"
         "Who \r\n" +
         sep + "\r\n";
}

std::string Repeat(const std::string& block, int times) {
  std::string text;
  text.reserve(block.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) {
    text += block;
  }
  return text;
}

// Named so that `ctest -E OneGiB` leaves it out: it writes over 2 GiB.
using OneGiB = TempDirTest;

TEST_F(OneGiB, ConvertsWholeInFlatMemory) {
#ifdef TAGSTAMP_SANITIZED
  GTEST_SKIP() << "a sanitizer build's memory says nothing of the program's";
#endif
  struct statvfs disk = {};
  ASSERT_EQ(::statvfs(".", &disk), 0);
  const auto freeBytes = static_cast<std::int64_t>(disk.f_bavail) *
                         static_cast<std::int64_t>(disk.f_frsize);
  if (freeBytes < kNeededBytes) {
    GTEST_SKIP() << "needs " << kNeededBytes << " bytes free in "
                 << Dir().string() << ", has " << freeBytes;
  }

  // Written a chunk of blocks at a time, up to at least 1 GiB.
  constexpr int kBlocksPerChunk = 256;
  const std::string sourceChunk = Repeat(SourceBlock(), kBlocksPerChunk);
  const std::int64_t chunks =
      (kSourceBytes + static_cast<std::int64_t>(sourceChunk.size()) - 1) /
      static_cast<std::int64_t>(sourceChunk.size());
  {
    WriteBytes("TAGSTAMP.INI", kSettings);
    std::ofstream source("IN.TXT", std::ios::binary);
    for (std::int64_t i = 0; i < chunks; ++i) {
      source.write(sourceChunk.data(),
                   static_cast<std::streamsize>(sourceChunk.size()));
    }
    ASSERT_TRUE(source.good());
  }

  const RunResult run = RunProgram({"in.txt", "out.txt"});
  EXPECT_EQ(run.stdoutBytes, "");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_LT(run.peakKib, kPeakLimitKib);

  const std::string outputChunk = Repeat(OutputBlock(), kBlocksPerChunk);
  std::ifstream output("OUT.TXT", std::ios::binary);
  std::string got(outputChunk.size(), '\0');
  for (std::int64_t i = 0; i < chunks; ++i) {
    output.read(got.data(), static_cast<std::streamsize>(got.size()));
    ASSERT_EQ(output.gcount(), static_cast<std::streamsize>(got.size()))
        << "output ends in chunk " << i;
    ASSERT_TRUE(got == outputChunk) << "output differs in chunk " << i;
  }
  EXPECT_EQ(output.get(), std::char_traits<char>::eof())
      << "output runs on past the last chunk";
}

}  // namespace
}  // namespace tagstamp
