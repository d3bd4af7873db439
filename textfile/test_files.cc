#include "textfile/test_files.h"

#include <algorithm>

#include "base/error.h"
#include "base/interrupt.h"
#include "textfile/channel.h"

namespace tagstamp {

void TempDirTest::TearDown() {
  (void)CloseAllChannels();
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
  if (readsBeforeFailure > 0) {
    --readsBeforeFailure;
  } else if (readError != 0) {
    return Refused(readError);
  }
  const OsResult read = OsFiles::Read(fd, data, size);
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
  const OsResult closed = OsFiles::Close(fd);
  if (closeError != 0) {
    return Refused(closeError);
  }
  return closed;
}

}  // namespace tagstamp
