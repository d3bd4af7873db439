// The checker held to its rates over archives that nobody wrote by hand: a
// fixed set of seeds of the generator, each case checked and proposed for
// by the built program, and what it says compared with the truth of the
// case. The figures are printed, and each is held to its bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "check/generated_archives.h"
#include "testing/files.h"
#include "testing/program.h"

namespace tagstamp {
namespace {

// The seeds: enough cases for a share of 2 % to mean something.
constexpr std::uint64_t kFirstSeed = 1;
// A rate may take only the cases of its own sort, so the number it divides by can be far below
// this.
constexpr std::uint64_t kSeeds = 400;

ProgramOptions Checker() {
  ProgramOptions options;
  options.program = CheckerPath();
  return options;
}

// A count of how often something held, and of how many.
struct Rate {
  // Counts that can be pooled over all the seeds; the percentage is worked out only at the end.
  std::int64_t held = 0;
  std::int64_t of = 0;
  void Add(bool was) {
    held += was ? 1 : 0;
    ++of;
  }
  // With nothing counted this is 100, which meets a lower bound but breaks an upper one. 3 held of
  // 400 give 0.75.
  double Percent() const {
    return of == 0
               ? 100.0
               : 100.0 * static_cast<double>(held) / static_cast<double>(of);
  }
};

std::string Line(const char* what, const Rate& rate) {
  // snprintf cuts a longer line off rather than write past the buffer. The counts are cast because
  // %lld takes a long long, which std::int64_t need not be.
  char text[160];
  std::snprintf(text, sizeof text, "%-58s %6.2f %% (%lld of %lld)\n", what,
                rate.Percent(), static_cast<long long>(rate.held),
                static_cast<long long>(rate.of));
  return text;
}

// The causes that blame the settings rather than the records, spelled as the JSON report gives
// them.
bool IsLayoutCause(const std::string& cause) {
  return cause == "boundary-misplaced" || cause == "unclaimed-bytes" ||
         cause == "bytes-past-layout";
}

// The starts of the definitions of a settings file the checker proposed.
std::set<std::int64_t> ProposedStarts(const std::string& settings) {
  std::set<std::int64_t> starts;
  std::size_t at = 0;
  while (at < settings.size()) {
    const std::size_t end = settings.find("\r\n", at);
    const std::string line = settings.substr(at, end - at);
    // Without a last CR LF, substr has already taken the rest of the text, and this ends the loop.
    at = end == std::string::npos ? settings.size() : end + 2;
    if (line.empty() || line[0] == ';') {
      continue;
    }
    const std::size_t comma = line.find(',');
    // The start is the second value of a definition: from "Code2,14,6,N" stoll reads 14 and stops
    // at the next comma.
    starts.insert(std::stoll(line.substr(comma + 1)));
  }
  return starts;
}

// The proposal's figures over a set of cases.
struct ProposalRates {
  // The first two rates ask how many true starts were proposed, the third how many proposed starts
  // are true. With true starts 1, 10, 20, 30 and proposed 1, 10, 15, all is 2 of 4 and precise 2
  // of 3.
  Rate givenAway;
  Rate all;
  Rate precise;
  void Add(const GeneratedCase& generated, const std::set<std::int64_t>& got) {
    std::set<std::int64_t> starts;
    // evidence runs parallel to trueLayout: the same index means the same field.
    for (std::size_t j = 0; j < generated.trueLayout.size(); ++j) {
      const std::int64_t start = generated.trueLayout[j].start;
      starts.insert(start);
      const bool found = got.count(start) > 0;
      all.Add(found);
      if (generated.evidence[j].GivenAway()) {
        givenAway.Add(found);
      }
    }
    for (const std::int64_t start : got) {
      precise.Add(starts.count(start) > 0);
    }
  }
};

using CheckerRates = FreshDirectoryTest;

// Each seed gives two runs of the checker, one that checks the source against the settings and one
// that proposes from the source alone. The bounds are tested after the loop, on pooled figures, so
// a single misjudged case only moves a percentage.
TEST_F(CheckerRates, HoldOverGeneratedArchives) {
  Rate falseAlarms;        // correct layout, no problem dirt: any problem
  Rate layoutFalseAlarms;  // correct layout, any dirt: a layout problem
  Rate moved;
  Rate narrow;
  Rate badNamed;
  Rate placesTrue;
  ProposalRates clean;
  ProposalRates shifted;
  for (std::uint64_t seed = kFirstSeed; seed < kFirstSeed + kSeeds; ++seed) {
    const GeneratedCase generated = GenerateCase(seed);
    // Names the case in the message when an assertion inside the loop fails.
    SCOPED_TRACE(Describe(generated));
    ClearDir();
    WriteBytes("S.INI", generated.settings);
    WriteBytes("M.TXT", generated.source);
    const RunResult run =
        RunProgram({"-f", "json", "S.INI", "M.TXT"}, Checker());
    // Status 1 is an ordinary outcome here, a problem found. With 2 the checker could not do its
    // work, so this comes before the output is parsed.
    ASSERT_NE(run.exitStatus, 2) << run.stderrBytes;
    const nlohmann::json report = nlohmann::json::parse(run.stdoutBytes);
    const DirtSet& dirt = generated.dirt;
    const bool layoutWrong = dirt.fieldMoved || dirt.fieldNarrow;
    bool anyProblem = false;
    bool layoutProblem = false;
    std::set<std::int64_t> named;
    std::int64_t problemPlaces = 0;
    std::int64_t problemPlacesTrue = 0;
    std::set<std::int64_t> bad;
    for (const BadRecord& record : generated.badRecords) {
      bad.insert(record.line);
    }
    // cutRecords holds indexes into records, not line numbers. These records make a problem place
    // true, but badNamed does not ask for them, since it goes through badRecords alone.
    if (generated.narrowed) {
      for (const std::size_t index : generated.narrowed->cutRecords) {
        bad.insert(generated.records[index].line);
      }
    }
    for (const auto& finding : report["findings"]) {
      const std::string cause = finding["cause"];
      const bool problem = finding["problem"];
      anyProblem = anyProblem || problem;
      layoutProblem = layoutProblem || (problem && IsLayoutCause(cause));
      for (const auto& place : finding["places"]) {
        const std::int64_t line = place["line"];
        // Places of notes count too, so a bad record is named even when the finding that names it
        // is no problem.
        named.insert(line);
        // A moved field cuts every record: its places name no record of
        // its own.
        if (problem && line > 0 && !(dirt.fieldMoved && IsLayoutCause(cause))) {
          ++problemPlaces;
          problemPlacesTrue += bad.count(line) > 0 ? 1 : 0;
        }
      }
    }
    // The settings are right in these cases, so a layout problem is a false alarm.
    if (!layoutWrong) {
      layoutFalseAlarms.Add(layoutProblem);
      if (layoutProblem && std::getenv("RATES_DEBUG")) {
        for (const auto& finding : report["findings"]) {
          if (finding["problem"]) {
            std::printf("seed %llu: %s: %s\n", (unsigned long long)seed,
                        std::string(finding["cause"]).c_str(),
                        std::string(finding["what"]).c_str());
          }
        }
      }
      // Shifted records and line feed ends are dirt that the checker may rightly call a problem,
      // so such cases say nothing about false alarms in general.
      if (!dirt.shifted && !dirt.lineFeedEnds) {
        falseAlarms.Add(anyProblem);
      }
    }
    // A case with both faults counts as moved only.
    if (dirt.fieldMoved) {
      moved.Add(layoutProblem);
    } else if (dirt.fieldNarrow) {
      narrow.Add(layoutProblem);
    }
    // Counted by record, not by case: an archive with many bad records weighs more.
    for (const BadRecord& record : generated.badRecords) {
      badNamed.Add(named.count(record.line) > 0);
    }
    // Added as sums, because the places were already counted one by one above.
    placesTrue.held += problemPlacesTrue;
    placesTrue.of += problemPlaces;
    // The settings file is not passed, so a fault put into it cannot affect the proposal.
    const RunResult proposed = RunProgram({"--propose", "M.TXT"}, Checker());
    ASSERT_NE(proposed.exitStatus, 2) << proposed.stderrBytes;
    const std::set<std::int64_t> got = ProposedStarts(proposed.stdoutBytes);
    (dirt.shifted ? shifted : clean).Add(generated, got);
    // Any value of RATES_DEBUG prints the layout false alarms above; the value 2 also prints the
    // starts that each proposal got wrong.
    if (const char* debug = std::getenv("RATES_DEBUG");
        debug != nullptr && std::string(debug) == "2") {
      std::set<std::int64_t> starts;
      std::string layout;
      for (std::size_t j = 0; j < generated.trueLayout.size(); ++j) {
        const GeneratedField& field = generated.trueLayout[j];
        starts.insert(field.start);
        // A field at column 14, 6 long, shows as its stem and "@14+6", with a "?" after it when
        // the data does not give its start away.
        layout += " " + std::string(KindRow(field.kind).stem) + "@" +
                  std::to_string(field.start) + "+" +
                  std::to_string(field.length) +
                  (generated.evidence[j].GivenAway() ? "" : "?");
      }
      std::string wrong;
      for (const std::int64_t start : got) {
        if (starts.count(start) == 0) {
          wrong += " " + std::to_string(start);
        }
      }
      std::string missed;
      // Only starts that are given away count as missed here; the others cannot be expected of a
      // proposal.
      for (std::size_t j = 0; j < generated.trueLayout.size(); ++j) {
        if (generated.evidence[j].GivenAway() &&
            got.count(generated.trueLayout[j].start) == 0) {
          missed += " " + std::to_string(generated.trueLayout[j].start);
        }
      }
      if (!wrong.empty() || !missed.empty()) {
        std::printf("seed %llu:%s\n  false:%s missed:%s\n",
                    (unsigned long long)seed, layout.c_str(), wrong.c_str(),
                    missed.c_str());
      }
    }
  }
  std::string figures = "The checker over " + std::to_string(kSeeds) +
                        " generated archives (seeds " +
                        std::to_string(kFirstSeed) + " to " +
                        std::to_string(kFirstSeed + kSeeds - 1) + "):\n";
  figures += Line("correct layout, clean data: a problem", falseAlarms);
  figures +=
      Line("correct layout, any dirt: a layout problem", layoutFalseAlarms);
  figures += Line("a field moved 1 to 3 columns: a layout problem", moved);
  figures +=
      Line("a field 1 or 2 columns too narrow: a layout problem", narrow);
  figures += Line("bad records named by their line", badNamed);
  figures += Line("problem places that are bad records", placesTrue);
  figures += Line("proposal, clean: starts given away found", clean.givenAway);
  figures += Line("proposal, clean: all starts found", clean.all);
  figures +=
      Line("proposal, clean: starts proposed that are true", clean.precise);
  figures += Line("proposal, shifted records: given-away starts found",
                  shifted.givenAway);
  figures += Line("proposal, shifted records: all starts found", shifted.all);
  figures += Line("proposal, shifted records: starts proposed that are true",
                  shifted.precise);
  std::printf("%s", figures.c_str());
  // EXPECT rather than ASSERT, so one broken bound does not hide the rest, and each failure prints
  // the whole table.
  EXPECT_LE(falseAlarms.Percent(), 2.0) << figures;
  EXPECT_GE(moved.Percent(), 97.0) << figures;
  EXPECT_GE(narrow.Percent(), 95.0) << figures;
  EXPECT_GE(badNamed.Percent(), 95.0) << figures;
  EXPECT_GE(placesTrue.Percent(), 90.0) << figures;
  EXPECT_GE(clean.givenAway.Percent(), 98.0) << figures;
  EXPECT_GE(clean.precise.Percent(), 95.0) << figures;
  // Shifted records are held to the clean figure, not to a fixed one: 94 against 98 passes, 92
  // against 98 does not. A gap the other way counts as well.
  EXPECT_LE(std::abs(shifted.givenAway.Percent() - clean.givenAway.Percent()),
            5.0)
      << figures;
  EXPECT_LE(std::abs(shifted.precise.Percent() - clean.precise.Percent()), 5.0)
      << figures;
}

}  // namespace
}  // namespace tagstamp
