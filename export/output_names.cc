/*
 * Turns a list of source paths into the file names that each source's outputs get in one
 * directory. A path is cut to its base name, and numbered stems are tried until none of the names
 * made from one is taken. The names chosen go into a set that later sources are checked against.
 */
#include "export/output_names.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "companion/decode.h"

namespace tagstamp {
namespace {

// The last component of a path, trailing slashes aside; "source" where
// that leaves no name of a file ("/", ".", "..").
std::string BaseName(std::string_view path) {
  if (path == "-") {
    return "stdin";
  }
  // A lone "/" keeps its slash here; the cut below then leaves nothing, hence "source".
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  const std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
  }
  if (path.empty() || path == "." || path == "..") {
    return "source";
  }
  return Utf8Shown(path);
}

}  // namespace

std::vector<SourceOutputNames> OutputNames(std::span<const std::string> sources,
                                           std::string_view suffix,
                                           bool bodyLines,
                                           std::string_view problems) {
  std::vector<SourceOutputNames> names;
  std::set<std::string> taken;
  for (const std::string& source : sources) {
    const std::string base = BaseName(source);
    for (int n = 1;; ++n) {
      const std::string stem = n == 1 ? base : base + "~" + std::to_string(n);
      SourceOutputNames candidate{
          stem + std::string(suffix), bodyLines ? stem + ".body.csv" : "",
          problems.empty() ? "" : stem + "." + std::string(problems)};
      const std::string* const each[] = {&candidate.messages, &candidate.body,
                                         &candidate.problems};
      // A source's names are accepted or refused together, so its files share a stem: if only
      // a.txt.body.csv is taken, the source a.txt.body gets ~2 in all its names.
      if (std::none_of(std::begin(each), std::end(each),
                       [&](const std::string* name) {
                         return !name->empty() && taken.count(*name) != 0;
                       })) {
        for (const std::string* name : each) {
          if (!name->empty()) {
            taken.insert(*name);
          }
        }
        names.push_back(std::move(candidate));
        break;
      }
    }
  }
  return names;
}

}  // namespace tagstamp
