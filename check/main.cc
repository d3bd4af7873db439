// tagstamp-check [SETTINGS [SOURCE]]: what the converter will make of a
// settings file, line by line.
#include <string>
#include <vector>

#include "check/check.h"
#include "textfile/os_file.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  tagstamp::CheckOutput output;
  int status = tagstamp::RunCheck(args, &output);
  if (const tagstamp::OsResult written =
          tagstamp::WriteAll(tagstamp::kStandardOutput, output.out);
      written.error != 0) {
    output.err += "tagstamp-check: standard output: " +
                  tagstamp::SystemReason(written.error) + "\n";
    status = tagstamp::kCheckUnreadable;
  }
  (void)tagstamp::WriteAll(2, output.err);
  return status;
}
