/*
 * Turns argv into CheckOptions in three steps. ReadCommandLine first matches the arguments against
 * kOptions and can end the run itself. TakeOptions then goes through the options given, with a
 * lambda for the three that belong to this program. The bare names are shared out last, because
 * which of them is the settings file depends on propose and settingsGiven. A status returned from
 * any step is the one to exit with; nullopt means that the options are filled in and the run goes
 * on.
 */
#include "check/options.h"

#include "companion/command_line.h"
#include "settings/load_settings.h"

namespace tagstamp {
namespace {

constexpr std::string_view kUsage =
    "Usage: tagstamp-check [OPTION]... [SETTINGS [SOURCE]]\n"
    "  or:  tagstamp-check --propose [OPTION]... [SOURCE]...\n"
    "Says, for each line of the settings file (default TAGSTAMP.INI), which\n"
    "field definition tagstamp takes from it, or why it ignores it. With a\n"
    "SOURCE (- for standard input), reads every record line of it and says\n"
    "what the whole file says of the layout: how many records use each\n"
    "column, what each field holds, and what is wrong, grouped by cause.\n"
    "\n"
    "  -s, --settings=FILE    the settings file (the first name then is the\n"
    "                         SOURCE)\n"
    "  -e, --encoding=NAME    the source's code page, as tagstamp-export "
    "takes\n"
    "                         it: UTF-8 (the default), CP437, CP850, ...\n"
    "      --newline=crlf|lf  crlf (the default): lines end as tagstamp ends\n"
    "                         them; lf: at an LF alone too\n"
    "  -f, --format=FORMAT    text (the default), json or html\n"
    "  -o, --output=FILE      write FILE instead of standard output\n"
    "      --no-samples       leave the sample records out of an HTML report\n"
    "      --propose          propose a settings file from the columns of the\n"
    "                         SOURCEs, with the evidence for each field\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Names are found as tagstamp finds them, in any case of their letters.\n"
    "Exit status: 0 no problem (notes may be said); 1 a problem in the layout\n"
    "or the data (a line ignored, line ends that tagstamp reads otherwise, a\n"
    "layout that the data says is wrong, bad records, a source without a\n"
    "record); 2 the checker could not run (a usage error, output that cannot\n"
    "be written) or could not read a file it was given. See man\n"
    "tagstamp-check.\n";

// The ids tie a row of kOptions to its case in ReadCheckOptions: a new option needs a value here,
// a row there and a case.
enum : int { kFormat, kNoSamples, kPropose };

// A row holds the long name, the short letter (0 for none), whether a value follows, and the id.
constexpr OptionForm kOptions[] = {
    kSettingsForm,
    kEncodingForm,
    kNewlineForm,
    {"format", 'f', true, kFormat},
    kOutputForm,
    {"no-samples", 0, false, kNoSamples},
    {"propose", 0, false, kPropose},
};

}  // namespace

std::optional<int> ReadCheckOptions(const Program& program, int argc,
                                    char** argv, CheckOptions* options) {
  CommandLine line;
  if (const std::optional<int> ended =
          ReadCommandLine(program, argc, argv, kOptions, kUsage, &line)) {
    return ended;
  }
  // The program's own options; each gives the status to end with when its
  // value cannot be used.
  const auto own = [&](const GivenOption& given) -> std::optional<int> {
    const std::string& value = given.value;
    switch (given.id) {
      case kFormat:
        if (const auto format =
                PickChoice<CheckFormat>(program, "format", value,
                                        {{"text", CheckFormat::kText},
                                         {"json", CheckFormat::kJson},
                                         {"html", CheckFormat::kHtml}})) {
          options->format = *format;
        } else {
          return kExitCannotRun;
        }
        break;
      case kNoSamples:
        options->samples = false;
        break;
      case kPropose:
        options->propose = true;
        break;
    }
    return std::nullopt;
  };
  if (const std::optional<int> ended =
          TakeOptions(program, line, options, own)) {
    return ended;
  }
  std::vector<std::string> names = line.names;
  // This returns before the limit on names below, so a proposal takes any number of them:
  // "--propose A B" reads A and B, and "--propose" alone reads standard input.
  if (options->propose) {
    // The settings are not wanted: every name is a source.
    options->sources = names.empty() ? std::vector<std::string>{"-"} : names;
    return std::nullopt;
  }
  // The names that stand for files: SETTINGS and SOURCE, or only SOURCE
  // when the settings come with -s.
  const std::size_t most = options->settingsGiven ? 1 : 2;
  // Counted before the settings name is taken out, so the limit covers both: "-s A.INI B C" has
  // two names where one is allowed.
  if (names.size() > most) {
    return program.UsageError(
        most == 2 ? "at most two names, a settings file and a source"
                  : "at most one name, the source");
  }
  // "A.INI B.TXT" gives the settings A.INI and leaves B.TXT as the source. With -s neither branch
  // runs, and the one name stays a source.
  if (!options->settingsGiven && !names.empty()) {
    options->settings = names.front();
    names.erase(names.begin());
  } else if (!options->settingsGiven) {
    options->settings = kDefaultSettingsName;
  }
  // May be empty: unlike a proposal, a check without a source does not fall back on standard
  // input.
  options->sources = names;
  return std::nullopt;
}

}  // namespace tagstamp
