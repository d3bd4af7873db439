// tagstamp-export [OPTION]... [SOURCE]...: the messages of message files as
// JSON Lines or CSV.
#include "export/export.h"
#include "textfile/os_file.h"

int main(int argc, char** argv) {
  // No file the run opens may take the number of a closed standard
  // descriptor and receive its messages. Past the file-size limit a write
  // fails, and the run says so and leaves no temporary file behind; SIGPIPE
  // keeps its default, so that `| head` ends the run quietly.
  tagstamp::KeepStandardDescriptorsOpen();
  tagstamp::IgnoreFileSizeLimitSignal();
  return tagstamp::RunExport(argc, argv);
}
