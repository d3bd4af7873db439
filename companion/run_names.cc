/*
 * Works out which file a typed name stands for, and whether two names would fall together once
 * case is set aside. Paths are split at the last slash, their last parts compared by letters, and
 * their directories resolved only when spelled differently. The warning compares files by device
 * and inode; the output check goes by names first.
 */
#include "companion/run_names.h"

#include "companion/command_line.h"
#include "textfile/os_file.h"
#include "textfile/text.h"

namespace tagstamp {
namespace {

// The directory part of a path ("." for none) and its last part.
std::pair<std::string, std::string_view> Split(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return {".", path};
  }
  // For "a/S.INI" this gives "a" and "S.INI"; for "/S.INI" the part before the slash is empty, so
  // "/" is given instead.
  return {slash == 0 ? "/" : std::string(path.substr(0, slash)),
          path.substr(slash + 1)};
}

}  // namespace

std::string ConverterPath(std::string_view typed) {
  return typed == "-" ? std::string(typed) : FoundPath(UpperCase(typed));
}

bool SameNameInAnyCase(std::string_view a, std::string_view b) {
  const auto [directoryA, lastA] = Split(a);
  const auto [directoryB, lastB] = Split(b);
  if (lastA.empty() || !SameLetters(lastA, lastB)) {
    return false;
  }
  if (directoryA == directoryB) {
    return true;
  }
  std::string resolvedA;
  std::string resolvedB;
  // A directory that cannot be resolved makes the names count as different.
  return Os().ResolvePath(directoryA, &resolvedA).error == 0 &&
         Os().ResolvePath(directoryB, &resolvedB).error == 0 &&
         resolvedA == resolvedB;
}

void SayWhenTheConverterReadsAnother(const Program& program,
                                     const std::string& named) {
  if (named == "-") {
    return;
  }
  const std::string converter = ConverterPath(named);
  FileStatus read;
  FileStatus other;
  // Two spellings that lead to one inode are one file, so nothing is said; nor is it when either
  // status cannot be had.
  if (converter != named && Os().StatusOf(named, true, &read).error == 0 &&
      Os().StatusOf(converter, true, &other).error == 0 &&
      (read.identity.device != other.identity.device ||
       read.identity.inode != other.identity.inode)) {
    program.SayAbout(named, "read as named, though tagstamp would read " +
                                converter + " for this name");
  }
}

bool OutputNamesNoInput(const Program& program, const std::string& output,
                        std::span<const NamedInput> inputs) {
  if (output.empty() || output == "-") {
    return true;
  }
  for (const NamedInput& input : inputs) {
    if (input.path == "-" || !SameNameInAnyCase(output, input.path)) {
      continue;
    }
    // The same name of a file that is there is refused by the output file
    // itself, by the file's identity.
    FileStatus status;
    const bool sameCase = Split(output).second == Split(input.path).second;
    // With input "S.INI", output "s.ini" is refused whether or not the input exists, but "S.INI"
    // is refused here only when its status cannot be had.
    if (sameCase && Os().StatusOf(input.path, true, &status).error == 0) {
      continue;
    }
    program.SayAbout(output,
                     "is " + input.shown +
                         (sameCase ? "" : " in another case of its letters") +
                         ", which this run reads or tagstamp would "
                         "read; name another output");
    return false;
  }
  return true;
}

}  // namespace tagstamp
