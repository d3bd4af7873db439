#include "textfile/file_name.h"

#include <optional>
#include <vector>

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

std::string Join(const std::string& directory, std::string_view entry) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  path += entry;
  return path;
}

// The entry of `directory` that `component` names, or nothing when none does.
std::optional<std::string> FindEntry(const std::string& directory,
                                     std::string_view component) {
  const std::string exact = Join(directory, component);
  FileIdentity identity;
  if (Os().IdentifyPath(exact, &identity).error == 0) {
    return std::string(component);
  }
  std::vector<std::string> names;
  if (Os().ListDirectory(directory.empty() ? "." : directory, &names).error !=
      0) {
    return std::nullopt;
  }
  std::optional<std::string> best;
  for (const std::string& name : names) {
    if (SameFolded(name, component) && (!best || name < *best)) {
      best = name;
    }
  }
  return best;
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
  return ErrorCode::kNone;
}

ResolvedName ResolveName(std::string_view name) {
  ResolvedName resolved;
  // `directory` is the resolved path so far; empty stands for the current
  // directory, so relative names stay relative.
  std::string directory;
  std::size_t begin = 0;
  if (!name.empty() && name.front() == '/') {
    directory = "/";
    begin = 1;
  }
  for (;;) {
    const std::size_t slash = name.find('/', begin);
    const bool last = slash == std::string_view::npos;
    const std::string_view component =
        name.substr(begin, last ? std::string_view::npos : slash - begin);
    if (component.empty() || component == "." || component == "..") {
      directory = Join(directory, component);
    } else if (resolved.directoryMissing) {
      directory = Join(directory, component);
    } else if (std::optional<std::string> entry =
                   FindEntry(directory, component)) {
      directory = Join(directory, *entry);
    } else {
      resolved.directoryMissing = !last;
      directory = Join(directory, component);
    }
    if (last) {
      break;
    }
    begin = slash + 1;
  }
  // A name ending in '/' keeps it, so that opening it meets a directory.
  resolved.path = std::move(directory);
  return resolved;
}

}  // namespace tagstamp
