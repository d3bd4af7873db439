/*
 * Reads a row's typed fields as their declared types and keeps account of the values that do not
 * fit. RowTyper::Type comes first: it fills the row's typed pieces and lists the misfits, with
 * columns counted from each value's own start. RowTyper::Place then turns these into columns of
 * the record, which has to happen before a misfit goes to ProblemLog, as Add and Describe print
 * them as they are. Merge joins the log of later sources to an earlier one, and Summarize says
 * what was gathered.
 */
#include "export/typed_rows.h"

#include <algorithm>

#include "companion/json_text.h"
#include "companion/wording.h"

namespace tagstamp {
namespace {

// The places said of each field and cause; the problems file has them all.
constexpr std::size_t kPlacesSaid = 3;
// The most bytes of a value that a message shows.
constexpr std::size_t kValueShown = 60;

// The UTF-8 of a field's value: the row's pieces were all found to be text.
std::string ValueText(const Row& row, std::size_t field) {
  const Piece& piece = row.fields[field];
  if (!NeedsDecoding(piece, row.decoder)) {
    return std::string(piece.bytes);
  }
  std::string text;
  std::size_t bad = 0;
  (void)row.decoder->DecodeAll(piece.bytes, &text, &bad);
  return text;
}

// A value as a message quotes it, cut short at a character's start.
std::string Quoted(std::string text) {
  if (text.size() > kValueShown) {
    std::size_t end = kValueShown;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character lies at 59
    // and 60, text[60] is such a byte, so the cut moves back to 59 and drops the character whole.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      --end;
    }
    text.resize(end);
    text += "...";
  }
  return "\"" + text + "\"";
}

std::string Place(std::string_view source, const Row& row,
                  const MisfitValue& misfit) {
  return std::string(source) + ":" +
         std::to_string(row.message->record.number) + ":" +
         std::to_string(misfit.at);
}

}  // namespace

// A field's kind is set once, as it is the same for every row. Text fields are left out of
// typedFields, so Type skips them and their pieces carry nothing but the kind.
RowTyper::RowTyper(std::span<const FieldType> fieldTypes)
    : types(fieldTypes.begin(), fieldTypes.end()),
      values(fieldTypes.size()),
      pieces(fieldTypes.size()) {
  for (std::size_t j = 0; j < types.size(); ++j) {
    pieces[j].kind = types[j].type.kind;
    if (types[j].type.kind != TypeKind::kText) {
      typedFields.push_back(j);
    }
  }
}

// The misfits are those of this row alone, so they must be placed and logged before the next call
// clears them. True when there are none.
bool RowTyper::Type(Row* row) {
  misfits.clear();
  for (const std::size_t j : typedFields) {
    const std::string_view bytes = row->fields[j].bytes;
    TypedValue& value = values[j];
    value = ReadTypedValue(types[j].type, bytes);
    TypedPiece& piece = pieces[j];
    // Any fit but kFits is written as null, but only kFails is a misfit to report.
    piece.null = value.fit != ValueFit::kFits;
    piece.written = value.Written();
    if (value.fit == ValueFit::kFails) [[unlikely]] {
      // Its columns are the value's own until Place.
      misfits.push_back(MisfitValue{j, value.problem, 1,
                                    1 + static_cast<std::int64_t>(value.at)});
    }
  }
  row->typed = pieces;
  return misfits.empty();
}

// Takes the first column of each field's value, indexed by field. For "12.345" trimmed to start in
// column 3, the sixth byte fails: `at` goes from 6 to 6 + 3 - 1 = 8. Placing again with the same
// columns changes nothing, as the shift is then 0.
void RowTyper::Place(std::span<const std::int64_t> columns) {
  for (MisfitValue& misfit : misfits) {
    const std::int64_t first = columns[misfit.field];
    misfit.at += first - misfit.column;
    misfit.column = first;
  }
}

ProblemLog::ProblemLog(std::span<const FieldType> fieldTypes,
                       std::span<const std::string> fieldNames)
    : types(fieldTypes.begin(), fieldTypes.end()),
      names(fieldNames.begin(), fieldNames.end()) {}

