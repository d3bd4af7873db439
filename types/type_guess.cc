/*
 * Finds a type for a field by elimination. Each value that is not blank can only strike out types
 * or widen the digit counts, and nothing is restored, so the values may come in any order and
 * Proposal may be asked at any time. Proposal then picks by preference: a surviving candidate
 * first, next a decimal, last an integer.
 */
#include "types/type_guess.h"

#include <algorithm>

#include "textfile/text.h"

namespace tagstamp {
namespace {

// The types a guess tries, in the order it prefers them.
constexpr std::string_view kGuessed[] = {
    ";@ boolean Y N",    ";@ boolean T F",   ";@ boolean TRUE FALSE",
    ";@ boolean YES NO", ";@ date %Y%m%d",   ";@ date %Y-%m-%d",
    ";@ date %d/%m/%Y",  ";@ date %d.%m.%Y", ";@ time %H:%M:%S",
    ";@ time %H:%M",
};

bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }

}  // namespace

TypeGuess::TypeGuess() {
  for (const std::string_view line : kGuessed) {
    candidates.push_back(Candidate{ParseAnnotation(line).type, true});
  }
}

void TypeGuess::See(std::string_view value) {
  const std::string_view text = TrimBlanks(value);
  // A blank reads as a null, not as a fit, and would strike out every candidate.
  if (text.empty()) {
    return;
  }
  ++values;
  for (Candidate& candidate : candidates) {
    // Testing the flag first spares the reading for a candidate that is already out.
    candidate.fits =
        candidate.fits &&
        ReadTypedValue(candidate.type, text).fit == ValueFit::kFits;
  }
  // A number: a sign first, digits, and for a decimal one point.
  std::string_view digits = text;
  if (digits.front() == '-' || digits.front() == '+') {
    digits.remove_prefix(1);
  }
  const std::size_t point = digits.find('.');
  const std::string_view whole = digits.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos
                                        ? std::string_view()
                                        : digits.substr(point + 1);
  // std::all_of is true for an empty range, so "-" and "." are refused only by the last condition.
  const bool allDigits =
      std::all_of(whole.begin(), whole.end(), IsDigit) &&
      std::all_of(fraction.begin(), fraction.end(), IsDigit) &&
      !(whole.empty() && fraction.empty());
  // Zeros in front take no precision: 0.25 counts no whole digits, 00712.5 counts three.
  const std::size_t zeros = whole.find_first_not_of('0');
  const std::size_t significant =
      zeros == std::string_view::npos ? 0 : whole.size() - zeros;
  decimalFits = decimalFits && allDigits;
  sawPoint = sawPoint || point != std::string_view::npos;
  wholeDigits = std::max(wholeDigits, static_cast<std::int64_t>(significant));
  fractionDigits =
      std::max(fractionDigits, static_cast<std::int64_t>(fraction.size()));
  // An integer keeps no zero in front, so a field whose zeros are the
  // value's is text.
  integerFits = integerFits && allDigits && point == std::string_view::npos &&
                !whole.empty() && (whole.size() == 1 || whole.front() != '0') &&
                whole.size() <= 18;
}

std::optional<TypeProposal> TypeGuess::Proposal() const {
  if (values == 0) {
    return std::nullopt;
  }
  // 20260314 would pass as an integer too; the date wins because the candidates are asked first.
  for (const Candidate& candidate : candidates) {
    if (candidate.fits) {
      return TypeProposal{candidate.type, values};
    }
  }
  // Whole numbers alone also keep decimalFits true; without a point seen they are left to the
  // integer.
  if (decimalFits && sawPoint &&
      wholeDigits + fractionDigits <= kMaxDecimalPrecision) {
    DeclaredType type;
    type.kind = TypeKind::kDecimal;
    type.scale = static_cast<int>(fractionDigits);
    // A field of "0." alone has no significant digit on either side, so the sum is 0 and the
    // precision becomes 1.
    type.precision =
        std::max(1, static_cast<int>(wholeDigits + fractionDigits));
    return TypeProposal{type, values};
  }
  if (integerFits) {
    DeclaredType type;
    type.kind = TypeKind::kInteger;
    return TypeProposal{type, values};
  }
  return std::nullopt;
}

}  // namespace tagstamp
