/*
 * Turns the command line into the names of the run's files. JoinArguments makes one text, and
 * ResolveRunFiles tidies it, cuts it into up to three names and probes each. The steps that create
 * a missing output share one channel, so they must run as open, write, close.
 */
#include "run/run_files.h"

#include <cstdint>

#include "base/error.h"
#include "textfile/file_helpers.h"
#include "textfile/text.h"

namespace tagstamp {
namespace {

// One copy of the command text, upper-cased in place; the names are views of
// it.
std::string PrepareCommandText(std::string_view commandText) {
  std::string_view text = TrimLeadingBlanks(commandText);
  // The explicit length 2 keeps the NUL in the set, where a plain literal would end at it. Cutting
  // before the trailing trim also drops blanks in front of a CR.
  text = text.substr(0, text.find_first_of(std::string_view("\r\0", 2)));
  std::string prepared(TrimTrailingBlanks(text));
  for (char& byte : prepared) {
    byte = UpperCaseByte(byte);
  }
  return prepared;
}

}  // namespace

std::string JoinArguments(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) {
      text += kBlank;
    }
    text += argv[i];
  }
  return text;
}

void ResolveRunFiles(std::string_view commandText, RunFiles* files) {
  const std::string text = PrepareCommandText(commandText);
  if (text.empty()) {
    return;
  }
  std::string_view first = text;
  std::string_view second;
  std::string_view rest = text;
  const std::string_view blank(&kBlank, 1);
  // Positions count from 1, with 0 for no blank. 'IN.TXT OUT.TXT' gives 7: first takes 6
  // characters and rest begins at offset 7.
  std::int64_t p = FindText(blank, rest, 1);
  if (p > 0 && p < static_cast<std::int64_t>(rest.size())) {
    const auto at = static_cast<std::size_t>(p);
    first = rest.substr(0, at - 1);
    rest = rest.substr(at);
    p = FindText(blank, rest, 1);
    // Two blanks in a row give 1 here, so second is empty and what follows is taken as the
    // settings name.
    if (p > 0 && p < static_cast<std::int64_t>(rest.size())) {
      const auto next = static_cast<std::size_t>(p);
      second = rest.substr(0, next - 1);
      rest = rest.substr(next);
    } else {
      second = rest;
      rest = kDefaultSettingsName;
    }
  } else {
    rest = kDefaultSettingsName;
  }
  files->soughtSourceName = first;

  if (FileExists(first)) {
    files->sourceName = first;
  }
  if (FileExists(second)) {
    files->outputName = second;
  } else {
    // Only a file created here gets the line: one that exists but cannot be
    // read is left exactly as it is.
    Step([&] { return OpenNewForWriting(second, kSharedChannel); });
    Step([] { return WriteLine(kSharedChannel, kCreatedOutputLine); });
    Step([] { return CloseChannel(kSharedChannel); });
    // Probed again, so that outputName is set only if the creation worked.
    if (FileExists(second)) {
      files->outputName = second;
    }
  }
  if (FileExists(rest)) {
    files->settingsName = rest;
  }
}

}  // namespace tagstamp
