// File names as the channels take them: the validity check, and the
// case-insensitive resolution that lets upper-cased names find the files that
// Linux users actually have.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tagstamp {

// kBadFileNameOrNumber for an empty name; kBadFileName for a byte below 32,
// one of " + , ; < = > [ ] | * ?, or a colon anywhere but the second place;
// kDeviceUnavailable for a colon in the second place, which would make the
// first byte a drive (there are none here).
ErrorCode CheckFileName(std::string_view name);

struct ResolvedName {
  std::string path;
  // A directory of the path does not exist (or is not a directory).
  bool directoryMissing = false;
  // The errno of the first directory that could not be entered or read for
  // another reason (no memory for its entries, say): the name may then be
  // there in another case of its letters. 0 when none.
  int lookupError = 0;
};

// Resolves one '/'-separated component at a time: an entry that matches
// exactly wins; otherwise the entry that matches when a-z and A-Z are folded
// (the first in byte order when several do); otherwise the component stays as
// given, which is how a new file gets the last component's own spelling.
ResolvedName ResolveName(std::string_view name);

}  // namespace tagstamp
