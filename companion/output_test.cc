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
  // The count of digits is worked out before they are written: each side
  // of every power of ten, where the count changes.
  const std::int64_t kLast = std::numeric_limits<std::int64_t>::max() / 10;
  for (std::int64_t power = 10;; power *= 10) {
    for (const std::int64_t number : {power - 1, power}) {
      SCOPED_TRACE(number);
      char room[24];
      EXPECT_EQ(std::string(room, DecimalDigits(room, number)),
                std::to_string(number));
    }
    if (power > kLast) {
      break;
    }
  }
}

}  // namespace
}  // namespace tagstamp
