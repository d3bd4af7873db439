#include "companion/output_file.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace tagstamp {
namespace {

// The input that `identity` is, or null.
const RunInput* InputThatIs(const FileIdentity& identity,
                            std::span<const RunInput> inputs) {
  for (const RunInput& input : inputs) {
    if (SameFile(identity, input.identity)) {
      return &input;
    }
  }
  return nullptr;
}

}  // namespace

void AddRunInput(const Program& program, const std::string& path,
                 bool standardInput, std::string shown,
                 std::vector<RunInput>* inputs) {
  FileStatus status;
  const OsResult found =
      standardInput ? Os().StatusOfOpen(
                          program.StandardDescriptor(kStandardInput), &status)
                    : Os().StatusOf(path, true, &status);
  if (found.error == 0 && status.kind == FileKind::kRegular) {
    inputs->push_back(RunInput{std::move(shown), status.identity});
  }
}

bool OutputFile::Open(const Program& program, const std::string& named,
                      std::span<const RunInput> inputs) {
  name = named;
  if (name.empty()) {
    fd = program.StandardDescriptor(kStandardOutput);
    FileStatus status;
    if (fd >= 0 && Os().StatusOfOpen(fd, &status).error == 0 &&
        status.kind == FileKind::kRegular) {
      if (const RunInput* input = InputThatIs(status.identity, inputs)) {
        program.SayAbout("standard output",
                         "is " + input->shown +
                             ", which this run reads; send the output "
                             "elsewhere");
        return false;
      }
    }
    return true;
  }
  // A symbolic link is followed: the file it leads to is the one replaced,
  // and the link stays a link.
  std::string target = name;
  FileStatus link;
  if (Os().StatusOf(name, false, &link).error == 0 &&
      link.kind == FileKind::kSymbolicLink) {
    OsResult followed = Os().StatusOf(name, true, &replaced);
    if (followed.error == 0) {
      followed = Os().ResolvePath(name, &target);
    }
    if (followed.error == ENOENT) {
      program.SayAbout(name,
                       "a symbolic link to a file that is not there; name "
                       "the file itself, or remove the link");
      return false;
    }
    if (followed.error != 0) {
      program.SayAbout(name, "a symbolic link that cannot be followed (" +
                                 SystemReason(followed.error) + ")");
      return false;
    }
    replacing = true;
  } else if (const OsResult found = Os().StatusOf(name, true, &replaced);
             found.error == 0) {
    replacing = true;
  } else if (found.error != ENOENT) {
    program.SayAbout(name, SystemReason(found.error));
    return false;
  }
  if (replacing) {
    if (replaced.kind == FileKind::kDirectory) {
      program.SayAbout(name, SystemReason(EISDIR));
      return false;
    }
    if (replaced.kind != FileKind::kRegular) {
      program.SayAbout(name,
                       "not a regular file; use shell redirection to write "
                       "to it");
      return false;
    }
    if (const RunInput* input = InputThatIs(replaced.identity, inputs)) {
      program.SayAbout(name, "is " + input->shown +
                                 ", which this run reads; name another "
                                 "output");
      return false;
    }
    if (replaced.links > 1) {
      program.SayAbout(name, "has " + std::to_string(replaced.links) +
                                 " hard links, which replacing it would part; "
                                 "write to it with shell redirection, or name "
                                 "another file");
      return false;
    }
  }
  // The directory is held from here on, so that the file written and the
  // one it replaces stay in one directory whatever happens to its path.
  const std::size_t slash = target.rfind('/');
  const std::string shownDirectory =
      slash == std::string::npos ? "." : target.substr(0, slash + 1);
  entry = slash == std::string::npos ? target : target.substr(slash + 1);
  // A name that ends in '/' can only be a directory's.
  if (entry.empty()) {
    program.SayAbout(name, SystemReason(EISDIR));
    return false;
  }
  const OsResult opened = Os().OpenDirectory(kCurrentDirectory, shownDirectory);
  if (opened.error != 0) {
    program.SayAbout(name, SystemReason(opened.error));
    return false;
  }
  directory = static_cast<int>(opened.value);
  if (!MakeFile(program, shownDirectory)) {
    Abandon();
    return false;
  }
  return true;
}

