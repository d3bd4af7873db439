// A file a companion reads once, from its start to its end: standard input
// for "-", otherwise the file named, opened as `cat` opens it.
#pragma once

#include <string>
#include <string_view>

#include "companion/program.h"

namespace tagstamp {

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  // Closes what Open opened; standard input stays open.
  ~InputFile();

  // Opens the file `name` names: standard input (as the program holds it)
  // for "-", otherwise the file at `path`, which is the name as the program
  // finds it. False, with the system's reason in *why, when it cannot.
  bool Open(const Program& program, std::string_view name,
            const std::string& path, std::string* why);

  int Descriptor() const { return fd; }

 private:
  int fd = -1;
  // The descriptor is one that Open opened, not standard input.
  bool opened = false;
};

}  // namespace tagstamp
