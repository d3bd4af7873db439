// tagstamp-check: says, line by line, what the converter makes of a settings
// file, and shows the fields it would write for a source's first record.
#pragma once

#include <string>
#include <vector>

namespace tagstamp {

inline constexpr int kCheckAllKept = 0;
inline constexpr int kCheckSomeIgnored = 1;
inline constexpr int kCheckUnreadable = 2;

struct CheckOutput {
  std::string out;
  std::string err;
};

// Runs the checker on its arguments (without the program name); returns the
// exit status and leaves what it would print in *output.
int RunCheck(const std::vector<std::string>& args, CheckOutput* output);

}  // namespace tagstamp