bool OutputFile::MakeFile(const Program& program,
                          const std::string& shownDirectory) {
  OsResult made = Os().CreateUnnamedFile(directory);
  unnamed = made.error == 0;
  // A file system that cannot make a file with no name (EISDIR: a kernel
  // that knows none) gets a hidden one, removed on a signal. A signal that
  // comes between its making and its being known to the handlers waits.
  const bool hidden = made.error == EOPNOTSUPP || made.error == EISDIR;
  bool known = true;
  if (hidden) {
    HoldEndingSignals();
    made = MakeTemporaryName(program, [&](const std::string& candidate) {
      return Os().CreatePrivateFile(directory, candidate);
    });
    known = made.error != 0 || RemoveOnSignal(directory, temporary);
    ReleaseEndingSignals();
  }
  if (made.error == EACCES || made.error == EPERM || made.error == EROFS) {
    program.SayAbout(name, "no new file can be made in the directory '" +
                               shownDirectory + "' (" +
                               SystemReason(made.error) +
                               "), and the file is replaced through one");
    return false;
  }
  if (made.error != 0) {
    program.SayAbout(name, made.error == EEXIST
                               ? "no name is free for the file to write first"
                               : SystemReason(made.error));
    return false;
  }
  fd = static_cast<int>(made.value);
  if (!known) {
    program.SayAbout(name,
                     "more files are written at once than can be removed on "
                     "a signal");
    return false;
  }
  return true;
}

template <typename Make>
OsResult OutputFile::MakeTemporaryName(const Program& program, Make make) {
  const auto seed = static_cast<std::uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  OsResult made{-1, EEXIST};
  for (int attempt = 0; attempt < 100 && made.error == EEXIST; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%08llx",
                  static_cast<unsigned long long>(
                      (seed + static_cast<std::uint64_t>(attempt) *
                                  0x9e3779b97f4a7c15ULL) &
                      0xffffffffULL));
    temporary = "." + std::string(program.Name()) + "." + suffix;
    made = make(temporary);
  }
  if (made.error != 0) {
    temporary.clear();
  }
  return made;
}

bool OutputFile::Keep(const Program& program) {
  if (IsStandardOutput()) {
    return true;
  }
  // The file was its owner's alone while it was written; it gets its
  // permissions now, in the step that gives it its name.
  std::uint32_t mode = 0;
  if (replacing) {
    // Given to the old file's owner where the user may; a set-ID bit is
    // never carried to a file that may have another owner.
    (void)Os().SetOwner(fd, replaced.owner, replaced.group);
    mode = replaced.mode & 0777;
  } else {
    mode = 0666 & ~static_cast<std::uint32_t>(Os().CreationMask().value);
  }
  if (const OsResult widened = Os().SetPermissions(fd, mode);
      widened.error != 0) {
    program.SayAbout(name, SystemReason(widened.error));
    Abandon();
    return false;
  }
  const bool put = PutInPlace(program);
  Abandon();
  return put;
}

bool OutputFile::PutInPlace(const Program& program) {
  const auto refused = [&](int error) {
    program.SayAbout(name, error == EEXIST
                               ? "no name is free for the file to write first"
                               : SystemReason(error));
    return false;
  };
  if (unnamed) {
    // A new file takes its name at once; one that replaces another, or a
    // new name taken meanwhile, goes through a hidden name and a rename.
    if (!replacing) {
      const OsResult linked = Os().LinkUnnamed(fd, directory, entry);
      if (linked.error == 0) {
        return CloseWritten(program);
      }
      if (linked.error != EEXIST) {
        return refused(linked.error);
      }
    }
    // From the hidden name to the rename, a signal waits, so that it
    // cannot leave the hidden name behind.
    HoldEndingSignals();
    const OsResult linked =
        MakeTemporaryName(program, [&](const std::string& candidate) {
          return Os().LinkUnnamed(fd, directory, candidate);
        });
    const OsResult renamed =
        linked.error != 0 ? linked
                          : Os().Rename(directory, temporary, directory, entry);
    if (linked.error == 0 && renamed.error != 0) {
      (void)Os().Remove(directory, temporary);
    }
    ReleaseEndingSignals();
    if (renamed.error != 0) {
      temporary.clear();
      return refused(renamed.error);
    }
    temporary.clear();
    return CloseWritten(program);
  }
  if (!CloseWritten(program)) {
    return false;
  }
  if (const OsResult renamed =
          Os().Rename(directory, temporary, directory, entry);
      renamed.error != 0) {
    return refused(renamed.error);
  }
  StopRemovingOnSignal(directory, temporary);
  temporary.clear();
  // A file with no name could be closed only once it had one.
  return fd < 0 || CloseWritten(program);
}

bool OutputFile::CloseWritten(const Program& program) {
  const OsResult closed = Os().Close(fd);
  fd = -1;
  // A file system that says a write failed only at the close.
  if (closed.error != 0) {
    program.SayAbout(name, SystemReason(closed.error));
    return false;
  }
  return true;
}

void OutputFile::Abandon() {
  if (IsStandardOutput()) {
    return;
  }
  if (fd >= 0) {
    (void)Os().Close(fd);
  }
  fd = -1;
  if (!temporary.empty()) {
    (void)Os().Remove(directory, temporary);
    StopRemovingOnSignal(directory, temporary);
    temporary.clear();
  }
  if (directory >= 0) {
    (void)Os().Close(directory);
    directory = -1;
  }
}

}  // namespace tagstamp
