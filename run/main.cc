// tagstamp SOURCE OUTPUT [SETTINGS]: converts a file of messages into a
// labelled file. The exit status is always 0; the console line says what
// went wrong.
#include <string>

#include "base/error.h"
#include "run/main_sequence.h"
#include "run/run_files.h"

int main(int argc, char** argv) {
  std::string commandText;
  // Even the command line can be more than memory allows.
  tagstamp::Step([&] { commandText = tagstamp::JoinArguments(argc, argv); });
  tagstamp::RunConverter(commandText);
  return 0;
}
