// The values of a whole file read as their fields' declared types: for each
// field how many fit, how many are blank and how many fail, grouped by
// cause with the first places; and, for a field without a type, the type
// that every one of its values fits, if one does, to propose.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "types/annotations.h"
#include "types/typed_value.h"

namespace tagstamp {

// The places kept of each cause.
inline constexpr std::size_t kFirstPlacesKept = 5;

// The widest integer that jq and JavaScript, which read JSON numbers as
// doubles, keep exactly whatever its digits: 15 digits (2^53 has 16).
inline constexpr std::int64_t kExactDoubleDigits = 15;

struct MisfitPlace {
  std::int64_t line = 0;
  // The 1-based column of the first byte that does not fit.
  std::int64_t at = 0;
  // The value's bytes as the source holds them.
  std::string value;
};

struct CauseTally {
  ValueProblem problem = ValueProblem::kNone;
  std::int64_t count = 0;
  std::vector<MisfitPlace> first;
};

struct FieldCensus {
  std::int64_t fits = 0;
  std::int64_t blanks = 0;
  std::int64_t fails = 0;
  // In the order in which their first value came.
  std::vector<CauseTally> causes;
};

class TypeCensus {
 public:
  explicit TypeCensus(std::span<const FieldType> fieldTypes);

  // Reads `value`, field `field`'s value on line `line` whose first byte is
  // at `column`, as the field's type; a field of text is not counted.
  void See(std::size_t field, std::string_view value, std::int64_t line,
           std::int64_t column);

  std::span<const FieldType> Types() const { return types; }
  std::span<const FieldCensus> Fields() const { return fields; }
  // Values that did not fit, in all fields.
  std::int64_t Fails() const { return fails; }

 private:
  std::vector<FieldType> types;
  std::vector<FieldCensus> fields;
  std::int64_t fails = 0;
};

// A type that every value of a field fits, and how many values it read.
struct TypeProposal {
  DeclaredType type;
  std::int64_t values = 0;
};

// Looks at the values of a field without a type and proposes the first of
// a few types that all of them fit: a boolean of a usual pair (Y N, T F,
// TRUE FALSE, YES NO), a date (%Y%m%d, %Y-%m-%d, %d/%m/%Y, %d.%m.%Y), a time
// (%H:%M:%S, %H:%M), a decimal with a written point, an integer. A field
// whose digits begin with a zero is no integer to propose: its zeros are
// the value's (an account, a sender), which an integer would lose.
class TypeGuess {
 public:
  TypeGuess();
  void See(std::string_view value);
  std::optional<TypeProposal> Proposal() const;

 private:
  struct Candidate {
    DeclaredType type;
    bool fits = true;
  };
  std::vector<Candidate> candidates;
  std::int64_t values = 0;
  // For the decimal: the most digits before and after the point.
  std::int64_t wholeDigits = 0;
  std::int64_t fractionDigits = 0;
  bool decimalFits = true;
  bool sawPoint = false;
  bool integerFits = true;
};

}  // namespace tagstamp
