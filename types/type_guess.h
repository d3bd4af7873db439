// For a field without a type, the type that every one of its values fits,
// if one does, to propose; and how wide an integer a JSON reader keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/typed_value.h"

namespace tagstamp {

// The widest integer that jq and JavaScript, which read JSON numbers as
// doubles, keep exactly whatever its digits: 15 digits (2^53 has 16).
inline constexpr std::int64_t kExactDoubleDigits = 15;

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
