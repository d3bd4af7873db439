// The folders' layering, held: each folder includes only itself and the
// folders below it, never one above or beside it. The converter's stack
// (textfile, settings, convert, run) and the companions' (stream, companion,
// types, check, export) share everything up to convert and nothing after.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tagstamp {
namespace {

namespace fs = std::filesystem;

// Each folder of the programs' code, and the folders it may include.
const std::map<std::string, std::set<std::string>>& Layers() {
  static const auto* const layers = [] {
    auto* built = new std::map<std::string, std::set<std::string>>;
    auto& l = *built;
    l["base"] = {};
    l["textfile"] = {"base"};
    l["settings"] = {"base", "textfile"};
    l["convert"] = {"base", "textfile", "settings"};
    l["run"] = {"base", "textfile", "settings", "convert"};
    l["stream"] = {"base", "textfile", "settings", "convert"};
    l["companion"] = l["stream"];
    l["companion"].insert("stream");
    l["types"] = l["companion"];
    l["types"].insert("companion");
    l["check"] = l["types"];
    l["check"].insert("types");
    l["export"] = l["check"];
    // The end-to-end helpers run built programs and know none of them.
    l["testing"] = {};
    return built;
  }();
  return *layers;
}

// Folders that hold no code of the programs: tools, data and documents, and
// the benchmark and fuzz targets, which stand over everything.
const std::set<std::string> kUnlayered = {
    ".ci",  ".git", "bench",  "build",     "cmake",   "docs",        "examples",
    "fuzz", "man",  "python", "packaging", "scripts", "node_modules"};

bool IsTestFile(const fs::path& file) {
  const std::string name = file.filename().string();
  return name.find("_test") != std::string::npos || name.rfind("test_", 0) == 0;
}

struct Include {
  std::string file;
  std::string folder;
};

std::vector<Include> ProjectIncludes(const fs::path& file) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s+"([a-z_]+)/)re");
  std::ifstream in(file);
  std::vector<Include> found;
  std::string line;
  while (std::getline(in, line)) {
    std::smatch match;
    if (std::regex_search(line, match, kInclude)) {
      found.push_back({file.string(), match[1]});
    }
  }
  return found;
}

TEST(Layering, EachFolderIncludesOnlyTheFoldersBelowIt) {
  const fs::path root = TAGSTAMP_SOURCE_DIR;
  std::ostringstream wrong;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (!entry.is_directory()) {
      continue;
    }
    const std::string folder = entry.path().filename().string();
    if (kUnlayered.count(folder) != 0 || folder.rfind("build", 0) == 0) {
      continue;
    }
    const auto layer = Layers().find(folder);
    for (const auto& file : fs::recursive_directory_iterator(entry.path())) {
      const std::string extension = file.path().extension().string();
      if (extension != ".h" && extension != ".cc") {
        continue;
      }
      if (layer == Layers().end()) {
        wrong << folder << "/ holds code but has no place in the layers\n";
        break;
      }
      ++files;
      for (const Include& include : ProjectIncludes(file.path())) {
        const bool allowed =
            include.folder == folder || layer->second.count(include.folder) ||
            (include.folder == "testing" && IsTestFile(file.path()));
        if (!allowed) {
          wrong << fs::relative(include.file, root).string() << " includes "
                << include.folder << "/\n";
        }
      }
    }
  }
  EXPECT_GT(files, 50) << "the source tree was not found at " << root;
  EXPECT_EQ(wrong.str(), "");
}

}  // namespace
}  // namespace tagstamp
