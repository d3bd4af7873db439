/*
 * Checks two ways of reading a field's values in bulk: counting them against a declared type, and
 * finding a type for a field that has none. The census test feeds three fields and compares the
 * tallies, the order of the causes and the columns of the first misfits. The guess test is a table
 * whose rows each fill a TypeGuess of their own and compare its proposal as annotation text.
 */
#include "types/type_census.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tagstamp {
namespace {

// ParseAnnotation gets the ";@ " marker in front, so callers pass only the words after it.
FieldType Declared(const std::string& annotation) {
  FieldType field;
  field.type = ParseAnnotation(";@ " + annotation).type;
  field.declared = true;
  return field;
}

TEST(TypeCensus, CountsWhatFitsIsBlankOrFailsByCauseWithTheFirstPlaces) {
  const std::vector<FieldType> types = {Declared("date %Y%m%d"), FieldType{},
                                        Declared("integer")};
  TypeCensus census(types);
  const std::vector<std::string> dates = {"20260314", "        ", "20260230",
                                          "2026012",  "20261301", "20260231"};
  std::int64_t line = 0;
  for (const std::string& date : dates) {
    census.See(0, date, ++line, 10);
    census.See(1, "anything", line, 20);
  }
  // Seven failures, two more than kFirstPlacesKept, so the count and the places kept must differ.
  for (int i = 0; i < 7; ++i) {
    census.See(2, "1x", 100 + i, 30);
  }
  const auto fields = census.Fields();
  EXPECT_EQ(fields[0].fits, 1);
  EXPECT_EQ(fields[0].blanks, 1);
  EXPECT_EQ(fields[0].fails, 4);
  // The indexing below needs three causes, so another size ends the test here.
  ASSERT_EQ(fields[0].causes.size(), 3U);
  EXPECT_EQ(fields[0].causes[0].problem, ValueProblem::kNoSuchDay);
  EXPECT_EQ(fields[0].causes[0].count, 2);
  EXPECT_EQ(fields[0].causes[0].first[0].line, 3);
  // The value begins at column 10 and its day, 30, at offset 6: 10 + 6 = 16.
  EXPECT_EQ(fields[0].causes[0].first[0].at, 16);
  EXPECT_EQ(fields[0].causes[0].first[1].value, "20260231");
  EXPECT_EQ(fields[0].causes[1].problem, ValueProblem::kShorterThanPattern);
  EXPECT_EQ(fields[0].causes[2].problem, ValueProblem::kNoSuchMonth);
  EXPECT_EQ(fields[1].fits + fields[1].blanks + fields[1].fails, 0);
  EXPECT_EQ(fields[2].fails, 7);
  EXPECT_EQ(fields[2].causes[0].first.size(), kFirstPlacesKept);
  EXPECT_EQ(fields[2].causes[0].first[0].at, 31);
  EXPECT_EQ(census.Fails(), 11);
}

TEST(TypeGuess, ProposesTheFirstTypeThatEveryValueFits) {
  struct Case {
    const char* name;
    std::vector<std::string> values;
    // The type as an annotation writes it; empty for none.
    const char* proposed;
  };
  // The decimals row takes its widths from different values: four digits before the point from
  // 1234 and three after it from 7.125, hence a precision of 4 + 3 = 7.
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
    TypeGuess guess;
    std::int64_t values = 0;
    for (const std::string& value : c.values) {
      guess.See(value);
      // See passes over blanks, so the dates row has three values but expects 2.
      values += value.find_first_not_of(' ') != std::string::npos ? 1 : 0;
    }
    const std::optional<TypeProposal> proposal = guess.Proposal();
    if (std::string_view(c.proposed).empty()) {
      EXPECT_FALSE(proposal.has_value())
          << (proposal ? TypeText(proposal->type) : "");
      continue;
    }
    ASSERT_TRUE(proposal.has_value());
    EXPECT_EQ(TypeText(proposal->type), c.proposed);
    EXPECT_EQ(proposal->values, values);
  }
}

}  // namespace
}  // namespace tagstamp
