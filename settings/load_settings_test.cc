/*
 * Checks the settings reader at three depths: one line's text to its verdict, a run of lines
 * through ReadSettings, and a real file through LoadSettings. The first feeds strings straight to
 * HandleSettingsLine. The second replaces the file with an in-memory source that can lose lines or
 * fail steps. The third writes TAGSTAMP.INI, loads it, and looks at the table, the loaded flag and
 * LastError together, since a load can open a file and still yield no definitions.
 */
#include "settings/load_settings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "textfile/test_files.h"

namespace tagstamp {
namespace {

// A rejected line leaves the fields after the verdict at their defaults, and the test does not
// compare them.
struct SettingsLineCase {
  const char* line;
  LineVerdict verdict;
  // The definition it gives, when it gives one.
  const char* label = "";
  std::int64_t start = 0;
  std::int64_t length = 0;
  bool newLine = false;
};

TEST(HandleSettingsLine, GivesADefinitionOrAReason) {
  using V = LineVerdict;
  // Blanks around a label go, then one quote at either end, matched or not, then the blanks
  // inside: '" Say "hi" "' gives 'Say "hi"'. A tab is no blank, so '\tTab' keeps it and '\t; not a
  // comment' is no comment. Digits too many for 64 bits stop at INT64_MAX instead of being
  // refused. Blanks may follow a flag but not precede it.
  const SettingsLineCase kCases[] = {
      {"Account,5,10,Y", V::kDefinition, "Account", 5, 10, true},
      {"  Name ,1 ,8 ,n  ", V::kDefinition, "Name", 1, 8, false},
      {"\"Ref No\" ,5,10,N", V::kDefinition, "Ref No", 5, 10, false},
      {"\"Ref,5,10,N", V::kDefinition, "Ref", 5, 10, false},
      {"Ref\",5,10,N", V::kDefinition, "Ref", 5, 10, false},
      {"\" Say \"hi\" \",5,10,N", V::kDefinition, "Say \"hi\"", 5, 10, false},
      {"Name,1,10,Y   ", V::kDefinition, "Name", 1, 10, true},
      {"Name,007,010,Y", V::kDefinition, "Name", 7, 10, true},
      {"\tTab,1,2,Y", V::kDefinition, "\tTab", 1, 2, true},
      {"Body,1,99999,Y", V::kDefinition, "Body", 1, 99999, true},
      {"Big,99999999999999999999999,1,N", V::kDefinition, "Big", INT64_MAX, 1,
       false},
      {"Name, 1, 10, Y", V::kBlankInFlag},
      {"Name,1,10,Y,extra", V::kBadFlag},
      {"Name,1,10,Yes", V::kBadFlag},
      {",1,10,Y", V::kEmptyPart},
      {"\",1,10,Y", V::kEmptyLabel},
      {"\"  \",1,10,Y", V::kEmptyLabel},
      {"Name,0,10,Y", V::kBadNumber},
      {"Name,1,0,Y", V::kBadNumber},
      {"Name, ,10,Y", V::kBadNumber},
      {"Name,+1,10,Y", V::kBadNumber},
      {"Name,1.5,10,Y", V::kBadNumber},
      {"Name,1 0,10,Y", V::kBadNumber},
      {"Name,1,10,", V::kEmptyPart},
      {"Name,1,10", V::kMissingComma},
      {"Name,,10,Y", V::kEmptyPart},
      {"Name", V::kMissingComma},
      {"; comment", V::kComment},
      {"   ;indented,1,2,Y", V::kComment},
      {"[Section]", V::kSection},
      {"  [Fields]", V::kSection},
      {"\t; not a comment", V::kMissingComma},
      {"", V::kEmpty},
      {"     ", V::kEmpty},
  };
  for (const SettingsLineCase& c : kCases) {
    SCOPED_TRACE(c.line);
    // A new table for each case, so that a count of 1 or 0 tells what this line alone did.
    FieldTable table;
    EXPECT_EQ(HandleSettingsLine(c.line, &table), c.verdict);
    if (c.verdict == LineVerdict::kDefinition) {
      // Stops here on a wrong count, as entries[0] means nothing unless one definition was stored.
      ASSERT_EQ(table.count, 1);
      EXPECT_EQ(table.entries[0].label, c.label);
      EXPECT_EQ(table.entries[0].start, c.start);
      EXPECT_EQ(table.entries[0].length, c.length);
      EXPECT_EQ(table.entries[0].newLine, c.newLine);
    } else {
      EXPECT_EQ(table.count, 0);
    }
  }
}

// Lines given as they are, some lost; `stepsFail` makes every step end as
// one that ran out of memory ends, before its action is done.
struct GivenLines {
  std::vector<Line> lines;
  bool stepsFail = false;
  std::size_t next = 0;

