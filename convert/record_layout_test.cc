#include "convert/record_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "textfile/test_files.h"

namespace tagstamp {
namespace {

FieldTable TableOf(const std::vector<FieldDefinition>& fields) {
  FieldTable table;
  for (const FieldDefinition& field : fields) {
    table.entries[static_cast<std::size_t>(table.count++)] = field;
  }
  return table;
}

using RecordLaidOut = TempDirTest;

// A record laid out in memory is what the conversion writes of it, byte for
// byte, whichever of its ways to the channel the record takes: whole in the
// room the buffer has left, or a step at a time across a transfer.
TEST_F(RecordLaidOut, IsWhatTheConversionWrites) {
  const std::string longLine(700, 'v');
  struct Case {
    const char* name;
    std::vector<FieldDefinition> fields;
    std::string record;
  };
  const Case kCases[] = {
      {"no field", {}, "R1"},
      {"fields on a line and on the next",
       {{"Name", 1, 5, false}, {"Date", 6, 2, false}, {"Ref", 8, 3, true}},
       "SMITH0102AB1"},
      {"values cut short and beyond the line",
       {{"A", 2, 10, false}, {"B", 40, 3, true}},
       "xyz"},
      {"a value longer than the channel's buffer",
       {{"Long", 1, 700, false}, {"Tail", 690, 20, true}},
       longLine},
      {"lengths beyond any line", {{"Big", 1, INT64_MAX, false}}, "abc"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const FieldTable table = TableOf(c.fields);
    const RecordLayout layout(table);
    std::string laidOut(layout.Size(c.record), '\0');
    laidOut.resize(static_cast<std::size_t>(
        layout.LayOut(c.record, laidOut.data()) - laidOut.data()));
    WriteBytes("IN.TXT", c.record + "\r\n");
    ConvertMessages("IN.TXT", "OUT.TXT", table);
    EXPECT_EQ(LastError(), ErrorCode::kNone);
    EXPECT_EQ(ReadBytes("OUT.TXT"), laidOut);
    EXPECT_EQ(laidOut.size(), layout.Size(c.record));
  }
}

}  // namespace
}  // namespace tagstamp
