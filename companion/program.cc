#include "companion/program.h"

#include "base/version.h"
#include "textfile/os_file.h"

namespace tagstamp {

std::string LineEndFix(std::string_view name) {
  const std::string shown = ShownText(name);
  return "convert it with 'unix2dos " + shown +
         "' (Debian's dos2unix package) or \"sed -i 's/\\r*$/\\r/' " + shown +
         "\"";
}

Program::Program(std::string_view programName, int messages)
    : name(programName),
      messageFd(messages),
      closedAtStart(KeepStandardDescriptorsOpen()) {
  IgnoreFileSizeLimitSignal();
  messageFd = Standard(messages);
}

void Program::Say(std::string_view what) const {
  const std::string line = name + ": " + ShownText(what) + "\n";
  (void)WriteAll(messageFd, line);
}

void Program::SayAbout(std::string_view subject,
                       std::string_view reason) const {
  Say(std::string(subject) + ": " + std::string(reason));
}

int Program::UsageError(std::string_view what) const {
  Say(what);
  const std::string line = "Try '" + name + " --help'.\n";
  (void)WriteAll(messageFd, line);
  return kExitCannotRun;
}

int Program::Standard(int fd) const {
  return fd >= 0 && fd <= 2 && (closedAtStart >> fd & 1) != 0 ? -1 : fd;
}

int Program::Answer(std::string_view bytes) const {
  // A descriptor closed at the start is -1 here, which the write refuses
  // as it would the closed one.
  if (const OsResult written = WriteAll(Standard(kStandardOutput), bytes);
      written.error != 0) {
    SayAbout("standard output", SystemReason(written.error));
    return kExitTrouble;
  }
  return kExitSuccess;
}

int Program::AnswerVersion() const {
  return Answer(name + " " + std::string(kVersion) + "\n");
}

}  // namespace tagstamp
