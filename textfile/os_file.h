// The program's window on the operating system's file services: a thin layer
// that passes errno up unchanged, retries EINTR and holds no buffer. Tests put
// in their own OsFiles to produce refusals that a real disk will not give on
// demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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
  // Only a regular file holds still while it is read twice, once to count
  // its lines and once to read them.
  bool isRegular = false;
};

// Whether two identities are of one file, by whatever names it was found.
constexpr bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

enum class FileKind : std::uint8_t {
  kRegular,
  kDirectory,
  kSymbolicLink,
  // A FIFO, a socket or a device.
  kOther,
};

// What the companions' output file needs to know of a file.
struct FileStatus {
  FileIdentity identity;
  FileKind kind = FileKind::kOther;
  std::uint64_t links = 0;
  // The permission bits, set-ID and sticky bits among them (07777).
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  // In bytes.
  std::uint64_t size = 0;
};

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// A directory handle that stands for the current directory.
inline constexpr int kCurrentDirectory = -100;

// Each call does what the POSIX call it is named after does, on the real
// file system. A test puts in a class of its own that overrides the calls it
// scripts and leaves the rest to these.
class OsFiles {
 public:
  virtual ~OsFiles() = default;
  // Opens an existing file; neither call creates or truncates, and neither
  // waits (a FIFO without a peer, say).
  virtual OsResult OpenReadOnly(const std::string& path);
  virtual OsResult OpenWriteOnly(const std::string& path);
  // Creates a new, empty file and opens it write-only; fails with EEXIST
  // when the name is taken.
  virtual OsResult CreateFile(const std::string& path);
  virtual OsResult Read(int fd, char* data, std::size_t size);
  // Reads at `offset` of a regular file, leaving its position as it is.
  virtual OsResult ReadAt(int fd, char* data, std::size_t size,
                          std::int64_t offset);
  // Puts the position of a regular file at `offset`.
  virtual OsResult SeekTo(int fd, std::int64_t offset);
  virtual OsResult Write(int fd, const char* data, std::size_t size);
  // Cuts a regular file to length 0; anything else has nothing to cut.
  virtual OsResult CutToZero(int fd);
  virtual OsResult Close(int fd);
  virtual OsResult Identify(int fd, FileIdentity* identity);
  // Follows symbolic links, as opening does.
  virtual OsResult IdentifyPath(const std::string& path,
                                FileIdentity* identity);

  // For the companions, which read a source once: opens it read-only as
  // `cat` would, waiting for a FIFO's writer.
  virtual OsResult OpenToStream(const std::string& path);
  // `value` 1 when a read of fd would wait for data that is not there yet
  // (a pipe, a terminal or a socket whose writer has sent nothing more), 0
  // when it would not (data, the end, or a failure is ready).
  virtual OsResult ReadWouldWait(int fd);
  // Renames the entry `from` of directory handle `fromDirectory` to `to` in
  // `toDirectory`, replacing a file of that name.
  virtual OsResult Rename(int fromDirectory, const std::string& from,
                          int toDirectory, const std::string& to);
  // Removes the entry `name` of directory handle `directory`.
  virtual OsResult Remove(int directory, const std::string& name);
  virtual OsResult SetPermissions(int fd, std::uint32_t permissions);
  virtual OsResult SetOwner(int fd, std::uint32_t owner, std::uint32_t group);
  // The status of the file at `path`, or of the link itself when
  // `followLinks` is false; of an open file.
  virtual OsResult StatusOf(const std::string& path, bool followLinks,
                            FileStatus* status);
  virtual OsResult StatusOfOpen(int fd, FileStatus* status);
  // The path with every symbolic link in it followed (realpath).
  virtual OsResult ResolvePath(const std::string& path, std::string* resolved);
  // Creates a new, empty file `name` in directory handle `directory` that
  // only its owner may read or write (0600) and opens it write-only; EEXIST
  // when the name is taken.
  virtual OsResult CreatePrivateFile(int directory, const std::string& name);
  // The same with no name (O_TMPFILE), so that it is gone with the program
  // whatever ends it, until LinkUnnamed gives it one. EOPNOTSUPP (or EISDIR
  // from a kernel that knows no such file) where the file system cannot
  // make one, and where /proc, through which it is given a name, is not
  // there.
  virtual OsResult CreateUnnamedFile(int directory);
  // Gives the file of CreateUnnamedFile, open on fd, the name `name` in
  // directory handle `directory`; EEXIST when the name is taken.
  virtual OsResult LinkUnnamed(int fd, int directory, const std::string& name);
  // Creates a file in `directory` for reading and writing that no name
  // leads to, gone once it is closed, to keep bytes in for a while
  // (O_TMPFILE, or a file removed as soon as it is made where the file
  // system cannot make one without a name).
  virtual OsResult CreateScratchFile(const std::string& directory);
  // Creates a directory, with what the file-mode creation mask leaves of
  // 0777; EEXIST when the name is taken.
  virtual OsResult MakeDirectory(const std::string& path);
  // `value`: the file-mode creation mask.
  virtual OsResult CreationMask();
  // `value`: the effective user's id.
  virtual OsResult EffectiveUser();

