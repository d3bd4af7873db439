#include "export/output_names.h"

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
                                           bool bodyLines) {
  std::vector<SourceOutputNames> names;
  std::set<std::string> taken;
  for (const std::string& source : sources) {
    const std::string base = BaseName(source);
    for (int n = 1;; ++n) {
      const std::string stem = n == 1 ? base : base + "~" + std::to_string(n);
      SourceOutputNames candidate{stem + std::string(suffix),
                                  bodyLines ? stem + ".body.csv" : ""};
      if (taken.count(candidate.messages) == 0 &&
          taken.count(candidate.body) == 0) {
        taken.insert(candidate.messages);
        if (bodyLines) {
          taken.insert(candidate.body);
        }
        names.push_back(std::move(candidate));
        break;
      }
    }
  }
  return names;
}

}  // namespace tagstamp
