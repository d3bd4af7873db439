// tagstamp SOURCE OUTPUT [SETTINGS]: converts a file of messages into a
// labelled file. The exit status is always 0; the console line says what
// went wrong. tagstamp --help and tagstamp --version answer instead.
#include <optional>
#include <string>

#include "base/error.h"
#include "run/main_sequence.h"
#include "run/run_files.h"

int main(int argc, char** argv) {
  if (const std::optional<int> answered =
          tagstamp::AnswerHelpOrVersion(argc, argv)) {
    return *answered;
  }
  std::string commandText;
  // Even the command line can be more than memory allows.
  tagstamp::Step([&] { commandText = tagstamp::JoinArguments(argc, argv); });
  tagstamp::RunConverter(commandText);
  return 0;
}
