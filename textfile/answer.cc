#include "textfile/answer.h"

#include <string>

#include "textfile/os_file.h"

namespace tagstamp {

int WriteAnswer(std::string_view name, std::string_view bytes) {
  if (const OsResult written = WriteAll(kStandardOutput, bytes);
      written.error != 0) {
    const std::string line = std::string(name) + ": standard output: " +
                             SystemReason(written.error) + "\n";
    (void)WriteAll(2, line);
    return 1;
  }
  return 0;
}

}  // namespace tagstamp
