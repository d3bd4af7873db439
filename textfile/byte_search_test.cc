/*
 * Holds the vector search to its scalar twin for both marks, with a trace naming the mark that
 * failed.
 */
#include "textfile/byte_search.h"

#include <gtest/gtest.h>

#include "textfile/test_files.h"

namespace tagstamp {
namespace {

TEST(ByteSearch, TwinsFindTheSameByteForEachMark) {
  {
    SCOPED_TRACE("beyond ASCII");
    ExpectSearchTwinsAgree(byte_search::kBeyondAscii);
  }
  {
    SCOPED_TRACE("beyond ASCII or below 32");
    ExpectSearchTwinsAgree(byte_search::kBeyondAsciiOrBelowSpace);
  }
}

}  // namespace
}  // namespace tagstamp
