// Tests only: a fresh temporary directory per test that also puts the
// channels and the error slot back, a scripted OsFiles for refusals a real
// disk will not give on demand, and the line rules' cases.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "testing/files.h"
#include "textfile/byte_search.h"
#include "textfile/os_file.h"

namespace tagstamp {

// A fresh directory, as FreshDirectoryTest; after the test, every channel is
// closed, LastError cleared, the break flag lowered and the real OsFiles put
// back.
class TempDirTest : public FreshDirectoryTest {
 protected:
  void TearDown() override;
};

// Makes the real calls, except where a test scripts a refusal, and notes
// what a test wants to know. An error of 0 means "do not fail"; a refusal is
// an errno value. Only the calls that a test scripts are overridden.
class ScriptedOs : public OsFiles {
 public:
  ScriptedOs();
  ~ScriptedOs() override;

  int openReadOnlyError = 0;
  int openWriteOnlyError = 0;
  int createError = 0;
  int readError = 0;
  // Reads that succeed before readError takes effect.
  int readsBeforeFailure = 0;
  // Fails writes to descriptors other than standard output.
  int writeError = 0;
  // When set, a file write hands over at most this many bytes per call.
  std::optional<std::size_t> writeLimit;
  // Writes that succeed before writeError or writeLimit take effect.
  int writesBeforeFailure = 0;
  int cutError = 0;
  int closeError = 0;
  // Standard output is caught here instead of written; consoleError fails it.
  std::string console;
  int consoleError = 0;
  std::vector<std::string> readOnlyOpens;
  // Called with the path before each open for reading, to change the file
  // between one open and the next.
  std::function<void(const std::string& path)> beforeOpenReadOnly;
  // Bytes handed over by successful reads.
  std::int64_t bytesRead = 0;

  OsResult OpenReadOnly(const std::string& path) override;
  OsResult OpenWriteOnly(const std::string& path) override;
  OsResult CreateFile(const std::string& path) override;
  OsResult Read(int fd, char* data, std::size_t size) override;
  OsResult Write(int fd, const char* data, std::size_t size) override;
  OsResult CutToZero(int fd) override;
  OsResult Close(int fd) override;

 private:
  OsFiles* before;
};

// The two twins of FirstMarked must find the same first byte that `mark`
// marks: in texts of every length up to 80 (so that the vectors' edges and a
// text shorter than a vector fall everywhere), from every start, with bytes
// of every value now and then among unmarked letters, and with each byte
// value alone at each place of a text of two vectors and one byte.
template <typename Mark>
void ExpectSearchTwinsAgree(Mark mark) {
  using byte_search::FirstMarked;
  using byte_search::Search;
  std::mt19937 random(20261226);
  const auto agree = [&](const std::string& text) {
    for (std::size_t at = 0; at <= text.size(); ++at) {
      ASSERT_EQ((FirstMarked<Search::kScalar>(text, at, mark)),
                (FirstMarked<Search::kVector>(text, at, mark)))
          << ::testing::PrintToString(text) << " from " << at;
    }
  };
  for (std::size_t length = 0; length <= 80; ++length) {
    for (int round = 0; round < 8; ++round) {
      std::string text(length, 'a');
      for (char& byte : text) {
        if (random() % 6 == 0) {
          byte = static_cast<char>(random() % 256);
        }
      }
      agree(text);
    }
  }
  for (int value = 0; value < 256; ++value) {
    for (std::size_t place = 0; place < 33; ++place) {
      std::string text(33, 'a');
      text[place] = static_cast<char>(value);
      agree(text);
    }
  }
}

// Bytes and the lines the line rules make of them.
struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

// The cases of the line rules that hold wherever the bytes come from: the
// scanner's tests and the channel's run them both.
std::vector<LineCase> LineRuleCases();

}  // namespace tagstamp
