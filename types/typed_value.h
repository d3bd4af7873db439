// A field's value read as its declared type: the value it stands for in
// the one written form every reader takes exactly, or why it does not fit
// and where it stops fitting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "types/declared_type.h"

namespace tagstamp {

enum class ValueFit : std::uint8_t {
  kFits,
  // Nothing but blanks: a null of the type.
  kNull,
  kFails,
};

// Why a value does not fit its type.
enum class ValueProblem : std::uint8_t {
  kNone,
  // integer, decimal
  kNotDigit,
  kBlankInside,
  kSecondSign,
  kNoDigits,
  kSecondPoint,
  kTooManyDigits,
  kTooManyFractionDigits,
  // date, time
  kNotAsPattern,
  kShorterThanPattern,
  kLongerThanPattern,
  kNoSuchYear,
  kNoSuchMonth,
  kNoSuchDay,
  kNoSuchHour,
  kNoSuchMinute,
  kNoSuchSecond,
  // boolean
  kNeitherValue,
};

// The longest written form: a decimal of 38 digits, its sign, its point and
// a zero before it.
inline constexpr std::size_t kMaxWrittenValue = 44;

struct TypedValue {
  ValueFit fit = ValueFit::kFits;
  ValueProblem problem = ValueProblem::kNone;
  // kFails: the offset, in the value as given, of the first byte that does
  // not fit (the value's size when it ends too soon).
  std::size_t at = 0;
  // kFits, for every type but text: the value as it is written, the same in
  // JSON and CSV but for the quotes JSON puts around some (InJsonQuotes):
  // "12" (integer), "0.05" (decimal), "2026-03-14" (date), "09:15:00"
  // (time), "true" or "false" (boolean).
  // Only the first `size` bytes are ever read, so the rest is left as it
  // is: a value is made for every typed field of every message.
  char written[kMaxWrittenValue];
  std::uint8_t size = 0;

  std::string_view Written() const { return {written, size}; }
};

// Reads `value` (its bytes as the source holds them; blanks around it are
// passed over) as `type`, which is not text.
TypedValue ReadTypedValue(const DeclaredType& type, std::string_view value);

// Whether a JSON line writes the type's value as a string: decimals (which
// a reader would round as a number), dates and times.
constexpr bool InJsonQuotes(TypeKind kind) {
  return kind == TypeKind::kDecimal || kind == TypeKind::kDate ||
         kind == TypeKind::kTime;
}

// Why a value does not fit `type`, in words: "a byte that is not a digit",
// "more than 6 digits before the point".
std::string ProblemText(const DeclaredType& type, ValueProblem problem);

}  // namespace tagstamp
