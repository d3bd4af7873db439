#include "companion/program.h"

#include <cxxabi.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

#include "textfile/answer.h"
#include "textfile/file_name.h"
#include "textfile/os_file.h"

namespace tagstamp {
namespace {

// The program whose end a failed allocation forces when no exception can
// be thrown, and the handler that was there before.
const Program* running = nullptr;
std::terminate_handler terminateBefore = nullptr;

// Where what the calling thread says is kept, when it is kept.
thread_local std::vector<std::string>* heldHere = nullptr;

// These programs rethrow nothing and join every thread they start, so
// std::terminate with no exception in flight comes from a throw whose
// exception could not be allocated, and one with std::bad_alloc in flight
// from memory exhausted where nothing may throw. Anything else is a fault,
// ended as it would be. The type is asked of the ABI, as rethrowing to
// catch it would allocate.
[[noreturn]] void EndOnTerminate() {
  const std::type_info* const thrown = abi::__cxa_current_exception_type();
  const bool memory = thrown == nullptr || *thrown == typeid(std::bad_alloc) ||
                      *thrown == typeid(std::bad_array_new_length);
  if (memory && running != nullptr) {
    const int status = running->MemoryExhausted();
    RemoveBeforeEnd();
    std::_Exit(status);
  }
  if (terminateBefore != nullptr) {
    terminateBefore();
  }
  std::abort();
}

}  // namespace

std::string LineEndFix(std::string_view name) {
  const std::string shown = ShownText(name);
  return "convert it with 'unix2dos " + shown +
         "' (Debian's dos2unix package) or \"sed -i 's/\\r*$/\\r/' " + shown +
         "\"";
}

std::string FoundPath(std::string_view name) {
  ResolvedName found = ResolveName(name);
  if (found.lookupError == ENOMEM) {
    throw std::bad_alloc();
  }
  return std::move(found.path);
}

Program::Program(std::string_view programName, int messages)
    : name(programName),
      messageFd(messages),
      closedAtStart(KeepStandardDescriptorsOpen()) {
  IgnoreFileSizeLimitSignal();
  messageFd = StandardDescriptor(messages);
  running = this;
  terminateBefore = std::set_terminate(EndOnTerminate);
}

Program::~Program() {
  std::set_terminate(terminateBefore);
  running = nullptr;
}

int Program::MemoryExhausted() const noexcept {
  constexpr std::string_view kWhat = ": memory exhausted\n";
  char line[128];
  const std::size_t kept = std::min(name.size(), sizeof line - kWhat.size());
  std::memcpy(line, name.data(), kept);
  std::memcpy(line + kept, kWhat.data(), kWhat.size());
  (void)WriteAll(messageFd, std::string_view(line, kept + kWhat.size()));
  return begun ? kExitTrouble : kExitCannotRun;
}

void Program::HoldOnThisThread(std::vector<std::string>* held) {
  heldHere = held;
}

void Program::Say(std::string_view what) const {
  if (heldHere != nullptr) {
    heldHere->emplace_back(what);
    return;
  }
  if (status != nullptr) {
    status->Clear();
  }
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

int Program::StandardDescriptor(int fd) const {
  return fd >= 0 && fd <= 2 && (closedAtStart >> fd & 1) != 0 ? -1 : fd;
}

int Program::Answer(std::string_view bytes) const {
  // A descriptor closed at the start is -1 here, which the write refuses
  // as it would the closed one.
  return WriteAnswer(name, bytes, StandardDescriptor(kStandardOutput),
                     messageFd);
}

int Program::AnswerVersion() const {
  return WriteVersion(name, StandardDescriptor(kStandardOutput), messageFd);
}

}  // namespace tagstamp
