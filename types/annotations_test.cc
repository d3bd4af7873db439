/*
 * Checks which definition each ";@" line of a settings file types, the reason given when it types
 * none, and that the converter writes the same output with or without such lines. Most tests work
 * in memory: one TypeAnnotations is told the lines in file order, since what a ";@" line does
 * depends on the line above it. Its verdicts become short strings, so one comparison covers their
 * order and count too. The last test runs the whole program on files.
 */
#include "types/annotations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/field_table.h"
#include "testing/files.h"
#include "testing/program.h"

namespace tagstamp {
namespace {

// The annotations of settings lines, each handled as the settings reading
// hands it over.
TypeAnnotations Read(const std::vector<std::string>& lines) {
  // One table serves all the lines, because a verdict can depend on earlier definitions: the 51st
  // is left out only because 50 are already kept.
  FieldTable table;
  TypeAnnotations annotations;
  std::int64_t number = 0;
  for (const std::string& line : lines) {
    annotations.See(++number, line, HandleSettingsLine(line, &table));
  }
  return annotations;
}

// Each ";@" line as "LINE: what it does".
std::vector<std::string> Said(const TypeAnnotations& annotations) {
  std::vector<std::string> said;
  for (const AnnotationVerdict& verdict : annotations.Verdicts()) {
    std::string what = std::to_string(verdict.line) + ": ";
    switch (verdict.kind) {
      case AnnotationVerdict::Kind::kTypes:
        what += "types definition " + std::to_string(verdict.definition);
        break;
      case AnnotationVerdict::Kind::kNote:
        what += "note: " + verdict.reason;
        break;
      case AnnotationVerdict::Kind::kProblem:
        what += "problem: " + verdict.reason;
        break;
    }
    said.push_back(std::move(what));
  }
  return said;
}

TEST(TypeAnnotations, EachTypesTheDefinitionDirectlyAboveIt) {
  const TypeAnnotations annotations = Read({
      "; types for the help desk",
      "Opened,10,8,N",
      ";@ date %Y%m%d",
      "Amount,37,8,N",
      "  ;@ decimal(8,2) implied",
      "Note,50,10,N",
      "Urgent,24,1,N",
      ";@ boolean Y N",
  });
  EXPECT_EQ(Said(annotations),
            (std::vector<std::string>{"3: types definition 1",
                                      "5: types definition 2",
                                      "8: types definition 4"}));
  EXPECT_FALSE(annotations.HasProblem());
  EXPECT_TRUE(annotations.AnyDeclared());
  const auto fields = annotations.Fields();
  ASSERT_EQ(fields.size(), 4U);
  EXPECT_EQ(TypeText(fields[0].type), "date %Y%m%d");
  EXPECT_EQ(fields[0].line, 3);
  EXPECT_EQ(TypeText(fields[1].type), "decimal(8,2) implied");
  EXPECT_FALSE(fields[2].declared);
  EXPECT_EQ(fields[2].type.kind, TypeKind::kText);
  EXPECT_EQ(TypeText(fields[3].type), "boolean Y N");
}

TEST(TypeAnnotations, WhyALineTypesNothing) {
  const TypeAnnotations annotations = Read({
      ";@ integer",
      "[Fields]",
      ";@TODO",
      "Id,1,4,N",
      ";@ integer",
      ";@ text",
      "Date,5,8,N",
      ";@ date %d%m%y",
      ";@ date %d%m%y pivot 1950",
      "Bad,1,4, N",
      ";@ integer",
      "Who,9,4,N",
      "",
      ";@ text",
      "Sum,13,4,N",
      "; the sum, in cents",
      ";@ decimal(4,2) implied",
      ";@author someone",
  });
  EXPECT_EQ(
      Said(annotations),
      (std::vector<std::string>{
          "1: problem: a type above the first definition, which types "
          "nothing",
          "3: note: a comment: ;@ followed by no type word (text, integer, "
          "decimal(P,S), date, time or boolean)",
          "5: types definition 1",
          "6: problem: a second type for definition 1 (the first is on line "
          "5)",
          "8: problem: the pattern '%d%m%y' has a two-digit year (%y), which "
          "needs 'pivot YYYY', the first of the hundred years it stands "
          "for: the engines that read dates disagree on it",
          "9: problem: a second type for definition 2 (the first is on line "
          "8)",
          "11: problem: a type under line 10, which tagstamp ignores, not "
          "under a definition",
          "14: problem: a type not directly under a definition (line 13 "
          "above it is not one); a type types the definition on the line "
          "above it",
          "17: problem: a type not directly under a definition (line 16 "
          "above it is not one); a type types the definition on the line "
          "above it",
          "18: note: a comment: ;@ followed by no type word (text, integer, "
          "decimal(P,S), date, time or boolean)",
      }));
  EXPECT_TRUE(annotations.HasProblem());
  const auto fields = annotations.Fields();
  ASSERT_EQ(fields.size(), 4U);
  EXPECT_TRUE(fields[0].declared);
  EXPECT_EQ(fields[0].type.kind, TypeKind::kInteger);
  EXPECT_FALSE(fields[1].declared);
  EXPECT_FALSE(fields[3].declared);
}

TEST(TypeAnnotations, ATypeUnderADefinitionLeftOutTypesNothing) {
  std::vector<std::string> lines;
  for (int i = 1; i <= kMaxFieldDefinitions + 1; ++i) {
    lines.push_back("F" + std::to_string(i) + "," + std::to_string(i) + ",1,N");
  }
  lines.insert(lines.end() - 1, ";@ integer");
  lines.push_back(";@ integer");
  const TypeAnnotations annotations = Read(lines);
  EXPECT_EQ(Said(annotations),
            (std::vector<std::string>{
                "51: types definition 50",
                "53: problem: a type under line 52, a definition that "
                "tagstamp leaves out (after the first 50)"}));
}

TEST(TypeAnnotations, NoTypeLineDeclaresNothing) {
  // A commented-out definition is a plain comment, not a ";@" line, so it gets no verdict, not
  // even a note.
  const TypeAnnotations annotations = Read({"Id,1,4,N", "; Id,1,4,N"});
  EXPECT_TRUE(annotations.Verdicts().empty());
  EXPECT_FALSE(annotations.AnyDeclared());
  EXPECT_FALSE(annotations.HasProblem());
}

using ConverterWithAnnotations = FreshDirectoryTest;

// Every kind of ";@" line is a comment to the converter: its output is the
// same with them as without them.
TEST_F(ConverterWithAnnotations, WritesWhatItWritesWithoutThem) {
  const std::string kPlain =
      "; help desk\r\n[Fields]\r\nTicket,1,8,N\r\nOpened,10,8,N\r\n"
      "Amount,19,8,N\r\nUrgent,28,1,Y\r\nNote,30,12,N\r\n";
  // Holds the same definitions as the plain file, with accepted, refused, doubled and misplaced
  // types and mere notes between them.
  const std::string kAnnotated =
      ";@ integer\r\n; help desk\r\n[Fields]\r\nTicket,1,8,N\r\n"
      ";@ text\r\n;@ integer\r\nOpened,10,8,N\r\n  ;@ date %Y%m%d  \r\n"
      "Amount,19,8,N\r\n;@ decimal(8,2) implied\r\nUrgent,28,1,Y\r\n"
      ";@ boolean Y N\r\n;@TODO check\r\n;@ date %d%m%y\r\n"
      "Note,30,12,N\r\n;@ time %Q\r\n;@author x\r\n;@\r\n";
  // The last line does not fit the declared types: its bytes 10 to 17, the place of Opened, are "8
  // 202603", no date of %Y%m%d. Applying the types here could make the outputs differ.
  const std::string kSource =
      "HD000417 20260314 00043464 Y printer jams\r\nhello\r\n" +
      std::string(37, '-') + "\r\n  HD000418 2026031  4646 X\r\n";
  WriteBytes("M.TXT", kSource);
  WriteBytes("PLAIN.INI", kPlain);
  WriteBytes("TYPED.INI", kAnnotated);
  const RunResult plain = RunProgram({"M.TXT", "PLAIN.OUT", "PLAIN.INI"});
  const RunResult typed = RunProgram({"M.TXT", "TYPED.OUT", "TYPED.INI"});
  EXPECT_EQ(typed.stdoutBytes, "");
  EXPECT_EQ(typed.exitStatus, 0);
  EXPECT_EQ(plain.stdoutBytes, typed.stdoutBytes);
  const auto output = ReadBytes("TYPED.OUT");
  // Must come before the comparison: two missing files would compare equal, and the failure
  // message below reads *output.
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output, ReadBytes("PLAIN.OUT"));
  // Amount keeps the bytes of the source, 00043464, and is not written as the 434.64 that
  // decimal(8,2) implied stands for.
  EXPECT_NE(output->find("Amount 00043464\r\nUrgent Y  Note printer jams"),
            std::string::npos)
      << *output;
}

}  // namespace
}  // namespace tagstamp
