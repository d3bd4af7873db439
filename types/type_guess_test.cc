/*
 * Runs TypeGuess over a table of small fields and compares the proposal, written as annotation
 * text, with the expected one, along with the number of values it rests on. A row with an empty
 * expectation must yield no proposal at all.
 */
#include "types/type_guess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tagstamp {
namespace {

TEST(TypeGuess, ProposesTheFirstTypeThatEveryValueFits) {
  struct Case {
    const char* name;
    std::vector<std::string> values;
    // The type as an annotation writes it; empty for none.
    const char* proposed;
  };
  // Two rows sit on a boundary: 20260230 has eight digits but names no real day, which strikes out
  // the date and leaves the integer, and 1234567890123456789 has 19 digits, one more than a
  // proposed integer may have.
  const Case kCases[] = {
      {"dates", {"20260314", "20251231", "        "}, "date %Y%m%d"},
      {"dates with dashes", {"2026-03-14"}, "date %Y-%m-%d"},
      {"day first", {"14/03/2026", "01/12/1999"}, "date %d/%m/%Y"},
      {"a day that is not there: digits, an integer",
       {"20260314", "20260230"},
       "integer"},
      {"flags", {"Y", "n", "N"}, "boolean Y N"},
      {"words", {"yes", "NO"}, "boolean YES NO"},
      {"times", {"09:15", "23:59"}, "time %H:%M"},
      {"times with seconds", {"09:15:00"}, "time %H:%M:%S"},
      {"decimals", {"12.5", "-0.25", "1234", " 7.125"}, "decimal(7,3) point"},
      {"integers", {"42", "-7", "+3", "0"}, "integer"},
      {"zeros in front are the value's", {"000001", "000002"}, ""},
      {"a zero alone is a number", {"0", "10"}, "integer"},
      {"mixed", {"12", "ab"}, ""},
      {"too long for an integer", {"1234567890123456789"}, ""},
      {"blank only", {"   ", ""}, ""},
      {"a sign alone", {"-"}, ""},
      {"a point alone", {"."}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new guess for each row, because a type struck out by one value never comes back.
    TypeGuess guess;
    std::int64_t values = 0;
    for (const std::string& value : c.values) {
      guess.See(value);
      values += value.find_first_not_of(' ') != std::string::npos ? 1 : 0;
    }
    const std::optional<TypeProposal> proposal = guess.Proposal();
    if (std::string_view(c.proposed).empty()) {
      EXPECT_FALSE(proposal.has_value())
          << (proposal ? TypeText(proposal->type) : "");
      // There is no proposal to look into, so the checks below must not run.
      continue;
    }
    ASSERT_TRUE(proposal.has_value());
    EXPECT_EQ(TypeText(proposal->type), c.proposed);
    EXPECT_EQ(proposal->values, values);
  }
}

}  // namespace
}  // namespace tagstamp
