// What the fuzz targets that run whole programs share: a temporary
// directory of their own to run in, removed at exit, and the input split
// into a settings text and a source.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz/require.h"

namespace tagstamp {

inline std::filesystem::path& WorkDirectory() {
  static std::filesystem::path directory;
  return directory;
}

inline void RemoveWorkDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(WorkDirectory(), ignored);
}

// Makes the directory and makes it the current one.
inline void EnterWorkDirectory() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tagstamp-fuzz-XXXXXX")
          .string();
  Require(::mkdtemp(pattern.data()) != nullptr, "a work directory is made");
  WorkDirectory() = pattern;
  std::filesystem::current_path(WorkDirectory());
  std::atexit(RemoveWorkDirectory);
}

inline void WriteFile(const char* name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Require(out.good(), "the fixture file is written");
}

// Writes SETTINGS.INI and SOURCE.TXT from the input: its first two bytes
// (little-endian) say how many of the bytes after them are the settings
// text, and the rest is the source. False for an input too short to say.
inline bool WriteSettingsAndSource(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return false;
  }
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2,
                              size - 2);
  const std::size_t settingsSize =
      std::min<std::size_t>(data[0] + std::size_t{256} * data[1], rest.size());
  WriteFile("SETTINGS.INI", rest.substr(0, settingsSize));
  WriteFile("SOURCE.TXT", rest.substr(settingsSize));
  return true;
}

}  // namespace tagstamp
