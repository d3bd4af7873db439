/*
 * Runs tests against the real file system while chosen calls are made to fail. A ScriptedOs puts
 * itself in force when built and keeps the OsFiles it displaced, which its destructor puts back,
 * so nested ones must end in reverse order. Apart from standard output, which is caught in memory,
 * a call with no refusal due goes on to the base class. The table at the end pairs bytes with the
 * lines expected of them.
 */
#include "textfile/test_files.h"

#include <algorithm>

#include "base/error.h"
#include "base/interrupt.h"
#include "textfile/channel.h"

namespace tagstamp {

void TempDirTest::TearDown() {
  (void)CloseAllChannels();
  // Cleared after the closing, whose result is dropped, so that an error it may leave cannot reach
  // the next test.
  ClearLastError();
  LowerBreak();
  ReplaceOs(nullptr);
  FreshDirectoryTest::TearDown();
}

ScriptedOs::ScriptedOs() : before(ReplaceOs(this)) {}

ScriptedOs::~ScriptedOs() { ReplaceOs(before); }

namespace {

OsResult Refused(int error) { return OsResult{-1, error}; }

}  // namespace

OsResult ScriptedOs::OpenReadOnly(const std::string& path) {
  // Noted ahead of the refusal, so that refused opens are listed too.
  readOnlyOpens.push_back(path);
  if (beforeOpenReadOnly) {
    beforeOpenReadOnly(path);
  }
  if (openReadOnlyError != 0) {
    return Refused(openReadOnlyError);
  }
  return OsFiles::OpenReadOnly(path);
}

OsResult ScriptedOs::OpenWriteOnly(const std::string& path) {
  if (openWriteOnlyError != 0) {
    return Refused(openWriteOnlyError);
  }
  return OsFiles::OpenWriteOnly(path);
}

OsResult ScriptedOs::CreateFile(const std::string& path) {
  if (createError != 0) {
    return Refused(createError);
  }
  return OsFiles::CreateFile(path);
}

OsResult ScriptedOs::Read(int fd, char* data, std::size_t size) {
  // With readsBeforeFailure 2 and readError set, the first two calls reach the file and the third
  // and later ones are refused.
  if (readsBeforeFailure > 0) {
    --readsBeforeFailure;
  } else if (readError != 0) {
    return Refused(readError);
  }
  const OsResult read = OsFiles::Read(fd, data, size);
  // A negative value from a failed read must not lower the tally.
  bytesRead += std::max<std::int64_t>(read.value, 0);
  return read;
}

OsResult ScriptedOs::Write(int fd, const char* data, std::size_t size) {
  if (fd == 1) {
    if (consoleError != 0) {
      return Refused(consoleError);
    }
    console.append(data, size);
    return OsResult{static_cast<std::int64_t>(size), 0};
  }
  // These writes go through whole: neither writeError nor writeLimit touches them, and console
  // writes do not use them up.
  if (writesBeforeFailure > 0) {
    --writesBeforeFailure;
    return OsFiles::Write(fd, data, size);
  }
  if (writeError != 0) {
    return Refused(writeError);
  }
  if (writeLimit && size > *writeLimit) {
    size = *writeLimit;
  }
  return OsFiles::Write(fd, data, size);
}

OsResult ScriptedOs::CutToZero(int fd) {
  if (cutError != 0) {
    return Refused(cutError);
  }
  return OsFiles::CutToZero(fd);
}

OsResult ScriptedOs::Close(int fd) {
  // The real close comes first, so that a scripted refusal does not leak the descriptor.
  const OsResult closed = OsFiles::Close(fd);
  if (closeError != 0) {
    return Refused(closeError);
  }
  return closed;
}

std::vector<LineCase> LineRuleCases() {
  using namespace std::string_literals;
  // The s suffix keeps the bytes from a NUL on, where a plain literal would end the string. "\x1a"
  // stands apart from "cd" because a hex escape would take in those letters as digits.
  return {
      {"crlf ends lines", "abc\r\ndef\r\n", {"abc", "def"}},
      {"last line without end", "abc\r\ndef", {"abc", "def"}},
      {"lone lf stays inside", "abc\ndef\n", {"abc\ndef\n"}},
      {"lone cr ends a line", "a\r\rb", {"a", "", "b"}},
      {"cr after lf stays", "a\n\rb\r\n", {"a\n\rb"}},
      {"lf first in a line", "\r\n\nx\r\n", {"", "\nx"}},
      {"byte 26 ends the data",
       "ab\x1a"
       "cd\r\n",
       {"ab"}},
      {"byte 26 first",
       "\x1a"
       "abc\r\n",
       {}},
      {"nul is dropped", "a\0b"s, {"ab"}},
      {"only a nul is one empty line", "\0"s, {""}},
      {"nul breaks the lf cr pair", "a\n\0\rb"s, {"a\n", "b"}},
      {"nul parts a cr from its lf", "a\r\0\nb"s, {"a", "\nb"}},
      {"byte 26 after a cr", "a\r\x1a\n", {"a"}},
      {"empty", "", {}},
  };
}

}  // namespace tagstamp
