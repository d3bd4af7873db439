// What tagstamp-check finds, as one model that each of its forms (text,
// JSON, HTML) draws: the verdict on every settings line, what the whole
// source says of each column, boundary and field, and the findings, each
// said once with its places.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/layout_view.h"
#include "settings/field_table.h"
#include "settings/load_settings.h"
#include "stream/block_reader.h"
#include "types/annotations.h"
#include "types/typed_value.h"

namespace tagstamp {

// The shares and counts the findings rest on, each named once: the man page
// gives them, and the tests hold a case on each side of each.
//
// A column that nearly every record leaves blank is a gutter; one that nearly
// every record fills is full; what nearly every value of a field is made of
// is what the field holds. Nearly every: all records but at most this share.
inline constexpr double kNearlyEveryShare = 0.99;
// A few records: at most this share of them (bytes past the layout's end in
// no more than a few records are a remark, not a missing field).
inline constexpr double kFewShare = 0.02;
// A column of one kind of byte: that kind in at least this share of the
// records that fill it (a change of kind between two such columns is
// evidence of a boundary).
inline constexpr double kOneKindShare = 0.95;
// A column of one byte (the / of a date): that byte in at least this share
// of the records that fill it.
inline constexpr double kOneByteShare = 0.97;
// Where values end: the share of records that fill a column changes by at
// least this much from one column to the next; a right-aligned value takes
// at most kRiseWithin columns to rise back to the share before its drop.
inline constexpr double kEdgeStep = 0.25;
inline constexpr std::int64_t kRiseWithin = 8;
// A word or a number runs across a boundary when the bytes on both sides
// are letters, or digits, in at least this share of the records that fill
// both.
inline constexpr double kRunsAcrossShare = 0.9;
// How far from a boundary the data's own boundary may be for the first to
// be called misplaced.
inline constexpr std::int64_t kNearbyColumns = 3;
// A record that does not fit the column profile: at least this many of the
// columns whose kinds of byte the records share hold another kind in it.
// It is shifted when moving it by up to kNearbyColumns leaves at most a
// quarter of them; it fits at no shift when they are at least kUnfitShare
// of the columns it reaches.
inline constexpr std::int64_t kUnfitColumns = 3;
inline constexpr double kUnfitShare = 0.25;
// The records whose bytes are kept until the column profile is known, and
// their bytes at most; the records after them are judged as they come.
inline constexpr std::int64_t kProfileRecords = 1000;
inline constexpr std::int64_t kProfileBytes = std::int64_t{4} << 20;

// A place in a file, 1-based; column 0 when a whole line is meant.
struct Place {
  std::string file;
  std::int64_t line = 0;
  std::int64_t column = 0;
  // The value it is about, as the source holds it, for a value that does
  // not fit its type; empty otherwise.
  std::string value;
};

// The first places a finding keeps, which the JSON form gives, and those
// the text and the page show; how many more there were is said.
inline constexpr std::size_t kPlacesKept = 100;
inline constexpr std::size_t kPlacesShown = 5;

// Why a finding is made. Each has a name for scripts that does not change
// (CauseName) and its words in one place (wording.h).
enum class Cause : std::uint8_t {
  // Problems: the converter drops, splits or misplaces data, or a file could
  // not be read.
  kLfLineEnds,
  kMixedLineEnds,
  kIgnoredLines,
  // ;@ lines that the exporter refuses: a type under no definition, a
  // second type, a type word with a bad pattern or words.
  kBadTypeLines,
  kSourceUnreadable,
  kNoRecords,
  kLineTooLarge,
  kShiftedRecords,
  kUnfitRecords,
  kBoundaryMisplaced,
  kUnclaimedBytes,
  kBytesPastLayout,
  kFieldCutsCharacter,
  // Values that do not fit their field's declared type, one finding for
  // each field and cause (typeProblem).
  kValuesNotOfType,
  // Notes: worth knowing, not wrong.
  kRemarkPastLayout,
  kTruncatedLastMessage,
  kOddValues,
  kUnusedColumns,
  kFieldTailBlank,
  kFieldAlwaysBlank,
  kFieldBeyondRecords,
  kShortRecords,
  kControlBytes,
  kNotText,
  // ;@ lines that are no type (;@TODO), which stay comments.
  kTypeNoteLines,
};

// What the data says of a boundary, one bit each.
using Evidence = std::uint8_t;
inline constexpr Evidence kGutter = 1;      // a column beside it is blank
inline constexpr Evidence kKindChange = 2;  // digits on one side, letters...
inline constexpr Evidence kValuesEnd = 4;   // values end or begin there
inline constexpr Evidence kRunsAcross = 8;  // against: words run across it

// One cause, however often it happens: its count, its first places, and
// what it is about.
struct Finding {
  Cause cause = Cause::kLfLineEnds;
  // A problem makes the converter drop, split or misplace data, or the
  // checker could not read what it was given (exit 1 or 2); a note is the
  // rest.
  bool problem = false;
  // The file it is about, as read.
  std::string file;
  // How many times it happens (records, lines, LFs, columns), and of how
  // many records when a share is meant.
  std::int64_t count = 0;
  std::int64_t records = 0;
  std::vector<Place> places;
  // The columns it is about (1-based, inclusive), the field (a 0-based
  // entry) and another field, when it names them.
  std::int64_t firstColumn = 0;
  std::int64_t lastColumn = 0;
  std::int64_t field = -1;
  std::int64_t otherField = -1;
  // Shifted records: how far their bytes stand from where the profile has
  // them (positive: to the right). A misplaced boundary: where the data has
  // it (after this column), and the evidence for that.
  std::int64_t shift = 0;
  std::int64_t dataBoundary = 0;
  Evidence evidence = 0;
  // A reason in words from elsewhere (the system's, for a file not read).
  std::string reason;
  // Values that do not fit their type: why.
  ValueProblem typeProblem = ValueProblem::kNone;

