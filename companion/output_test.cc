#include "companion/output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tagstamp {
namespace {

TEST(DecimalDigits, EveryWidthAndBothEnds) {
  struct Case {
    std::int64_t number;
    const char* digits;
  };
  const Case kCases[] = {
      {0, "0"},
      {7, "7"},
      {10, "10"},
      {99, "99"},
      {100, "100"},
      {1009, "1009"},
      {178155, "178155"},
      {-1, "-1"},
      {-100, "-100"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.digits);
    char room[24];
    EXPECT_EQ(std::string(room, DecimalDigits(room, c.number)), c.digits);
  }
}

}  // namespace
}  // namespace tagstamp
