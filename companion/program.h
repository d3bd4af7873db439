// The frame the companion programs share: how they start, how they speak on
// standard error ("prog: NAME: reason", shown with ShownText), their exit
// statuses, how they end when memory is exhausted, and how they write an
// answer (--help, --version) to standard output.
#pragma once

#include <atomic>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "companion/shown_text.h"
#include "textfile/os_file.h"

namespace tagstamp {

// The exit statuses of the companions: all went well; the run went through
// but something is wrong (each program's page says what); the run could not
// start, or a usage error.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitTrouble = 1;
inline constexpr int kExitCannotRun = 2;

// How to give a file whose lines end in LF alone, or mixed, the line ends
// tagstamp reads: "convert it with 'unix2dos NAME' (...) or \"sed ...\"".
std::string LineEndFix(std::string_view name);

// The path of `name` as tagstamp finds it, in any case of its letters (an
// exact match wins). Throws std::bad_alloc when a directory on the way could
// not be read for want of memory, which would otherwise pass for a name
// that is not there.
std::string FoundPath(std::string_view name);

// A line that stands on standard error between messages, as a progress
// line does: it is cleared before each message.
class StatusLine {
 public:
  virtual ~StatusLine() = default;
  // Clears the line from the terminal, when it is shown.
  virtual void Clear() = 0;
};

class Program {
 public:
  // Holds each standard descriptor that is closed on /dev/null, so that no
  // file the program opens can take its number (the program still treats it
  // as closed), and lets a write past the file-size limit fail with EFBIG
  // rather than end the program. `messages` is where messages go: standard
  // error, unless a test or a fuzz target says otherwise.
  explicit Program(std::string_view name, int messages = kStandardError);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  std::string_view Name() const { return name; }

  // "name: what" and a line end, on standard error, shown with ShownText.
  void Say(std::string_view what) const;
  // "name: subject: reason".
  void SayAbout(std::string_view subject, std::string_view reason) const;
  // Keeps what is said on the calling thread in `held`, each message as it
  // was given to Say, rather than saying it, until called again with null:
  // so that threads that work at once can say their messages in turn.
  static void HoldOnThisThread(std::vector<std::string>* held);
  // Clears `line` before each message from now on; null for none.
  void ClearBeforeMessages(StatusLine* line) const { status = line; }
  // Where messages go: standard error, unless a test says otherwise.
  int MessageDescriptor() const { return messageFd; }
  // Says what, then "Try 'name --help'."; gives kExitCannotRun.
  int UsageError(std::string_view what) const;

  // Runs `work`, the whole of the program, and gives its exit status. When
  // memory is exhausted anywhere in it, "memory exhausted" is said and the
  // status is kExitCannotRun while nothing was done, kExitTrouble once
  // WorkBegun has been called. That holds too where there is no room left
  // even to throw: the end then comes without unwinding, and the files that
  // RemoveOnSignal holds are removed first.
  template <typename Work>
  int Run(Work work) const {
    try {
      return work();
    } catch (const std::bad_alloc&) {
      return MemoryExhausted();
    }
  }
  // Says that the run has written some of its output, so that an end from
  // now on leaves it partly done.
  void WorkBegun() const { begun.store(true, std::memory_order_relaxed); }
  // Says "memory exhausted" without asking for memory; the exit status
  // that Run gives for it.
  int MemoryExhausted() const noexcept;

  // The descriptor to use for standard descriptor `fd`: -1 when it was
  // closed when the program started, so that every read and write on it
  // fails as on a closed one.
  int StandardDescriptor(int fd) const;

  // The usage text or "name VERSION", written as WriteAnswer writes.
  int Answer(std::string_view bytes) const;
  int AnswerVersion() const;

 private:
  std::string name;
  int messageFd;
  // Bit n is set when descriptor n was closed at the start.
  int closedAtStart;
  mutable std::atomic<bool> begun{false};
  mutable StatusLine* status = nullptr;
};

}  // namespace tagstamp
