/*
 * Turns argv into a CommandLine of option ids, values and names, and takes the options that
 * FileOptions holds. ReadCommandLine runs first: it builds getopt_long's tables from the option
 * forms, then either fills *line or gives an exit status for a usage error, the help or the
 * version. TakeOptions then passes each given option to TakeFileOption, which checks its value and
 * stores it. Getopt's state (optind, optopt, optarg) is global to the process, so two reads must
 * not run at once.
 */
#include "companion/command_line.h"

#include <getopt.h>

namespace tagstamp {
namespace {

// The ids that --help and --version come back as, apart from FileOptions'
// and from a program's own.
constexpr int kHelp = -1;
constexpr int kVersion = -2;

// Every long form answers with a value of its own, from here on, so that a
// failure names the form that was typed: a long one by its name, a short
// one by its letter.
constexpr int kFirstLongValue = 256;

std::string LongName(std::string_view name) { return "--" + std::string(name); }

}  // namespace

std::string ChoiceList(std::span<const std::string_view> names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      // With three names, the second is preceded by ", " and the third, where i + 1 is 3, by " or
      // ".
      list += i + 1 == names.size() ? " or " : ", ";
    }
    list += names[i];
  }
  return list;
}

// True means only that the id is one of FileOptions', even when its value was refused; the caller
// must look at *ended before going on.
bool TakeFileOption(const Program& program, const GivenOption& given,
                    FileOptions* options, std::optional<int>* ended) {
  const std::string& value = given.value;
  switch (given.id) {
    case kSettingsOption:
      if (value.empty()) {
        *ended = program.UsageError("the settings file's name is empty");
      }
      options->settings = value;
      options->settingsGiven = true;
      return true;
    case kEncodingOption:
      if (value.empty()) {
        *ended = program.UsageError("the code page's name is empty");
      }
      options->encoding = value;
      return true;
    case kNewlineOption:
      if (const auto ends =
              PickChoice<LineEnds>(program, "line end", value,
                                   {{"crlf", LineEnds::kAtReturn},
                                    {"lf", LineEnds::kAlsoLineFeed}})) {
        // PickChoice has already said the usage error when it gives nothing, so the other branch
        // only sets the status.
        options->lineEnds = *ends;
      } else {
        *ended = kExitCannotRun;
      }
      return true;
    case kOutputOption:
      if (value.empty()) {
        *ended = program.UsageError(
            "the output's name is empty (- is standard output)");
      }
      // An empty output stands for standard output, which is why an empty value typed by the user
      // is refused above rather than stored.
      options->output = value == "-" ? "" : value;
      return true;
    default:
      return false;
  }
}

std::optional<int> ReadCommandLine(const Program& program, int argc,
                                   char** argv,
                                   std::span<const OptionForm> options,
                                   std::string_view usage, CommandLine* line) {
  std::vector<OptionForm> all(options.begin(), options.end());
  all.push_back(OptionForm{"help", 'h', false, kHelp});
  all.push_back(OptionForm{"version", 0, false, kVersion});
  // A leading ':' makes a missing value its own answer.
  std::string letters = ":";
  std::vector<option> longOptions;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].letter != 0) {
      letters += all[i].letter;
      letters += all[i].takesValue ? ":" : "";
    }
    // The value is the form's index plus 256, not its id: kHelp is -1, which getopt_long also
    // returns at the end of the options. The name is passed as a bare pointer, so it must view a
    // string that ends in a null byte.
    longOptions.push_back(option{
        all[i].name.data(), all[i].takesValue ? required_argument : no_argument,
        nullptr, kFirstLongValue + static_cast<int>(i)});
  }
  // getopt_long is given no count; this entry of zeros ends its table.
  longOptions.push_back(option{nullptr, 0, nullptr, 0});
  const auto byLetter = [&](int letter) -> const OptionForm* {
    for (const OptionForm& form : all) {
      if (form.letter != 0 && form.letter == letter) {
        return &form;
      }
    }
    return nullptr;
  };
  // The option as it was typed, for a message about it.
  const auto typed = [&](int value) {
    if (value >= kFirstLongValue) {
      return LongName(
          all[static_cast<std::size_t>(value - kFirstLongValue)].name);
    }
    return std::string("-") + static_cast<char>(value);
  };

  // Silences getopt's own messages, so that each error is said once, through UsageError.
  opterr = 0;
  optind = 0;  // 0 starts getopt afresh, for a second run in one process
  for (;;) {
    const int got =
        ::getopt_long(argc, argv, letters.c_str(), longOptions.data(), nullptr);
    if (got == -1) {
      break;
    }
    if (got == '?') {
      // For '?', optopt tells the cases apart: a long form's value when "=value" was given to one
      // that takes none, the letter when a short option is unknown, and 0 for a long name that
      // cannot be settled.
      if (optopt >= kFirstLongValue) {
        return program.UsageError("option '" + typed(optopt) +
                                  "' takes no value");
      }
      if (optopt != 0) {
        return program.UsageError("unknown option '" + typed(optopt) + "'");
      }
      // A long name that none is, or that begins more than one.
      std::string name = argv[optind - 1];
      // "--colour=red" is cut to "--colour", so that the value takes no part in the search or the
      // message.
      name = name.substr(0, name.find('='));
      std::vector<std::string_view> candidates;
      for (const OptionForm& form : all) {
        if (form.name.starts_with(std::string_view(name).substr(2))) {
          candidates.push_back(form.name);
        }
      }
      if (candidates.size() > 1) {
        std::vector<std::string> longNames;
        longNames.reserve(candidates.size());
        for (const std::string_view candidate : candidates) {
          longNames.push_back(LongName(candidate));
        }
        // The views point into longNames, so they are made only once it is complete.
        const std::vector<std::string_view> views(longNames.begin(),
                                                  longNames.end());
        return program.UsageError("ambiguous option '" + name + "' (" +
                                  ChoiceList(views) + ")");
      }
      return program.UsageError("unknown option '" + name + "'");
    }
    if (got == ':') {
      return program.UsageError("option '" + typed(optopt) + "' needs a value");
    }
    // With one option passed in, help has index 1: --help comes back as 257 and -h as 'h', and
    // both lead to the same form.
    const OptionForm* form =
        got >= kFirstLongValue
            ? &all[static_cast<std::size_t>(got - kFirstLongValue)]
            : byLetter(got);
    // Answered as soon as it is met: an error before it is still said, while options after it are
    // not read.
    if (form->id == kHelp) {
      return program.Answer(usage);
    }
    if (form->id == kVersion) {
      return program.AnswerVersion();
    }
    // optarg is null for an option without a value, and a std::string cannot be made from null.
    line->options.push_back(
        GivenOption{form->id, optarg != nullptr ? optarg : ""});
  }
  // getopt_long has by now moved the names behind the options, so those from optind on are all
  // names.
  for (int i = optind; i < argc; ++i) {
    line->names.emplace_back(argv[i]);
  }
  return std::nullopt;
}

}  // namespace tagstamp
