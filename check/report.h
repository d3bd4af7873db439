// What tagstamp-check finds, as one model that each of its forms (text,
// JSON, HTML) draws: the verdict on every settings line, and what the whole
// source says of each column and field, with the problems grouped by cause.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/field_table.h"
#include "settings/load_settings.h"
#include "stream/block_reader.h"

namespace tagstamp {

// A place in a file, 1-based; column 0 when a whole line is meant.
struct Place {
  std::string file;
  std::int64_t line = 0;
  std::int64_t column = 0;
};

// One cause, however often it happens: its count and its first places.
struct Finding {
  // A short name that does not change, for scripts (the JSON form).
  std::string cause;
  // A problem makes the converter drop, split or misplace data (exit 1); a
  // note is the rest.
  bool problem = false;
  std::string what;
  std::int64_t count = 0;
  std::vector<Place> places;
};

// The first places a finding keeps; how many more there were is said.
inline constexpr std::size_t kPlacesKept = 5;

// Counts one more place of the finding, and keeps it while it is among the
// first; the file's name is copied only then.
void AddPlace(Finding* finding, const std::string& file, std::int64_t line,
              std::int64_t column);

struct SettingsLineReport {
  std::int64_t number = 0;
  std::string text;
  LineVerdict verdict = LineVerdict::kEmpty;
  // The definition's number (1-based) when the line gives one.
  std::int64_t definition = 0;
  // What may be wrong though tagstamp keeps the definition.
  std::vector<std::string> warnings;
};

struct SettingsReport {
  // The name as typed.
  std::string name;
  std::vector<SettingsLineReport> lines;
  FieldTable table;
  // The settings line of each definition.
  std::vector<std::int64_t> definitionLines;
  std::int64_t ignored = 0;
  LineEndNotes lineEnds;
};

// A record of the source, as a sample: its line and bytes (no more than the
// columns counted), and its length.
struct Sample {
  std::int64_t line = 0;
  std::string bytes;
  std::int64_t length = 0;
};

// What the values of a field are made of.
struct ValueKinds {
  std::int64_t digits = 0;
  std::int64_t letters = 0;
  std::int64_t mixed = 0;
  std::int64_t other = 0;
};

struct FieldReport {
  // Records long enough to reach the field's first column, and those whose
  // value there is all blanks.
  std::int64_t reach = 0;
  std::int64_t blank = 0;
  ValueKinds kinds;
  // The shortest and the longest value that is not blank (trimmed).
  std::optional<std::string> shortest;
  std::optional<std::string> longest;
};

struct SourceReport {
  std::string name;
  std::int64_t records = 0;
  std::int64_t shortest = 0;
  std::int64_t longest = 0;
  // The columns counted (1 to `columns`), and the records longer than that.
  std::int64_t columns = 0;
  std::int64_t longerThanCounted = 0;
  // For each column counted: how many records hold a byte that is not a
  // blank there.
  std::vector<std::int64_t> occupancy;
  std::vector<FieldReport> fields;
  Sample first;
  Sample last;
  Sample widest;
  Sample narrowest;
  LineEndNotes lineEnds;
  // The source could not be read through: said as such.
  std::optional<std::string> unread;
};

struct Report {
  SettingsReport settings;
  std::optional<SourceReport> source;
  std::vector<Finding> findings;
  // Whether samples are shown (--no-samples leaves them out).
  bool samples = true;

  bool HasProblem() const;
};

}  // namespace tagstamp
