// tagstamp SOURCE OUTPUT [SETTINGS]: converts a file of messages into a
// labelled file. The exit status is always 0; the console line says what
// went wrong.
#include "run/main_sequence.h"
#include "run/run_files.h"

int main(int argc, char** argv) {
  tagstamp::RunConverter(tagstamp::JoinArguments(argc, argv));
  return 0;
}
