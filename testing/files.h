// Tests only: a fresh directory for each test, and the bytes of files in it.
// Nothing here knows the program; every folder's tests may use it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tagstamp {

// Makes a fresh directory (mkdtemp), enters it, and removes it after.
class FreshDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const std::filesystem::path& Dir() const { return freshDirectory; }
  // Empties the directory, for a table of cases that each start afresh.
  void ClearDir() const;

 private:
  std::filesystem::path freshDirectory;
  std::filesystem::path previousDirectory;
};

void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
std::optional<std::string> ReadBytes(const std::filesystem::path& path);
// Every regular file below dir, by its path relative to dir, with its bytes;
// a symbolic link is not followed but listed as "-> " and its target.
std::map<std::string, std::string> AllFiles(const std::filesystem::path& dir);

}  // namespace tagstamp
