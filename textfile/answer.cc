/*
 * Writes a whole answer to one descriptor and, if that fails, the reason to another; the result
 * serves as an exit status.
 */
#include "textfile/answer.h"

#include <string>

#include "base/version.h"

namespace tagstamp {

int WriteAnswer(std::string_view name, std::string_view bytes, int out,
                int messages) {
  if (const OsResult written = WriteAll(out, bytes); written.error != 0) {
    // A failure of this second write is ignored, as nowhere is left to report it.
    const std::string line = std::string(name) + ": standard output: " +
                             SystemReason(written.error) + "\n";
    (void)WriteAll(messages, line);
    return 1;
  }
  return 0;
}

int WriteVersion(std::string_view name, int out, int messages) {
  return WriteAnswer(name,
                     std::string(name) + " " + std::string(kVersion) + "\n",
                     out, messages);
}

}  // namespace tagstamp
