/*
 * Hands kJsonEscaped to the shared helper, which does all the comparing here.
 */
#include "companion/json_text.h"

#include <gtest/gtest.h>

#include "textfile/test_files.h"

namespace tagstamp {
namespace {

TEST(JsonText, SearchTwinsFindTheSameByteToEscape) {
  ExpectSearchTwinsAgree(kJsonEscaped);
}

}  // namespace
}  // namespace tagstamp