  // Counts one more place, and keeps it while it is among the first.
  void AddPlace(const std::string& in, std::int64_t line, std::int64_t column);
};

// The name of a cause for scripts ("shifted-records").
const char* CauseName(Cause cause);

struct SettingsLineReport {
  std::int64_t number = 0;
  std::string text;
  LineVerdict verdict = LineVerdict::kEmpty;
  // The definition's number (1-based) when the line gives one.
  std::int64_t definition = 0;
  // What may be wrong though tagstamp keeps the definition: an overlap with
  // an earlier definition, a label used before (in any case of its
  // letters), a start beyond the first record.
  std::int64_t overlapsDefinition = 0;
  std::int64_t sameLabelAs = 0;
  // The name tagstamp-export gives the field when it is not the label.
  std::string exportedAs;
  bool beyondFirstRecord = false;
  // A ";@" line: the definition it types (with the type as written), or
  // why it types none.
  std::optional<AnnotationVerdict> annotation;
  std::string typeText;
};

struct SettingsReport {
  // The name as typed, and the file read (the converter's rule: upper-cased,
  // then found in any case of its letters); they differ when the file read
  // is known by another case.
  std::string typed;
  std::string name;
  std::vector<SettingsLineReport> lines;
  FieldTable table;
  // The settings line of each definition.
  std::vector<std::int64_t> definitionLines;
  std::int64_t ignored = 0;
  LineEndNotes lineEnds;
  // Each definition's type, and whether some ";@" line declared one.
  std::vector<FieldType> types;
  bool declaresTypes = false;
};

// A record of the source, as a sample: its line and bytes (no more than the
// columns counted), and its length.
struct Sample {
  std::int64_t line = 0;
  std::string bytes;
  std::int64_t length = 0;
};

// What a value of a field is made of, once its blanks around it are gone.
enum class ValueKind : std::uint8_t {
  kDigits,
  // Digits with at most one sign before them and one decimal point.
  kNumber,
  kLetters,
  kMixed,
  // A control byte among them.
  kOther,
  kAllBlanks,
  // The record ends before the field: no value at all.
  kUnreached,
};
// The kinds a value counted can be (all but kUnreached).
inline constexpr std::size_t kValueKinds = 6;

// The kinds of byte the scan counts column by column; a blank is what is
// left of the records that reach a column.
enum class ByteKind : std::uint8_t { kDigit, kLetter, kPunctuation, kOther };
inline constexpr std::size_t kByteKinds = 4;

struct FieldReport {
  // Records long enough to reach the field's first column; how many of each
  // value kind (kBlank: all blanks).
  std::int64_t reach = 0;
  std::array<std::int64_t, kValueKinds> kinds{};
  // The smallest and largest value by byte order (of their first
  // kValueKept bytes), and the shortest and longest length, of the values
  // that are not blank, without the blanks around them.
  std::optional<std::string> smallest;
  std::optional<std::string> largest;
  std::int64_t shortestLength = 0;
  std::int64_t longestLength = 0;
  // With a declared type other than text: the values that fit it, those of
  // blanks alone (nulls), and those that do not fit.
  std::int64_t typeFits = 0;
  std::int64_t typeBlanks = 0;
  std::int64_t typeFails = 0;