  // Name resolution, one component at a time, each looked up in the
  // directory that the ones before it lead to, so that the work grows with
  // the length of the name and not with its square. `directory` is a handle
  // from OpenDirectory, or kCurrentDirectory; `name` is one component.
  // A handle to the directory `name`, only for looking up entries in it (no
  // read right is needed); close it with Close.
  virtual OsResult OpenDirectory(int directory, const std::string& name);
  // Follows symbolic links, as opening does.
  virtual OsResult IdentifyEntry(int directory, const std::string& name,
                                 FileIdentity* identity);
  // Hands each entry name of the directory to `visit`, without "." and
  // "..", in no set order.
  virtual OsResult ListDirectory(
      int directory, const std::function<void(std::string_view name)>& visit);
};

// The real one, unless a test has put in another.
OsFiles& Os();
// Puts in another OsFiles (nullptr puts back the real one); returns the one
// that was in force.
OsFiles* ReplaceOs(OsFiles* files);

// Hands every byte to fd through Os().Write, carrying on after a write that
// takes only part. On failure `error` is the refusal's errno, or ENOSPC for
// a write that took nothing, as a full disk does.
OsResult WriteAll(int fd, std::string_view bytes);

// The keyboard interrupt (SIGINT) calls `note`, which may only note it.
void OnKeyboardInterrupt(void (*note)(int signal));
// Writing to a closed pipe (SIGPIPE) or past the file-size limit (SIGXFSZ)
// fails the write rather than ending the program.
void IgnoreSignalsOfFailedWrites();
// Only the second: writing past the file-size limit fails with EFBIG.
void IgnoreFileSizeLimitSignal();

// Why the file at `path` cannot be read, as the system says it, or "not a
// regular file" for a FIFO, socket or device; empty when it can be.
std::string WhyNotReadable(const std::string& path);
// The system's words for an errno value.
std::string SystemReason(int error);

// How many files RemoveOnSignal holds at a time.
inline constexpr int kMostFilesRemovedOnSignal = 16;
// From now until StopRemovingOnSignal, every signal whose default action
// ends the program and that can be caught (SIGTERM, SIGSEGV, SIGXCPU, the
// real-time signals and the rest) first removes the entry `name` of
// directory handle `directory`, so that a file made to replace another is
// not left behind half written; one that the program ignores stays
// ignored. False, and nothing done, for a name longer than a file's name can
// be, or when kMostFilesRemovedOnSignal are held already.
bool RemoveOnSignal(int directory, const std::string& name);
// Drops the file from those that a signal removes; the signals' actions are
// put back once none is left.
void StopRemovingOnSignal(int directory, const std::string& name);
// Holds back, on the calling thread, every signal whose default action ends
// the program, until ReleaseEndingSignals: a file made and then handed to
// RemoveOnSignal in between can then never be left behind by a signal that
// came before the handing, as that signal arrives at the release. Not
// nested.
void HoldEndingSignals();
void ReleaseEndingSignals();
// Removes now the files that RemoveOnSignal holds, for a program that ends
// without unwinding; safe in a signal handler.
void RemoveBeforeEnd();

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, so that no file the program opens can take its number and receive
// what is meant for the console. Gives which were closed: bit n for n.
int KeepStandardDescriptorsOpen();

// Terminal services for the keyboard interrupt.
bool IsTerminal(int fd);
// Drops key presses that have not been read yet, when fd is a terminal.
void DiscardPendingInput(int fd);
// Puts a terminal into the mode of a prompt for one key: no line editing, no
// echo, and no keyboard signals, so that every key, Ctrl-C and Ctrl-\ too,
// is a key. LeaveKeyMode puts the mode back, and so does any signal that
// ends the program meanwhile. Nothing happens when fd is no terminal.
void EnterKeyMode(int fd);
void LeaveKeyMode();
// Waits for one key (or the end of input) and takes it.
void ReadKey(int fd);
void PauseMilliseconds(int milliseconds);

}  // namespace tagstamp