// The line for the problems file is written for every misfit, while a group keeps only its first
// few places, so memory grows with the kinds of problem and not with their number.
void ProblemLog::Add(std::string_view source, const Row& row,
                     const MisfitValue& misfit) {
  ++count;
  const DeclaredType& type = types[misfit.field].type;
  const std::string value = ValueText(row, misfit.field);
  if (out != nullptr) {
    std::string line =
        "{\"file\":" + JsonQuoted(source) +
        ",\"line\":" + std::to_string(row.message->record.number) +
        ",\"column\":" + std::to_string(misfit.column) +
        ",\"at\":" + std::to_string(misfit.at) +
        ",\"field\":" + JsonQuoted(names[misfit.field]) +
        ",\"type\":" + JsonQuoted(TypeText(type)) +
        ",\"value\":" + JsonQuoted(value) +
        ",\"problem\":" + JsonQuoted(ProblemText(type, misfit.problem)) + "}\n";
    out->Put(line);
    out->WritePieces();
  }
  Group* group = nullptr;
  for (Group& known : groups) {
    if (known.field == misfit.field && known.problem == misfit.problem) {
      group = &known;
      break;
    }
  }
  if (group == nullptr) {
    groups.push_back(Group{misfit.field, misfit.problem, 0, {}});
    group = &groups.back();
  }
  ++group->count;
  if (group->places.size() < kPlacesSaid) {
    group->places.push_back(Place(source, row, misfit) + ": " + Quoted(value));
  }
}

// `later` must cover sources that come after this log's, since the places already here are kept
// first: two here and three there leave these two and the first of the others, while the counts
// add up. Nothing is written to `out`.
void ProblemLog::Merge(const ProblemLog& later) {
  count += later.count;
  for (const Group& taken : later.groups) {
    Group* group = nullptr;
    for (Group& known : groups) {
      if (known.field == taken.field && known.problem == taken.problem) {
        group = &known;
        break;
      }
    }
    if (group == nullptr) {
      groups.push_back(taken);
      continue;
    }
    group->count += taken.count;
    for (const std::string& place : taken.places) {
      if (group->places.size() < kPlacesSaid) {
        group->places.push_back(place);
      }
    }
  }
}

// Only words one misfit; it neither counts it nor writes to the problems file, which is for Add to
// do.
std::string ProblemLog::Describe(std::string_view source, const Row& row,
                                 const MisfitValue& misfit) const {
  const DeclaredType& type = types[misfit.field].type;
  return Place(source, row, misfit) + ": field \"" + names[misfit.field] +
         "\" (" + TypeText(type) +
         "): " + Quoted(ValueText(row, misfit.field)) + ": " +
         ProblemText(type, misfit.problem);
}

void ProblemLog::Summarize(const Program& program) const {
  if (count == 0) {
    return;
  }
  program.Say(Counted(count, "value does not fit its type and is",
                      "values do not fit their types and are") +
              " written as null:");
  // A field's causes together, in the order of the fields.
  std::vector<const Group*> ordered;
  for (const Group& group : groups) {
    ordered.push_back(&group);
  }
  // Stable, so that the causes of one field stay in the order they were first met. Groups met as
  // Opened, Id, Opened come out as Id, then both of Opened in their old order.
  std::stable_sort(
      ordered.begin(), ordered.end(),
      [](const Group* a, const Group* b) { return a->field < b->field; });
  for (const Group* each : ordered) {
    const Group& group = *each;
    const DeclaredType& type = types[group.field].type;
    program.Say("field \"" + names[group.field] + "\" (" + TypeText(type) +
                "), " + ProblemText(type, group.problem) + ": " +
                Counted(group.count, "value", "values"));
    for (const std::string& place : group.places) {
      program.Say("  " + place);
    }
    const auto left =
        group.count - static_cast<std::int64_t>(group.places.size());
    if (left > 0) {
      program.Say("  and " + std::to_string(left) + " more");
    }
  }
}

}  // namespace tagstamp
