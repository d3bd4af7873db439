// Tests only: archives that nobody wrote by hand, for holding the checker's
// rates over many layouts. A case is a layout drawn from a table of field
// kinds, the settings file that declares it (rightly, or with a field put in
// the wrong place), a source of messages laid out by it, some of them
// spoiled, and the truth about all of it: where each field really lies, how
// plainly the data shows each start, and the line of every spoiled record.
//
// Everything is drawn from std::mt19937_64, whose output the standard fixes,
// through this file's own integer draws (the standard distributions differ
// from one library to another), so a seed gives the same bytes with every
// compiler and standard library. A seed draws its layout, its records and
// their bodies from streams of their own, apart from the dirt: one seed with
// and without dirt gives the same layout and the same values.
//
// To look at cases by hand, run the generator's own test with a directory:
//   TAGSTAMP_GENERATED_CASES=/tmp/cases TAGSTAMP_GENERATED_SEEDS=1-5,9
//   build/tagstamp_tests --gtest_filter='GeneratedArchives*'
// (both variables in its environment)
// writes seed-N/ there for each seed, each with the settings, the source and
// the truth as JSON (WriteCase), the dirt as the seed chooses it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tagstamp {

enum class FieldKind : std::uint8_t {
  kDateYmd,    // 20260314
  kDateDmy,    // 14/03/26
  kTimeHm,     // 09:15
  kTimeHms,    // 091502
  kCode,       // 000417: digits with leading zeros
  kReference,  // ML8577: two letters, then digits
  kName,       // K.OKAFOR, left-aligned
  kPlace,      // ST ALBANS, left-aligned
  kAmount,     // 1234.50, right-aligned
  kFlag,       // Y: one letter of a few
  kPriority,   // 3: one digit
  kCountry,    // GB
  kText,       // free text, always the last field, of varying length
};

enum class Align : std::uint8_t {
  kFull,   // every value fills the field
  kLeft,   // values of varying length, blanks after them
  kRight,  // values of varying length, blanks before them
};

// One row of the table of kinds. A layout gives each of its fields a width
// in [minWidth, maxWidth]; a field whose kind may be blank is blank, in some
// layouts, in a share of its records.
struct FieldKindRow {
  FieldKind kind;
  // Distinct, for a person: "date YYYYMMDD".
  std::string_view name;
  // What its labels begin with: "Date" gives Date1, Date7.
  std::string_view stem;
  std::int64_t minWidth;
  std::int64_t maxWidth;
  Align align;
  bool sometimesBlank;
};

std::span<const FieldKindRow> FieldKinds();
const FieldKindRow& KindRow(FieldKind kind);

struct GeneratedField {
  FieldKind kind = FieldKind::kText;
  std::string label;
  // 1-based, as the settings file says it.
  std::int64_t start = 1;
  std::int64_t length = 1;
  // Its settings line's flag: Y, the field begins an output line. Set so
  // that each line the converter writes of a record stays within 80
  // columns.
  bool newLine = false;
  // Per thousand of the records, the share in which it is blank (the true
  // layout's; the declared one copies it).
  std::int64_t blankPerMille = 0;
};

// How plainly the clean records show where a true field starts, from the
// columns alone. Field 1 starts the line. A gutter: the column before the
// start is blank (or past the end) in every clean record. A change of kind:
// the kinds of byte (digit, letter, punctuation, other) that the clean
// records hold in the column before the start and in the start column have
// none in common, and each column holds some.
struct StartEvidence {
  bool lineStart = false;
  bool gutter = false;
  bool kindChange = false;
  bool GivenAway() const { return lineStart || gutter || kindChange; }
};

// What the case spoils; several at once are allowed.
struct DirtSet {
  // A few records shifted by one column: a blank put before the line, or
  // its first byte lost.
  bool shifted = false;
  // The last message cut short, with no separator.
  bool truncatedLast = false;
  // A few messages whose record and body lines end in LF alone but for the
  // last body line's CR LF: record and body are one line to tagstamp.
  bool lineFeedEnds = false;
  // One field declared 1 to 3 columns from where it lies.
  bool fieldMoved = false;
  // One field of varying width declared 1 or 2 columns too narrow, on the
  // side its widest values reach.
  bool fieldNarrow = false;
  // A few records with a remark after the last field's columns.
  bool remark = false;

