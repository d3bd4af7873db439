// The program's window on the operating system's file services: a thin layer
// that passes errno up unchanged, retries EINTR and holds no buffer. Tests put
// in their own OsFiles to produce refusals that a real disk will not give on
// demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tagstamp {

// `value` is a descriptor or a byte count; `error` is errno, 0 on success.
struct OsResult {
  std::int64_t value = 0;
  int error = 0;
};

// What the program needs to know of a file it has found.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool isDirectory = false;
  bool isRegular = false;
};

class OsFiles {
 public:
  virtual ~OsFiles() = default;
  // Opens an existing file; neither call creates or truncates.
  virtual OsResult OpenReadOnly(const std::string& path) = 0;
  virtual OsResult OpenWriteOnly(const std::string& path) = 0;
  // Creates a new, empty file and opens it write-only; fails with EEXIST
  // when the name is taken.
  virtual OsResult CreateFile(const std::string& path) = 0;
  virtual OsResult Read(int fd, char* data, std::size_t size) = 0;
  virtual OsResult Write(int fd, const char* data, std::size_t size) = 0;
  // Cuts a regular file to length 0; anything else has nothing to cut.
  virtual OsResult CutToZero(int fd) = 0;
  virtual OsResult Close(int fd) = 0;
  virtual OsResult Identify(int fd, FileIdentity* identity) = 0;
  // Follows symbolic links, as opening does.
  virtual OsResult IdentifyPath(const std::string& path,
                                FileIdentity* identity) = 0;
  // The entry names of a directory, without "." and "..", in no set order.
  virtual OsResult ListDirectory(const std::string& path,
                                 std::vector<std::string>* names) = 0;
};

// The POSIX one, unless a test has put in another.
OsFiles& Os();
// Puts in another OsFiles (nullptr puts back the POSIX one); returns the one
// that was in force.
OsFiles* ReplaceOs(OsFiles* files);

// The real POSIX implementation, for tests that wrap it.
OsFiles& PosixOs();

// Terminal services for the keyboard interrupt.
bool IsTerminal(int fd);
// Drops key presses that have not been read yet, when fd is a terminal.
void DiscardPendingInput(int fd);
// Reads one key from a terminal without waiting for a line end, and puts the
// terminal's mode back afterwards.
void WaitForKey(int fd);
void PauseMilliseconds(int milliseconds);

}  // namespace tagstamp
