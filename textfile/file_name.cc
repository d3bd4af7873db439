#include "textfile/file_name.h"

#include <limits.h>

#include <string>

#include "textfile/os_file.h"
#include "textfile/text.h"

namespace tagstamp {
namespace {

bool IsForbidden(unsigned char byte) {
  if (byte < 32) {
    return true;
  }
  switch (byte) {
    case '"':
    case '+':
    case ',':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
    case '*':
    case '?':
      return true;
    default:
      return false;
  }
}

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperCaseByte(a[i]) != UpperCaseByte(b[i])) {
      return false;
    }
  }
  return true;
}

// Appends one component to the path so far, with a '/' between them unless
// the path is empty (the current directory) or already ends in one.
void AppendComponent(std::string* path, std::string_view component) {
  if (!path->empty() && path->back() != '/') {
    path->push_back('/');
  }
  path->append(component);
}

// Appends to *path, the directory resolved so far, the entry that
// `component` names in it: an exact match, else the first in byte order that
// matches when case is folded. False, with *path as it was, when none does.
bool AppendEntry(std::string* path, std::string_view component) {
  const std::size_t directoryLength = path->size();
  AppendComponent(path, component);
  FileIdentity identity;
  if (Os().IdentifyPath(*path, &identity).error == 0) {
    return true;
  }
  path->resize(directoryLength);
  std::string best;
  bool found = false;
  const OsResult listed = Os().ListDirectory(
      path->empty() ? std::string(".") : *path, [&](std::string_view name) {
        if (SameFolded(name, component) && (!found || name < best)) {
          best = name;
          found = true;
        }
      });
  if (listed.error != 0 || !found) {
    return false;
  }
  AppendComponent(path, best);
  return true;
}

}  // namespace

ErrorCode CheckFileName(std::string_view name) {
  if (name.empty()) {
    return ErrorCode::kBadFileNameOrNumber;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (IsForbidden(byte) || (byte == ':' && i != 1)) {
      return ErrorCode::kBadFileName;
    }
  }
  if (name.size() > 1 && name[1] == ':') {
    return ErrorCode::kDeviceUnavailable;
  }
  // No longer name can be opened; saying so at once spares resolving it.
  if (name.size() >= PATH_MAX) {
    return ErrorCode::kBadFileName;
  }
  return ErrorCode::kNone;
}

ResolvedName ResolveName(std::string_view name) {
  ResolvedName resolved;
  // The path resolved so far, built in place so that the work stays linear
  // in the length of the name; empty stands for the current directory, so
  // relative names stay relative.
  std::string& path = resolved.path;
  path.reserve(name.size() + 1);
  std::size_t begin = 0;
  if (!name.empty() && name.front() == '/') {
    path = "/";
    begin = 1;
  }
  for (;;) {
    const std::size_t slash = name.find('/', begin);
    const bool last = slash == std::string_view::npos;
    const std::string_view component =
        name.substr(begin, last ? std::string_view::npos : slash - begin);
    const bool special =
        component.empty() || component == "." || component == "..";
    if (special || resolved.directoryMissing) {
      AppendComponent(&path, component);
    } else if (!AppendEntry(&path, component)) {
      resolved.directoryMissing = !last;
      AppendComponent(&path, component);
    }
    if (last) {
      break;
    }
    begin = slash + 1;
  }
  // A name ending in '/' keeps it, so that opening it meets a directory.
  return resolved;
}

}  // namespace tagstamp