  bool Any() const {
    return shifted || truncatedLast || lineFeedEnds || fieldMoved ||
           fieldNarrow || remark;
  }
};

enum class RecordDirt : std::uint8_t {
  kNone,
  kShiftedRight,  // a blank before the line
  kShiftedLeft,   // the first byte lost
  kLineFeedEnds,
  kRemark,
  kTruncated,  // the last message, with no separator
};

std::string_view DirtName(RecordDirt dirt);

struct GeneratedRecord {
  // The number of the line that holds it, as tagstamp counts lines (1-based;
  // every line counts, empty ones too; an LF alone ends none).
  std::int64_t line = 0;
  RecordDirt dirt = RecordDirt::kNone;
  // Per field of the true layout, the value drawn, as wide as the field
  // (blanks and all). The converter cuts the same from the clean line, less
  // what lies past the line's end.
  std::vector<std::string> values;
  // The record line the true layout makes of the values, without trailing
  // blanks.
  std::string clean;
  // The line that holds the record as tagstamp reads it, with its dirt:
  // `clean` unless the record is spoiled; with LF ends, the record and its
  // body lines, joined by their LFs.
  std::string written;
};

struct MovedField {
  // Its index in the layouts.
  std::size_t field = 0;
  // The declared start less the true one: -3 to 3, never 0.
  std::int64_t by = 0;
};

struct NarrowedField {
  std::size_t field = 0;
  // Columns lost: 1 or 2.
  std::int64_t by = 0;
  // A right-aligned field loses its first columns, a left-aligned one its
  // last.
  bool cutsFront = false;
  // The records whose value reaches into the columns lost, as indices in
  // `records`: the converter drops bytes of each.
  std::vector<std::size_t> cutRecords;
};

struct BadRecord {
  std::int64_t line = 0;
  RecordDirt dirt = RecordDirt::kNone;
  // Its index in `records`.
  std::size_t record = 0;
};

struct GeneratedCase {
  std::uint64_t seed = 0;
  DirtSet dirt;
  std::vector<GeneratedField> trueLayout;
  // As the settings file declares it: the true layout, with the moved or
  // narrowed field in its wrong place.
  std::vector<GeneratedField> declaredLayout;
  // Per field of the true layout.
  std::vector<StartEvidence> evidence;
  std::optional<MovedField> moved;
  std::optional<NarrowedField> narrowed;
  std::vector<GeneratedRecord> records;
  // The spoiled records, by line.
  std::vector<BadRecord> badRecords;
  // The source's lines, as tagstamp counts them.
  std::int64_t lines = 0;
  // The settings file of the declared layout, and the source; CR LF lines
  // (but for the dirt).
  std::string settings;
  std::string source;
};

// The case of a seed, with the dirt the seed chooses (none at all in some).
GeneratedCase GenerateCase(std::uint64_t seed);
// The case of a seed with exactly that dirt.
GeneratedCase GenerateCase(std::uint64_t seed, const DirtSet& dirt);

// A settings file of CR LF lines that declares the layout, after a comment.
std::string SettingsFile(std::span<const GeneratedField> layout,
                         std::string_view comment);

// One line on the case, for a test's trace: its seed, size and dirt.
std::string Describe(const GeneratedCase& generated);
// The truth of the case as JSON, for a person: the layouts, the evidence of
// each start, the dirt and the lines of the spoiled records.
std::string TruthJson(const GeneratedCase& generated);
// Writes settings.ini, messages.txt and truth.json into dir, made if
// missing; false when a file could not be written. A file of those names
// that is there already is replaced, never written through: a symbolic
// link or a FIFO planted under the name is removed first.
bool WriteCase(const GeneratedCase& generated,
               const std::filesystem::path& dir);

}  // namespace tagstamp
