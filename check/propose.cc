#include "check/propose.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <queue>
#include <tuple>

#include "check/findings.h"
#include "check/wording.h"
#include "textfile/text.h"

namespace tagstamp {
namespace {

// The merges a warning names one by one.
constexpr std::size_t kMergesNamed = 5;

double Fill(const SourceReport& source, std::int64_t column) {
  if (column < 1 || column > source.Columns() || source.records == 0) {
    return 0;
  }
  return static_cast<double>(
             source.columns[static_cast<std::size_t>(column - 1)].Filled()) /
         static_cast<double>(source.records);
}

const ColumnReport& At(const SourceReport& source, std::int64_t column) {
  return source.columns[static_cast<std::size_t>(column - 1)];
}

bool IsGutter(const SourceReport& source, std::int64_t column) {
  return Fill(source, column) <= 1 - kNearlyEveryShare;
}

constexpr int kDigit = static_cast<int>(ByteKind::kDigit);
constexpr int kLetter = static_cast<int>(ByteKind::kLetter);

// Whether a field begins after `column` inside a run of columns that
// records fill: the kind of byte changes there (but for letters that give
// way to digits, as codes are written, unless the letter stands alone), or
// one field's values end there and the next one's begin. `first` is where
// the run begins.
bool PartsAfter(const SourceReport& source, std::int64_t column,
                std::int64_t first, std::int64_t last) {
  const ColumnReport& left = At(source, column);
  const ColumnReport& right = At(source, column + 1);
  const double here = Fill(source, column);
  const int kindLeft = OneKindOf(left);
  const int kindRight = OneKindOf(right);
  if (kindLeft >= 0 && kindRight >= 0 && kindLeft != kindRight &&
      !IsConstantPunctuation(left) && !IsConstantPunctuation(right)) {
    // Letters that give way to digits part two fields where the letters are
    // a value of their own (a flag) or the end of values of varying length
    // (a name); letters that nearly every record fills before digits are a
    // code (AB1234).
    const bool letterAlone =
        column == first || OneKindOf(At(source, column - 1)) != kLetter;
    if (!(kindLeft == kLetter && kindRight == kDigit) || letterAlone ||
        here < kNearlyEveryShare) {
      return true;
    }
  }
  return ValuesPartAfter(source, column, first, last);
}

// What the values of a field look like, as the label's first part.
std::string KindLabel(const SourceReport& source, const ProposedField& field) {
  std::array<std::int64_t, kByteKinds> kinds{};
  bool slash = false;
  bool colon = false;
  bool point = false;
  bool blankInside = false;
  for (std::int64_t c = field.first; c <= field.last; ++c) {
    const ColumnReport& column = At(source, c);
    for (std::size_t k = 0; k < kByteKinds; ++k) {
      kinds[k] += column.kinds[k];
    }
    if (IsConstantPunctuation(column)) {
      slash = slash || column.constant == '/' || column.constant == '-';
      colon = colon || column.constant == ':';
      point = point || column.constant == '.';
    }
    if (c > field.first && c < field.last &&
        Fill(source, c) <
            std::min(Fill(source, field.first), Fill(source, field.last)) -
                kEdgeStep) {
      blankInside = true;
    }
  }
  const std::int64_t width = field.last - field.first + 1;
  const std::int64_t letters = kinds[kLetter];
  const std::int64_t digits = kinds[kDigit];
  if (letters == 0 && digits > 0) {
    if (colon) {
      return "Time";
    }
    if (slash) {
      return "Date";
    }
    if (point || kinds[static_cast<std::size_t>(ByteKind::kPunctuation)] > 0) {
      return "Amount";
    }
    return width == 1 ? "Digit" : "Code";
  }
  if (digits == 0 && letters > 0) {
    if (width == 1) {
      return "Flag";
    }
    return blankInside || width > 3 ? "Text" : "Code";
  }
  if (letters > 0 && digits > 0 && !blankInside && width <= 16) {
    return "Code";
  }
  return "Text";
}

// The converter keeps 50 definitions at most: while there are more, the
// pair of neighbours with the narrowest gap is joined (packed fields before
// those a gutter parts), the narrower pair first among equal gaps, the
// leftmost first among equal pairs. A heap of the pairs keeps this
// n log n: a source of a few thousand one-column fields is a line of a
// few kilobytes. The first joins are named in *named; returns how many.
std::size_t JoinNarrowestGaps(std::vector<ProposedField>* fields,
                              std::vector<std::string>* named) {
  std::vector<ProposedField>& all = *fields;
  const std::size_t count = all.size();
  if (count <= static_cast<std::size_t>(kMostProposed)) {
    return 0;
  }
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> next(count);
  std::vector<std::size_t> before(count);
  std::vector<std::uint32_t> version(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    next[i] = i + 1 < count ? i + 1 : kNone;
    before[i] = i > 0 ? i - 1 : kNone;
  }
  // A pair by its left field: gap, span, left, and the left's version when
  // it was pushed (a pair whose fields changed since is stale).
  using Pair =
      std::tuple<std::int64_t, std::int64_t, std::size_t, std::uint32_t>;
  std::priority_queue<Pair, std::vector<Pair>, std::greater<>> pairs;
  const auto push = [&](std::size_t left) {
    const std::size_t right = next[left];
    pairs.emplace(all[right].first - all[left].last,
                  all[right].last - all[left].first, left, version[left]);
  };
  for (std::size_t i = 0; i + 1 < count; ++i) {
    push(i);
  }
  std::size_t left = count;
  std::size_t joins = 0;
  while (left > static_cast<std::size_t>(kMostProposed)) {
    const auto [gap, span, at, stamp] = pairs.top();
    pairs.pop();
    if (stamp != version[at] || next[at] == kNone) {
      continue;
    }
    const std::size_t right = next[at];
    if (named->size() < kMergesNamed) {
      named->push_back(ColumnsText(all[at].first, all[at].last) + " and " +
                       ColumnsText(all[right].first, all[right].last));
    }
    all[at].last = all[right].last;
    next[at] = next[right];
    if (next[at] != kNone) {
      before[next[at]] = at;
    }
    ++version[right];
    ++version[at];
    if (next[at] != kNone) {
      push(at);
    }
    if (before[at] != kNone) {
      ++version[before[at]];
      push(before[at]);
    }
    --left;
    ++joins;
  }
  std::vector<ProposedField> kept;
  kept.reserve(left);
  for (std::size_t i = 0; i != kNone; i = next[i]) {
    kept.push_back(std::move(all[i]));
  }
  all = std::move(kept);
  return joins;
}

}  // namespace

std::vector<ProposedField> ProposedFields(const SourceReport& source,
                                          std::vector<std::string>* warnings) {
  std::vector<ProposedField> fields;
  // The last column that any record fills: the columns after it are no
  // record's.
  std::int64_t end = std::min(source.longest, source.Columns());
  while (end > 0 && At(source, end).Filled() == 0) {
    --end;
  }
  // Columns that only a few records fill at the end, beyond every gutter,
  // go with the field before them: a free text that few records take that
  // far is still that text.
  std::int64_t lastRun = end;
  while (lastRun > 0 && !IsGutter(source, lastRun)) {
    --lastRun;
  }
  for (std::int64_t c = 1; c <= end;) {
    if (IsGutter(source, c) && c <= lastRun) {
      ++c;
      continue;
    }
    std::int64_t last = c;
    while (last < end && (!IsGutter(source, last + 1) || last + 1 > lastRun)) {
      ++last;
    }
    // A run that only a few records fill is theirs, not a field.
    double most = 0;
    for (std::int64_t k = c; k <= last; ++k) {
      most = std::max(most, Fill(source, k));
    }
    if (most <= kFewShare && !fields.empty() && c > lastRun) {
      fields.back().last = last;
      c = last + 1;
      continue;
    }
    std::int64_t start = c;
    for (std::int64_t k = c; k < last; ++k) {
      if (PartsAfter(source, k, start, last)) {
        fields.push_back(ProposedField{start, k, ""});
        start = k + 1;
      }
    }
    fields.push_back(ProposedField{start, last, ""});
    c = last + 1;
  }
  std::vector<std::string> named;
  const std::size_t merges = JoinNarrowestGaps(&fields, &named);
  if (merges > 0) {
    std::string list;
    for (std::size_t i = 0; i < named.size(); ++i) {
      list += (i > 0 ? "; " : "") + named[i];
    }
    if (merges > named.size()) {
      list += "; and " + std::to_string(merges - named.size()) + " more";
    }
    warnings->push_back("the data gives more than " +
                        std::to_string(kMostProposed) +
                        " fields, and tagstamp keeps " +
                        std::to_string(kMostProposed) + " definitions: " +
                        Counted(static_cast<std::int64_t>(merges),
                                "pair of fields is", "pairs of fields are") +
                        " proposed as one, the narrowest gaps first: " + list);
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    fields[i].label = KindLabel(source, fields[i]) + std::to_string(i + 1);
  }
  return fields;
}

Proposal ProposeSettings(const SourceReport& source,
                         const std::vector<std::string>& names,
                         Decoder* decoder,
                         std::span<const std::optional<TypeProposal>> types) {
  Proposal proposal;
  proposal.fields = ProposedFields(source, &proposal.warnings);
  std::string from;
  for (const std::string& name : names) {
    from += (from.empty() ? "" : ", ") + ShownName(name);
  }
  std::string& out = proposal.text;
  out =
      "; Proposed by tagstamp-check from " + from + " (" +
      Counted(source.records, "record", "records") +
      "): a field is a run of\r\n"
      "; columns between columns that nearly every record leaves blank,\r\n"
      "; parted where the kind of byte changes or where values end. Rename\r\n"
      "; the fields, check the evidence, and save it as the settings file.\r\n";
  if (proposal.fields.empty()) {
    proposal.warnings.emplace_back(
        "every record is blanks alone: no column gives a field to propose");
    return proposal;
  }
  std::int64_t lineWidth = 0;
  for (std::size_t i = 0; i < proposal.fields.size(); ++i) {
    const ProposedField& field = proposal.fields[i];
    const std::int64_t width = field.last - field.first + 1;
    // The evidence, by columns: how many records fill the field, what its
    // bytes are, and its value in the first record.
    std::int64_t filled = 0;
    std::array<std::int64_t, kByteKinds> kinds{};
    for (std::int64_t c = field.first; c <= field.last; ++c) {
      filled = std::max(filled, At(source, c).Filled());
      for (std::size_t k = 0; k < kByteKinds; ++k) {
        kinds[k] += At(source, c).kinds[k];
      }
    }
    std::int64_t bytes = 0;
    for (const std::int64_t count : kinds) {
      bytes += count;
    }
    std::string made;
    static constexpr const char* kKindNames[] = {
        "digits", "letters", "punctuation", "control bytes"};
    for (std::size_t k = 0; k < kByteKinds; ++k) {
      // A kind that is at least one byte in a hundred of the field's.
      if (100 * kinds[k] >= bytes && kinds[k] > 0) {
        made += (made.empty() ? "" : ", ") + std::string(kKindNames[k]);
      }
    }
    std::string example;
    if (static_cast<std::size_t>(field.first - 1) < source.first.bytes.size()) {
      example = ShownBytes(
          TrimBlanks(std::string_view(source.first.bytes)
                         .substr(static_cast<std::size_t>(field.first - 1),
                                 static_cast<std::size_t>(width))),
          decoder);
    }
    out += "; " + ColumnsText(field.first, field.last) + ": filled in " +
           std::to_string(filled) + " of " +
           Counted(source.records, "record", "records") + ", " + made +
           (example.empty() ? std::string()
                            : "; \"" + example + "\" in the first record") +
           "\r\n";
    // Each output line of the converter within 80 columns: a field that
    // would carry its line past them begins a new one.
    const auto size = static_cast<std::int64_t>(field.label.size()) + 1 + width;
    const bool newLine =
        lineWidth > 0 && lineWidth + 2 + size > kOutputLineWidth;
    lineWidth = lineWidth == 0 || newLine ? size : lineWidth + 2 + size;
    out += field.label + "," + std::to_string(field.first) + "," +
           std::to_string(width) + "," + (newLine ? "Y" : "N") + "\r\n";
    if (i < types.size() && types[i]) {
      out += "; a type that fits: ;@ " + TypeText(types[i]->type) + " (" +
             std::to_string(types[i]->values) + " of " +
             Counted(types[i]->values, "value", "values") + ")\r\n";
    }
  }
  return proposal;
}

}  // namespace tagstamp