  std::int64_t Blank() const {
    return kinds[static_cast<std::size_t>(ValueKind::kAllBlanks)];
  }
};
inline constexpr std::size_t kValueKept = 64;

struct ColumnReport {
  // Records that reach the column (long enough), and those that hold each
  // kind of byte there; the rest of those that reach it hold a blank.
  std::int64_t reach = 0;
  std::array<std::int64_t, kByteKinds> kinds{};
  // The byte most records that fill it hold, when it is one byte in at
  // least kOneByteShare of them (0 otherwise), and how many hold it.
  unsigned char constant = 0;
  std::int64_t constantCount = 0;
  // Records where this column and the next both hold letters, or both
  // digits: a word or a number runs across the boundary after it.
  std::int64_t runsOn = 0;
  // Records where this column and the next are both filled.
  std::int64_t bothFilled = 0;

  std::int64_t Filled() const {
    std::int64_t filled = 0;
    for (const std::int64_t count : kinds) {
      filled += count;
    }
    return filled;
  }
};

struct SourceReport {
  // The name as typed, and the file read.
  std::string typed;
  std::string name;
  std::int64_t records = 0;
  std::int64_t shortest = 0;
  std::int64_t longest = 0;
  // The columns counted (1 to columns.size()), and the records longer than
  // that.
  std::vector<ColumnReport> columns;
  std::int64_t longerThanCounted = 0;
  std::vector<FieldReport> fields;
  Sample first;
  Sample last;
  Sample widest;
  Sample narrowest;
  LineEndNotes lineEnds;
  // The source could not be read through: the reason.
  std::optional<std::string> unread;

  std::int64_t Columns() const {
    return static_cast<std::int64_t>(columns.size());
  }
};

// What the data says of the boundary after a column: the evidence for it,
// and against it.
struct BoundaryReport {
  std::int64_t after = 0;
  Evidence evidence = 0;
  // The layout has a boundary there.
  bool declared = false;
};

struct Report {
  SettingsReport settings;
  // The layout as the scan and the drawings see it.
  LayoutView view;
  std::optional<SourceReport> source;
  // A source named but not read (missing, refused, a directory): its name.
  std::optional<std::string> sourceNotRead;
  std::vector<BoundaryReport> boundaries;
  std::vector<Finding> findings;
  // Whether samples are shown (--no-samples leaves them out).
  bool samples = true;

  // 0, 1 or 2, as the exit status: a file not read is 2, another problem 1.
  int Status() const;
  std::int64_t Problems() const;
  std::int64_t Notes() const;
};

}  // namespace tagstamp
