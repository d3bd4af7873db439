// A typed export's step after the rows: each field's value read as its
// declared type, and each value that does not fit kept for what is said of
// it: a line of the problems file, keyed to the source, and at the end a
// summary on standard error grouped by field and cause, with the first
// places of each.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "companion/output.h"
#include "companion/program.h"
#include "export/writer.h"
#include "types/annotations.h"
#include "types/typed_value.h"

namespace tagstamp {

// A value of a row that does not fit its field's type.
struct MisfitValue {
  std::size_t field = 0;
  ValueProblem problem = ValueProblem::kNone;
  // The 1-based column of the value's first byte as cut (its blanks
  // trimmed unless they are kept), and of the first byte that does not fit.
  std::int64_t column = 0;
  std::int64_t at = 0;
};

class RowTyper {
 public:
  explicit RowTyper(std::span<const FieldType> fieldTypes);

  // Reads the values of `row` as their types into row->typed; false when a
  // value does not fit (it is then null), with each such value in
  // Misfits() once Place has been given where the row's values lie.
  bool Type(Row* row);
  // The columns of the first bytes of the row's values, for the misfits of
  // the row typed last: asked only when there are any, as most rows have
  // none.
  void Place(std::span<const std::int64_t> columns);
  std::span<const MisfitValue> Misfits() const { return misfits; }

 private:
  std::vector<FieldType> types;
  // The fields whose type is not text: the only ones read.
  std::vector<std::size_t> typedFields;
  std::vector<TypedValue> values;
  std::vector<TypedPiece> pieces;
  std::vector<MisfitValue> misfits;
};

class ProblemLog {
 public:
  // `names` are the fields' names in the output.
  ProblemLog(std::span<const FieldType> fieldTypes,
             std::span<const std::string> names);

  // Writes each value from here on to `file` too, as a JSON line.
  void WriteTo(OutputStream* file) { out = file; }

  // Takes a value of `row`, from the source shown as `source`, that does
  // not fit its type.
  void Add(std::string_view source, const Row& row, const MisfitValue& misfit);

  std::int64_t Count() const { return count; }

  // Takes in what `later`, the log of the values that come after these,
  // holds: its count, and its groups, each joined to the same one here with
  // the first places kept, or after these in the order they came.
  void Merge(const ProblemLog& later);

  // "SOURCE:LINE:AT: field "NAME" (TYPE): "VALUE": why", for one value.
  std::string Describe(std::string_view source, const Row& row,
                       const MisfitValue& misfit) const;

  // Says, for each field and cause, how many values did not fit and where
  // the first are.
  void Summarize(const Program& program) const;

 private:
  struct Group {
    std::size_t field = 0;
    ValueProblem problem = ValueProblem::kNone;
    std::int64_t count = 0;
    // "SOURCE:LINE:AT: "VALUE"" of the first few.
    std::vector<std::string> places;
  };

  std::vector<FieldType> types;
  std::vector<std::string> names;
  OutputStream* out = nullptr;
  std::int64_t count = 0;
  // In the order in which their first value came.
  std::vector<Group> groups;
};

}  // namespace tagstamp
