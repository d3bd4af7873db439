// tagstamp-export [OPTION]... [SOURCE]...: the messages of message files as
// JSON Lines or CSV.
#include "export/export.h"

int main(int argc, char** argv) { return tagstamp::RunExport(argc, argv); }
