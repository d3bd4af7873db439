// The frame the companion programs share: how they start, how they speak on
// standard error ("prog: NAME: reason", control bytes shown), their exit
// statuses, and how they write an answer (--help, --version) to standard
// output.
#pragma once

#include <string>
#include <string_view>

namespace tagstamp {

// The exit statuses of the companions: all went well; the run went through
// but something is wrong (each program's page says what); the run could not
// start, or a usage error.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitTrouble = 1;
inline constexpr int kExitCannotRun = 2;

// `text` with every control byte (below 32, and 127) written as \xHH, and
// the C1 controls of UTF-8 (U+0080 to U+009F) as their two bytes so written,
// so that a name or a label can never move a terminal's cursor or change its
// mode. Every other byte stays as it is.
std::string ShownText(std::string_view text);

// How to give a file whose lines end in LF alone, or mixed, the line ends
// tagstamp reads: "convert it with 'unix2dos NAME' (...) or \"sed ...\"".
std::string LineEndFix(std::string_view name);

class Program {
 public:
  // Holds each standard descriptor that is closed on /dev/null, so that no
  // file the program opens can take its number (the program still treats it
  // as closed), and lets a write past the file-size limit fail with EFBIG
  // rather than end the program. `messages` is where messages go: standard
  // error, unless a test or a fuzz target says otherwise.
  explicit Program(std::string_view name, int messages = 2);

  std::string_view Name() const { return name; }

  // "name: what" and a line end, on standard error, shown with ShownText.
  void Say(std::string_view what) const;
  // "name: subject: reason".
  void SayAbout(std::string_view subject, std::string_view reason) const;
  // Says what, then "Try 'name --help'."; gives kExitCannotRun.
  int UsageError(std::string_view what) const;

  // The descriptor to use for standard descriptor `fd`: -1 when it was
  // closed when the program started, so that every read and write on it
  // fails as on a closed one.
  int Standard(int fd) const;

  // The usage text or "name VERSION", written as WriteAnswer writes.
  int Answer(std::string_view bytes) const;
  int AnswerVersion() const;

 private:
  std::string name;
  int messageFd;
  // Bit n is set when descriptor n was closed at the start.
  int closedAtStart;
};

}  // namespace tagstamp