  bool Next(Line* line) {
    if (next == lines.size()) {
      return false;
    }
    *line = lines[next++];
    return true;
  }
  template <typename Action>
  void RunStep(Action&& action) {
    // With the action skipped, the verdict stays at the kOutOfMemory that ReadSettings sets before
    // the step.
    if (!stepsFail) {
      action();
    }
  }
};

TEST(ReadSettings, HandlesEachLineAndPassesOverALostOne) {
  struct Told {
    std::int64_t number;
    std::string text;
    LineVerdict verdict;
    bool operator==(const Told&) const = default;
  };
  for (const bool stepsFail : {false, true}) {
    SCOPED_TRACE(stepsFail);
    GivenLines given{{Line{"A,1,2,N", 1}, Line{"", 2, 0, false, true},
                      Line{"; note", 3}, Line{"B,3,4,Y", 4}},
                     stepsFail};
    FieldTable table;
    // A stale count, which ReadSettings has to reset; otherwise the definitions would land after
    // seven entries.
    table.count = 7;
    std::vector<Told> told;
    const std::int64_t read = ReadSettings(
        given, &table,
        [&](std::int64_t number, std::string_view text, LineVerdict verdict) {
          // The text is copied, so that what is compared later does not hang on a view given only
          // for this call.
          told.push_back(Told{number, std::string(text), verdict});
        });
    // Lost and failed lines count as read too.
    EXPECT_EQ(read, 4);
    const LineVerdict handled = LineVerdict::kOutOfMemory;
    const std::vector<Told> expected =
        stepsFail ? std::vector<Told>{{1, "A,1,2,N", handled},
                                      {2, "", LineVerdict::kLost},
                                      {3, "; note", handled},
                                      {4, "B,3,4,Y", handled}}
                  : std::vector<Told>{{1, "A,1,2,N", LineVerdict::kDefinition},
                                      {2, "", LineVerdict::kLost},
                                      {3, "; note", LineVerdict::kComment},
                                      {4, "B,3,4,Y", LineVerdict::kDefinition}};
    EXPECT_EQ(told, expected);
    ASSERT_EQ(table.count, stepsFail ? 0 : 2);
    if (!stepsFail) {
      EXPECT_EQ(table.entries[1].label, "B");
    }
  }
}

using LoadSettingsTest = TempDirTest;

std::string Lines(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) {
    // Gives 'F0,1,2,N' and so on: 10 bytes with CR LF for a one-digit number, 11 for two digits.
    text += line + std::to_string(i) + ",1,2,N\r\n";
  }
  return text;
}

TEST_F(LoadSettingsTest, KeepsTheFirstFiftyDefinitions) {
  // The comment and the section line use up no room in the table: of the 62 lines, F0 to F49 are
  // stored and F50 to F59 find it full.
  WriteBytes("TAGSTAMP.INI", "; fields\r\n[Main]\r\n" + Lines("F", 60));
  FieldTable table;
  bool loaded = false;
  LoadSettings("TAGSTAMP.INI", &table, &loaded);
  EXPECT_TRUE(loaded);
  ASSERT_EQ(table.count, 50);
  EXPECT_EQ(table.entries[0].label, "F0");
  EXPECT_EQ(table.entries[49].label, "F49");
  EXPECT_EQ(LastError(), ErrorCode::kNone);
}

TEST_F(LoadSettingsTest, LoadedMeansOpenedNotValid) {
  struct Case {
    const char* name;
    std::optional<std::string> bytes;
    bool loaded;
  };
  // The byte 26 literal is split because a hex escape takes every hex digit after it, and the 'A'
  // would become part of it. That byte ends the data, so the file has no lines and counts as not
  // loaded, like an empty one.
  const Case kCases[] = {
      {"comments only", "; one\r\n[two]\r\n", true},
      {"only invalid lines", "nothing here\r\n", true},
      {"empty file", "", false},
      {"begins with byte 26",
       "\x1a"
       "A,1,2,Y\r\n",
       false},
      {"missing", std::nullopt, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clears the file of the case before, without which the missing case would find one. Removing
    // a file that is not there is no error.
    std::filesystem::remove("TAGSTAMP.INI");
    if (c.bytes) {
      WriteBytes("TAGSTAMP.INI", *c.bytes);
    }
    FieldTable table;
    bool loaded = false;
    LoadSettings("TAGSTAMP.INI", &table, &loaded);
    EXPECT_EQ(loaded, c.loaded);
    EXPECT_EQ(table.count, 0);
    EXPECT_EQ(LastError(), ErrorCode::kNone);
  }
}

TEST_F(LoadSettingsTest, ALineThatCannotBeReadIsNotTakenTwice) {
  // 60 lines of 10 or 11 bytes: the first 512 bytes hold 47 whole lines.
  WriteBytes("TAGSTAMP.INI", Lines("F", 60));
  ScriptedOs os;
  // The count reads the whole file; the reading of the lines gets its first
  // buffer, and every read after that is refused.
  int opens = 0;
  os.beforeOpenReadOnly = [&](const std::string&) {
    if (++opens == 2) {
      os.readsBeforeFailure = 1;
      os.readError = EIO;
    }
  };
  FieldTable table;
  bool loaded = false;
  LoadSettings("TAGSTAMP.INI", &table, &loaded);
  EXPECT_TRUE(loaded);
  // Ten lines of 10 bytes and 37 of 11 make 507 bytes, so the buffer ends 5 bytes into F47, which
  // is lost with all after it.
  ASSERT_EQ(table.count, 47);
  // Each label must match its index, so a line stored twice would show even if the count came out
  // right.
  for (std::int64_t i = 0; i < table.count; ++i) {
    EXPECT_EQ(table.entries[static_cast<std::size_t>(i)].label,
              "F" + std::to_string(i));
  }
  EXPECT_EQ(LastError(), ErrorCode::kNone);
}

}  // namespace
}  // namespace tagstamp
