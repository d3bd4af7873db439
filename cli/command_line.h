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

#include "cli/program.h"

namespace tagstamp {

struct OptionSpec {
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

// Reads the command line (argv[0] is the program's name) by `options`, with
// -h/--help and --version added. Gives the exit status when the run ends
// here: the usage or the version written (or the failure to write it said),
// or a usage error said. Otherwise *line holds what was given.
std::optional<int> ReadCommandLine(const Program& program, int argc,
                                   char** argv,
                                   std::span<const OptionSpec> options,
                                   std::string_view usage, CommandLine* line);

// The choice that `value` names, in any case of its letters; nothing, with
// "unknown WHAT 'VALUE' (A or B)" said as a usage error, when none.
template <typename Choice>
std::optional<Choice> PickChoice(
    const Program& program, std::string_view what, std::string_view value,
    std::initializer_list<std::pair<std::string_view, Choice>> choices);

// Whether two texts are the same when ASCII letters are folded.
bool SameLetters(std::string_view a, std::string_view b);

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
