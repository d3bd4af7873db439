#include "companion/output_file.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace tagstamp {
namespace {

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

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

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

void AddRunInput(const Program& program, const std::string& path,
                 bool standardInput, std::string shown,
                 std::vector<RunInput>* inputs) {
  FileStatus status;
  const OsResult found =
      standardInput
          ? Os().StatusOfOpen(program.Standard(kStandardInput), &status)
          : Os().StatusOf(path, true, &status);
  if (found.error == 0 && status.kind == FileKind::kRegular) {
    inputs->push_back(RunInput{std::move(shown), status.identity});
  }
}

bool OutputFile::Open(const Program& program, const std::string& named,
                      std::span<const RunInput> inputs) {
  name = named;
  if (name.empty()) {
    fd = program.Standard(kStandardOutput);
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
  target = name;
  FileStatus link;
  if (Os().StatusOf(name, false, &link).error == 0 &&
      link.kind == FileKind::kSymbolicLink) {
    if (Os().StatusOf(name, true, &replaced).error != 0 ||
        Os().ResolvePath(name, &target).error != 0) {
      program.SayAbout(name,
                       "a symbolic link to a file that is not there; name "
                       "the file itself, or remove the link");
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
  const std::string directory = DirectoryOf(target);
  const auto seed = static_cast<std::uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%08llx",
                  static_cast<unsigned long long>(
                      (seed + static_cast<std::uint64_t>(attempt) *
                                  0x9e3779b97f4a7c15ULL) &
                      0xffffffffULL));
    const std::string candidate =
        directory + "." + std::string(program.Name()) + "." + suffix;
    const OsResult made = Os().CreatePrivateFile(candidate);
    if (made.error == EEXIST) {
      continue;
    }
    if (made.error == EACCES || made.error == EPERM || made.error == EROFS) {
      program.SayAbout(
          name, "no new file can be made in the directory '" +
                    (directory.empty() ? std::string(".") : directory) + "' (" +
                    SystemReason(made.error) +
                    "), and the file is replaced through one");
      return false;
    }
    if (made.error != 0) {
      program.SayAbout(name, SystemReason(made.error));
      return false;
    }
    temporary = candidate;
    fd = static_cast<int>(made.value);
    RemoveOnSignal(temporary);
    return true;
  }
  program.SayAbout(name, "no name is free for the file to write first");
  return false;
}

bool OutputFile::Keep(const Program& program) {
  if (temporary.empty()) {
    return true;
  }
  // The file was its owner's alone while it was written; it gets its
  // permissions now, just before it takes the name.
  std::uint32_t mode = 0;
  if (replacing) {
    // Given to the old file's owner where the user may; a set-ID bit is
    // never carried to a file that may have another owner.
    (void)Os().SetOwner(fd, replaced.owner, replaced.group);
    mode = replaced.mode & 0777;
  } else {
    mode = 0666 & ~static_cast<std::uint32_t>(Os().CreationMask().value);
  }
  const OsResult widened = Os().SetPermissions(fd, mode);
  const OsResult closed = Os().Close(fd);
  fd = -1;
  if (widened.error != 0 || closed.error != 0) {
    program.SayAbout(
        name, SystemReason(widened.error != 0 ? widened.error : closed.error));
    Abandon();
    return false;
  }
  if (const OsResult renamed = Os().Rename(temporary, target);
      renamed.error != 0) {
    program.SayAbout(name, SystemReason(renamed.error));
    Abandon();
    return false;
  }
  temporary.clear();
  RemoveOnSignal("");
  return true;
}

void OutputFile::Abandon() {
  if (temporary.empty()) {
    return;
  }
  if (fd >= 0) {
    (void)Os().Close(fd);
    fd = -1;
  }
  (void)Os().Remove(temporary);
  temporary.clear();
  RemoveOnSignal("");
}

}  // namespace tagstamp
