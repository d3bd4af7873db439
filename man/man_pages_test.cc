// The man pages agree with the programs: each program's usage line is its
// man page's SYNOPSIS and stands in the README as well, and the version that
// the programs print is the one of the Debian changelog's top entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/version.h"
#include "testing/files.h"
#include "testing/program.h"

namespace tagstamp {
namespace {

const std::filesystem::path kSourceDir = TAGSTAMP_SOURCE_DIR;
const std::filesystem::path kManDir = TAGSTAMP_MAN_DIR;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::string Trimmed(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(' ');
  const std::size_t end = text.find_last_not_of(' ');
  return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

// The lines of the SYNOPSIS section of a man page as groff shows it, on
// lines long enough that none is folded.
std::vector<std::string> Synopsis(const std::string& groff,
                                  const std::filesystem::path& page) {
  ProgramOptions options;
  options.program = groff;
  const RunResult shown = RunProgram(
      {"-man", "-Tascii", "-rLL=200n", "-P-c", "-P-b", "-P-u", page.string()},
      options);
  EXPECT_EQ(shown.exitStatus, 0) << shown.stderrBytes;
  std::vector<std::string> synopsis;
  bool inside = false;
  for (const std::string& line : Lines(shown.stdoutBytes)) {
    if (!line.empty() && line[0] != ' ') {
      inside = line == "SYNOPSIS";
    } else if (inside && !Trimmed(line).empty()) {
      synopsis.push_back(Trimmed(line));
    }
  }
  return synopsis;
}

// The lines of a program's --help that give its usage: "Usage: " and the
// lines of further forms under it.
std::vector<std::string> Usage(const std::string& program) {
  ProgramOptions options;
  options.program = program;
  const RunResult help = RunProgram({"--help"}, options);
  EXPECT_EQ(help.exitStatus, 0);
  std::vector<std::string> usage;
  for (const std::string& line : Lines(help.stdoutBytes)) {
    for (const std::string_view head : {"Usage: ", "  or:  "}) {
      if (line.starts_with(head)) {
        usage.push_back(line.substr(head.size()));
      }
    }
  }
  return usage;
}

TEST(ManPages, SynopsisIsTheUsageOfHelpAndOfTheReadme) {
  const std::optional<std::string> groff = FindTool("groff");
  if (!groff) {
    GTEST_SKIP() << MissingTool("groff");
  }
  const std::string readme = ReadBytes(kSourceDir / "README.md").value_or("");
  const std::pair<std::string, std::string> kPrograms[] = {
      {ConverterPath(), "tagstamp.1"},
      {CheckerPath(), "tagstamp-check.1"},
      {ExporterPath(), "tagstamp-export.1"},
  };
  for (const auto& [program, page] : kPrograms) {
    SCOPED_TRACE(page);
    const std::vector<std::string> usage = Usage(program);
    ASSERT_FALSE(usage.empty());
    EXPECT_EQ(Synopsis(*groff, kManDir / page), usage);
    for (const std::string& line : usage) {
      EXPECT_NE(readme.find("\n" + line + "\n"), std::string::npos)
          << "the README does not show: " << line;
    }
  }
}

TEST(ManPages, TheChangelogsTopEntryIsTheVersion) {
  const std::string changelog =
      ReadBytes(kSourceDir / "packaging/changelog").value_or("");
  EXPECT_TRUE(
      changelog.starts_with("tagstamp (" + std::string(kVersion) + ") "))
      << changelog.substr(0, changelog.find('\n'));
  const std::vector<std::string> programs = {ConverterPath(), CheckerPath(),
                                             ExporterPath()};
  for (const std::string& program : programs) {
    ProgramOptions options;
    options.program = program;
    const RunResult version = RunProgram({"--version"}, options);
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_TRUE(
        version.stdoutBytes.ends_with(" " + std::string(kVersion) + "\n"))
        << version.stdoutBytes;
  }
}

}  // namespace
}  // namespace tagstamp
