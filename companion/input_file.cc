/*
 * Holds one descriptor and remembers whether the destructor has to close it.
 */
#include "companion/input_file.h"

#include "textfile/os_file.h"

namespace tagstamp {

InputFile::~InputFile() {
  if (opened) {
    (void)Os().Close(fd);
  }
}

bool InputFile::Open(const Program& program, std::string_view name,
                     const std::string& path, std::string* why) {
  if (name == "-") {
    // `opened` stays false, so the destructor leaves the program's own descriptor alone.
    fd = program.StandardDescriptor(kStandardInput);
    return true;
  }
  const OsResult got = Os().OpenToStream(path);
  // On failure `fd` is left as it was.
  if (got.error != 0) {
    *why = SystemReason(got.error);
    return false;
  }
  fd = static_cast<int>(got.value);
  opened = true;
  return true;
}

}  // namespace tagstamp
