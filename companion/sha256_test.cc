/*
 * Checks the digests against known values, the two ways of computing them against each other, and
 * the whole against the sha256sum tool. The tests switch the process-wide choice of instructions
 * with UseProcessor, and each that switches it leaves it at true.
 */
#include "companion/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "testing/files.h"
#include "testing/program.h"

namespace tagstamp {
namespace {

TEST(Sha256, PublishedTestVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  // The 56-byte message needs a second block for its padding; the million bytes fill exactly 15625
  // blocks, so their padding is a block of its own.
  const Case kCases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
       "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The plain rounds, and the processor's SHA instructions where it has
  // them.
  for (const bool processor : {false, true}) {
    SCOPED_TRACE(processor ? "the processor's instructions" : "plain");
    // UseProcessor reports what the processor has even when given false, so the second condition
    // keeps the plain pass from being skipped where the instructions are absent.
    if (!Sha256::UseProcessor(processor) && processor) {
      continue;
    }
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.message.substr(0, 20));
      EXPECT_EQ(Sha256Hex(c.message), c.digest);
    }
  }
  Sha256::UseProcessor(true);
}

// The padding takes one block or two by where the message ends in its last
// block, and a message may come in pieces cut anywhere.
TEST(Sha256, PiecesAndPaddingAtEveryLength) {
  // The fixed seed gives the same message in every run, so a failing size and cut can be repeated.
  std::mt19937 random(7);
  std::string message;
  for (int i = 0; i < 200; ++i) {
    message += static_cast<char>(random());
  }
  for (std::size_t size = 0; size <= message.size(); ++size) {
    const std::string_view whole = std::string_view(message).substr(0, size);
    Sha256::UseProcessor(false);
    const std::string expected = Sha256Hex(whole);
    Sha256::UseProcessor(true);
    // A cut at 0 adds an empty piece first. At size 130 and cut 63, the second piece completes a
    // block with 1 byte, fills another and leaves 2.
    for (std::size_t cut = 0; cut <= size; cut += 7) {
      Sha256 sha;
      sha.Add(whole.substr(0, cut));
      sha.Add(whole.substr(cut));
      ASSERT_EQ(HexDigest(sha.Finish()), expected) << size << " " << cut;
    }
  }
}

class Sha256Files : public FreshDirectoryTest {};

TEST_F(Sha256Files, AgreesWithSha256sum) {
  const std::optional<std::string> tool = FindTool("sha256sum");
  if (!tool) {
    GTEST_SKIP() << MissingTool("sha256sum");
  }
  std::mt19937 random(11);
  // 55 is the longest remainder padded within one block and 56 the shortest that needs two; 119 is
  // a full block and 55 more.
  const std::size_t kSizes[] = {0, 55, 56, 64, 119, 4096, 1 << 20};
  std::string listed;
  for (const std::size_t size : kSizes) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) {
      bytes += static_cast<char>(random());
    }
    const std::string name = "F" + std::to_string(size);
    WriteBytes(name, bytes);
    // The digest, two spaces and the name make a line that --check can read; with --strict a
    // malformed line fails the run too.
    listed += Sha256Hex(bytes) + "  " + name + "\n";
  }
  WriteBytes("SUMS", listed);
  ProgramOptions options;
  options.program = *tool;
  const RunResult run = RunProgram({"--check", "--strict", "SUMS"}, options);
  EXPECT_EQ(run.exitStatus, 0) << run.stdoutBytes << run.stderrBytes;
}

}  // namespace
}  // namespace tagstamp
