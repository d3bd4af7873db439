// A settings file proposed from a source alone: the runs of columns that some
// record uses, between columns that every record leaves blank, each as a
// field, with the evidence for it on a comment line above its definition.
#pragma once

#include <string>

#include "check/report.h"
#include "companion/decode.h"

namespace tagstamp {

// The proposal for the source that `source` reports on (counted with no
// layout). It applies nothing: the user renames the fields and edits it.
std::string ProposeSettings(const SourceReport& source, Decoder* decoder);

// How many columns a proposal counts.
inline constexpr std::int64_t kProposalColumns = 65536;

}  // namespace tagstamp
