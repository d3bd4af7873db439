// tagstamp-check [SETTINGS [SOURCE]]: what the converter will make of a
// settings file, line by line.
#include <cstdio>
#include <string>
#include <vector>

#include "check/check.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  tagstamp::CheckOutput output;
  const int status = tagstamp::RunCheck(args, &output);
  std::fwrite(output.out.data(), 1, output.out.size(), stdout);
  std::fwrite(output.err.data(), 1, output.err.size(), stderr);
  return std::fflush(stdout) == 0 ? status : tagstamp::kCheckUnreadable;
}
