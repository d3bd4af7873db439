// The checker's words, in one place: what each finding says, the verdict
// on each settings line, the last line's verdict, and the plurals and lists
// they are made of. Labels, names and values that come from the files are
// data: they are decoded with the code page and shown with ShownText (so
// nothing in them can move a terminal's cursor or reorder a line), and kept
// apart from the words around them, so that a page can isolate each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/layout_view.h"
#include "check/report.h"
#include "companion/decode.h"
#include "companion/wording.h"

namespace tagstamp {

// A sentence in pieces: the checker's own words, and data from the files
// (already shown).
struct Words {
  struct Piece {
    std::string text;
    bool data = false;
  };
  std::vector<Piece> pieces;

  Words& Say(std::string_view text);
  Words& Quote(std::string text);
  Words& Append(const Words& more);
  std::string Joined() const;
};

// "column 9", "columns 9 to 11".
std::string ColumnsText(std::int64_t first, std::int64_t last);

// The bytes of a label, a value or a record as text to show: decoded with
// the code page where they are text in it (\xHH for a byte that is not),
// then shown with ShownText.
std::string ShownBytes(std::string_view bytes, Decoder* decoder);
// A file's name to show: its bytes as UTF-8 where they are, then shown.
std::string ShownName(std::string_view name);

// What a finding says. `table` gives the labels of the fields it names.
Words WhatOf(const Finding& finding, const Report& report, Decoder* decoder);

// What a settings line is in words: "definition N" (its number among those
// kept), "comment", "section line", "empty line", or "ignored: " and why.
std::string VerdictText(const SettingsLineReport& line);
// Why a line that is ignored is ignored; empty for the rest.
const char* ReasonFor(LineVerdict verdict);
// The definition a line gives, after its verdict: ": label "X", start 1,
// length 8, same line".
Words DefinitionText(const FieldDefinition& field, Decoder* decoder);
// What may be wrong with a definition that tagstamp keeps, one sentence a
// warning.
std::vector<Words> WarningsOf(const SettingsLineReport& line,
                              const SettingsReport& settings,
                              const Report& report, Decoder* decoder);
// "6 definitions kept, 0 lines ignored".
std::string KeptText(const SettingsReport& settings);
// "columns 9, 20 to 26 are not used", or empty when every column up to the
// layout's end is taken.
std::string NotUsedText(const LayoutView& view);
// "ship.ini: read as SHIP.INI, as tagstamp reads it".
Words ReadAs(std::string_view typed, std::string_view read);

// A field's row of the Fields table, in words: the same in the text and on
// the page.
struct FieldRow {
  std::string label;
  std::string columns;
  std::string reach;
  std::string blank;
  std::string madeOf;
  // Empty when no value is there.
  std::string smallest;
  std::string largest;
  std::string length;
};
FieldRow FieldRowOf(std::size_t j, const Report& report, Decoder* decoder);
// The heads of the Fields table's columns, in the order of FieldRow.
inline constexpr std::string_view kFieldHeads[] = {
    "field", "columns", "reach", "blank", "made of", "smallest .. largest",
    "length"};

// A typed field's row of the Types table: its label, its type, and how its
// values fared ("4998 fit, 1 blank, 1 does not fit"); nothing for a field
// of text.
struct TypeRow {
  std::string label;
  std::string type;
  std::string counts;
};
std::optional<TypeRow> TypeRowOf(std::size_t j, const Report& report,
                                 Decoder* decoder);
// A place's value that does not fit its type, to show after the place:
// ": "VALUE"".
std::string PlaceValueText(const Place& place, Decoder* decoder);

// The report's last line: "2 problems, 3 notes: exit status 1".
std::string VerdictLine(const Report& report);

// What the layout drawing's strip shows, in the order drawn: every record,
// nearly every, some, a few, none.
std::string_view StripLegend();

}  // namespace tagstamp
