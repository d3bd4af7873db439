// The names of the files that --output-dir writes for each source.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace tagstamp {

// The files written for one source, by their names in the directory.
struct SourceOutputNames {
  // Its messages: "a.txt.jsonl", "a.txt.csv".
  std::string messages;
  // Its body lines, with --body=lines: "a.txt.body.csv"; empty otherwise.
  std::string body;
  // Its values that do not fit their types, with --problems=END:
  // "a.txt.END"; empty otherwise.
  std::string problems;
};

// For each source in order ("-" is standard input), the names of its files:
// the source's own name without its directories (stdin for standard input),
// as UTF-8 (a byte that is not UTF-8 becomes U+FFFD), with the format's
// suffix (`suffix`: ".jsonl", ".csv"), and with `bodyLines` the table of
// its body lines beside it (".body.csv"), and with a `problems` end its
// problems file ("." and that end). A source whose names meet a name
// taken already, by a source before it, gets "~2", "~3" and on before the
// suffix, so that no two sources share a file.
std::vector<SourceOutputNames> OutputNames(std::span<const std::string> sources,
                                           std::string_view suffix,
                                           bool bodyLines,
                                           std::string_view problems = {});

}  // namespace tagstamp
