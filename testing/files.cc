/*
 * Gives each test an empty directory of its own and makes it the current one, so that tests can
 * use bare file names, and offers helpers to write, read and list files as exact bytes. The
 * current directory belongs to the whole process, so tests of this fixture cannot share a process
 * at the same time.
 */
#include "testing/files.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>

namespace tagstamp {

void FreshDirectoryTest::SetUp() {
  previousDirectory = std::filesystem::current_path();
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tagstamp-test-XXXXXX")
          .string();
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  freshDirectory = pattern;
  std::filesystem::current_path(freshDirectory);
}

// Steps out of the directory before deleting it. An error in the deletion is dropped and fails no
// test.
void FreshDirectoryTest::TearDown() {
  std::filesystem::current_path(previousDirectory);
  std::error_code ignored;
  std::filesystem::remove_all(freshDirectory, ignored);
}

void FreshDirectoryTest::ClearDir() const {
  for (const auto& entry :
       std::filesystem::directory_iterator(freshDirectory)) {
    std::filesystem::remove_all(entry.path());
  }
}

// Binary mode keeps CR and LF as given on every platform. A failed ASSERT leaves only this
// function, and the caller runs on.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

// Nothing is returned for a file that cannot be opened, which sets it apart from an empty one.
std::optional<std::string> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names are relative to dir: out/a/b.txt under out becomes a/b.txt. Links are listed by their
// target and not followed; directories get no entry, so empty ones do not show.
std::map<std::string, std::string> AllFiles(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (auto entry = std::filesystem::recursive_directory_iterator(dir);
       entry != std::filesystem::recursive_directory_iterator();
       entry.increment(error)) {
    const std::string name = entry->path().lexically_relative(dir).string();
    const std::filesystem::file_status status = entry->symlink_status(error);
    if (std::filesystem::is_symlink(status)) {
      files[name] =
          "-> " + std::filesystem::read_symlink(entry->path()).string();
    } else if (std::filesystem::is_regular_file(status)) {
      files[name] = ReadBytes(entry->path()).value_or("");
    }
  }
  return files;
}

}  // namespace tagstamp
