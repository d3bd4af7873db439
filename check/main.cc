// tagstamp-check [OPTION]... [SETTINGS [SOURCE]]: what the converter will
// make of a settings file, line by line, and what a source says of it.
#include "check/check.h"

int main(int argc, char** argv) { return tagstamp::RunCheck(argc, argv); }
