// A settings file proposed from sources alone. A column that nearly every
// record leaves blank is a gutter between fields (the few records that fill
// it do not join the fields beside it); between gutters, packed fields are
// parted where the kind of byte changes or where one field's values end and
// the next one's begin. Each field is named for what its values look like
// (Date1, Code2, Text3), flagged so that every output line of the converter
// stays within 80 columns, and has its evidence on a comment line above it,
// by its columns, so that it stays true when the field is renamed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "check/report.h"
#include "companion/decode.h"
#include "types/type_guess.h"

namespace tagstamp {

// How many columns a proposal counts.
inline constexpr std::int64_t kProposalColumns = 65536;

// The most definitions the converter keeps, and so a proposal gives.
inline constexpr std::int64_t kMostProposed = 50;

// The width of an output line of the converter that the proposal's flags
// keep each line within.
inline constexpr std::int64_t kOutputLineWidth = 80;

struct ProposedField {
  // 1-based, inclusive.
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::string label;
};

struct Proposal {
  // The settings file (CR LF lines).
  std::string text;
  std::vector<ProposedField> fields;
  // What the proposal could not do as the data asks, for standard error.
  std::vector<std::string> warnings;
};

// The fields the column counts of `source` (counted with no layout) give.
std::vector<ProposedField> ProposedFields(const SourceReport& source,
                                          std::vector<std::string>* warnings);

// The proposal for the sources `names` that `source` reports on. It applies
// nothing: the user renames the fields and edits it. `types`, when given,
// holds for each field the type that all its values fit, if one does: it is
// proposed as a comment under the field ("; a type that fits: ;@ ..."),
// which the user turns into a ;@ line.
Proposal ProposeSettings(
    const SourceReport& source, const std::vector<std::string>& names,
    Decoder* decoder, std::span<const std::optional<TypeProposal>> types = {});

}  // namespace tagstamp
