#include "textfile/file_name.h"

#include <limits.h>

#include <cerrno>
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

// Appends one component to the path so far, with a '/' between them unless
// the path is empty (the current directory) or already ends in one.
void AppendComponent(std::string* path, std::string_view component) {
  if (!path->empty() && path->back() != '/') {
    path->push_back('/');
  }
  path->append(component);
}

// The directory that the components resolved so far lead to, held open so
// that each further component is looked up in it alone. None once a
// component could not be entered: nothing is found in it after that.
class Directory {
 public:
  Directory() = default;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() { Release(); }

  bool Found() const { return handle != kNone; }

  // Goes into the entry `name` of this directory.
  void Enter(const std::string& name) {
    if (!Found()) {
      return;
    }
    const OsResult opened = Os().OpenDirectory(handle, name);
    Release();
    handle = opened.error == 0 ? static_cast<int>(opened.value) : kNone;
    NoteError(opened.error);
  }

  // The entry that `component` names: an exact match, else the first in byte
  // order that matches when case is folded. False when none does.
  bool FindEntry(const std::string& component, std::string* entry) {
    if (!Found()) {
      return false;
    }
    FileIdentity identity;
    if (Os().IdentifyEntry(handle, component, &identity).error == 0) {
      *entry = component;
      return true;
    }
    bool found = false;
    const OsResult listed =
        Os().ListDirectory(handle, [&](std::string_view name) {
          if (SameLetters(name, component) && (!found || name < *entry)) {
            *entry = name;
            found = true;
          }
        });
    NoteError(listed.error);
    return listed.error == 0 && found;
  }

  int Error() const { return error; }

 private:
  static constexpr int kNone = -1;

  void Release() {
    if (handle >= 0) {
      (void)Os().Close(handle);
    }
    handle = kNone;
  }

  // What is not there, or is no directory, is simply not found.
  void NoteError(int failed) {
    if (error == 0 && failed != 0 && failed != ENOENT && failed != ENOTDIR) {
      error = failed;
    }
  }

  int handle = kCurrentDirectory;
  int error = 0;
};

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
  // The path resolved so far, built in place; empty stands for the current
  // directory, so relative names stay relative.
  std::string& path = resolved.path;
  path.reserve(name.size() + 1);
  Directory directory;
  std::size_t begin = 0;
  if (!name.empty() && name.front() == '/') {
    path = "/";
    directory.Enter("/");
    begin = 1;
  }
  std::string component;
  std::string entry;
  for (;;) {
    const std::size_t slash = name.find('/', begin);
    const bool last = slash == std::string_view::npos;
    component.assign(
        name.substr(begin, last ? std::string_view::npos : slash - begin));
    if (component.empty() || component == "." || component == ".." ||
        resolved.directoryMissing) {
      AppendComponent(&path, component);
      if (component == ".." && !last) {
        directory.Enter(component);
      }
    } else if (directory.FindEntry(component, &entry)) {
      AppendComponent(&path, entry);
      if (!last) {
        directory.Enter(entry);
      }
    } else {
      resolved.directoryMissing = !last;
      AppendComponent(&path, component);
    }
    if (last) {
      break;
    }
    begin = slash + 1;
  }
  resolved.lookupError = directory.Error();
  // A name ending in '/' keeps it, so that opening it meets a directory.
  return resolved;
}

}  // namespace tagstamp
