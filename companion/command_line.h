// The companions' command line, read with getopt_long: options in any order
// before and between the names, -- to end them, --help and --version
// answered here, and every usage error said the same way, naming the option
// as it was typed.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "companion/program.h"
#include "textfile/line_scan.h"
#include "textfile/text.h"

namespace tagstamp {

// How an option is written on the command line, and what it is known by.
struct OptionForm {
  // The long name, without its dashes, and the short letter (0 for none).
  std::string_view name;
  char letter = 0;
  bool takesValue = false;
  // What the program gets back for it.
  int id = 0;
};

struct GivenOption {
  int id = 0;
  std::string value;
};

struct CommandLine {
  // In the order given.
  std::vector<GivenOption> options;
  std::vector<std::string> names;
};

// What both companions take the same way: the settings file, the sources'
// code page and line ends, and the output.
struct FileOptions {
  std::string settings;
  bool settingsGiven = false;
  std::string encoding = "UTF-8";
  LineEnds lineEnds = LineEnds::kAtReturn;
  // Empty: standard output.
  std::string output;
};

// The ids of those options; a program's own ids are 0 and up.
enum : int {
  kSettingsOption = -10,
  kEncodingOption,
  kNewlineOption,
  kOutputOption,
};
inline constexpr OptionForm kSettingsForm{"settings", 's', true,
                                          kSettingsOption};
inline constexpr OptionForm kEncodingForm{"encoding", 'e', true,
                                          kEncodingOption};
inline constexpr OptionForm kNewlineForm{"newline", 0, true, kNewlineOption};
inline constexpr OptionForm kOutputForm{"output", 'o', true, kOutputOption};

// Takes `given` into *options when it is one of FileOptions' options, and
// says so; *ended then holds the exit status when its value cannot be used
// (the usage error said).
bool TakeFileOption(const Program& program, const GivenOption& given,
                    FileOptions* options, std::optional<int>* ended);

// Hands each option of `line` to TakeFileOption, and each that is none of
// FileOptions' to `own`, which takes it into the program's options and gives
// the exit status to end with when its value cannot be used. Gives the first
// such status, or nothing when every option was taken.
template <typename Own>
std::optional<int> TakeOptions(const Program& program, const CommandLine& line,
                               FileOptions* options, Own&& own) {
  for (const GivenOption& given : line.options) {
    std::optional<int> ended;
    if (TakeFileOption(program, given, options, &ended)) {
      if (ended) {
        return ended;
      }
      continue;
    }
    if (const std::optional<int> stop = own(given)) {
      return stop;
    }
  }
  return std::nullopt;
}

// Reads the command line (argv[0] is the program's name) by `options`, with
// -h/--help and --version added. Gives the exit status when the run ends
// here: the usage or the version written (or the failure to write it said),
// or a usage error said. Otherwise *line holds what was given.
std::optional<int> ReadCommandLine(const Program& program, int argc,
                                   char** argv,
                                   std::span<const OptionForm> options,
                                   std::string_view usage, CommandLine* line);

// The choice that `value` names, in any case of its letters; nothing, with
// "unknown WHAT 'VALUE' (A or B)" said as a usage error, when none.
template <typename Choice>
std::optional<Choice> PickChoice(
    const Program& program, std::string_view what, std::string_view value,
    std::initializer_list<std::pair<std::string_view, Choice>> choices);

// "A or B", "A, B or C".
std::string ChoiceList(std::span<const std::string_view> names);

template <typename Choice>
std::optional<Choice> PickChoice(
    const Program& program, std::string_view what, std::string_view value,
    std::initializer_list<std::pair<std::string_view, Choice>> choices) {
  std::vector<std::string_view> names;
  for (const auto& [name, choice] : choices) {
    if (SameLetters(name, value)) {
      return choice;
    }
    names.push_back(name);
  }
  (void)program.UsageError("unknown " + std::string(what) + " '" +
                           std::string(value) + "' (" + ChoiceList(names) +
                           ")");
  return std::nullopt;
}

}  // namespace tagstamp
