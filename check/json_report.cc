// The JSON form: the report as one JSON document, its shape fixed by its
// "version" (the man page gives it). Text is UTF-8: labels and values are
// decoded with the code page, and shown as the text form shows them; a
// name's bytes that are not UTF-8 are written as \xHH.
#include <algorithm>

#include "check/findings.h"
#include "check/render.h"
#include "check/wording.h"
#include "companion/json_text.h"
#include "companion/shown_text.h"

namespace tagstamp {
namespace {

// Builds the document by joining strings: small helpers return finished fragments, and JsonReport
// joins the larger ones in a fixed key order. Braces, keys and most commas are literals in the
// code, so a key added conditionally must bring its own leading comma. The Report is only read,
// and the decoder is passed down to the fragments that show decoded bytes. Source and TypeJson
// dereference the optional source without testing it, and rely on the check that JsonReport makes
// first.
constexpr int kShapeVersion = 2;

// The result carries its own quotation marks, so callers append it straight after a key's colon.
// Name does the same for file names, which don't go through the decoder.
std::string Quoted(std::string_view bytes, Decoder* decoder) {
  return JsonQuoted(ShownBytes(bytes, decoder));
}

std::string Name(std::string_view name) { return JsonQuoted(ShownName(name)); }

std::string Number(std::int64_t n) { return std::to_string(n); }

// Verdicts that carry a reason all fall to "ignored"; Settings then adds the word from ReasonName.
// A new verdict that keeps a line needs its own case here, or it is reported as ignored.
const char* VerdictName(LineVerdict verdict) {
  switch (verdict) {
    case LineVerdict::kDefinition:
      return "definition";
    case LineVerdict::kComment:
      return "comment";
    case LineVerdict::kSection:
      return "section";
    case LineVerdict::kEmpty:
      return "empty";
    default:
      return "ignored";
  }
}

// The empty string means that there is no reason, and Settings tests for it by the first
// character. A verdict left out of this switch loses both its "reason" and its "because" key.
const char* ReasonName(LineVerdict verdict) {
  switch (verdict) {
    case LineVerdict::kMissingComma:
      return "missing-comma";
    case LineVerdict::kEmptyPart:
      return "empty-part";
    case LineVerdict::kBlankInFlag:
      return "blank-in-flag";
    case LineVerdict::kBadNumber:
      return "bad-number";
    case LineVerdict::kEmptyLabel:
      return "empty-label";
    case LineVerdict::kBadFlag:
      return "bad-flag";
    case LineVerdict::kTableFull:
      return "table-full";
    case LineVerdict::kOutOfMemory:
      return "out-of-memory";
    case LineVerdict::kLost:
      return "line-too-large";
    default:
      return "";
  }
}

// Calls each(i) in index order and puts a comma before every element but the first, so a count of
// 0 gives "[]". The callback must return one complete JSON value, since nothing is quoted or
// escaped here.
template <typename Each>
std::string List(std::size_t count, Each each) {
  std::string list = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      list += ',';
    }
    list += each(i);
  }
  return list + "]";
}

std::string Settings(const Report& report, Decoder* decoder) {
  const SettingsReport& settings = report.settings;
  const std::string lines = List(settings.lines.size(), [&](std::size_t i) {
    const SettingsLineReport& line = settings.lines[i];
    std::string entry = "{\"line\":" + Number(line.number) + ",\"verdict\":\"" +
                        VerdictName(line.verdict) + "\"";
    // The key is left out, not written as 0, when the line has no positive definition number.
    if (line.definition > 0) {
      entry += ",\"definition\":" + Number(line.definition);
    }
    if (*ReasonName(line.verdict) != '\0') {
      // The std::string wrapper is needed because two C strings can't be joined with +.
      entry += std::string(",\"reason\":\"") + ReasonName(line.verdict) +
               "\",\"because\":" + JsonQuoted(ReasonFor(line.verdict));
    }
    // The "type" object takes one of three shapes, told apart by its keys: "types" with
    // "declared", "refused", or "note". A line without an annotation has no "type" key at all.
    if (line.annotation) {
      const AnnotationVerdict& annotation = *line.annotation;
      switch (annotation.kind) {
        case AnnotationVerdict::Kind::kTypes:
          entry += ",\"type\":{\"types\":" + Number(annotation.definition) +
                   ",\"declared\":" + JsonQuoted(line.typeText) + "}";
          break;
        case AnnotationVerdict::Kind::kProblem:
          entry += ",\"type\":{\"refused\":" +
                   JsonQuoted(ShownText(annotation.reason)) + "}";
          break;
        case AnnotationVerdict::Kind::kNote:
          entry += ",\"type\":{\"note\":" +
                   JsonQuoted(ShownText(annotation.reason)) + "}";
          break;
      }
    }
    const std::vector<Words> warnings =
        WarningsOf(line, settings, report, decoder);
    entry += ",\"warnings\":" + List(warnings.size(), [&](std::size_t w) {
               return JsonQuoted(warnings[w].Joined());
             });
    return entry + "}";
  });
  return "{\"file\":" + Name(settings.name) +
         ",\"given\":" + Name(settings.typed) + ",\"lines\":" + lines +
         ",\"kept\":" + Number(settings.table.count) +
         ",\"ignored\":" + Number(settings.ignored) + "}";
}

// Numbers run from 1, so entry 0 is definition 1. definitionLines is read with the same index as
// the table's entries and must hold at least as many elements.
std::string Definitions(const SettingsReport& settings, Decoder* decoder) {
  return List(static_cast<std::size_t>(settings.table.count),
              [&](std::size_t j) {
                const FieldDefinition& field = settings.table.entries[j];
                return "{\"number\":" + std::to_string(j + 1) +
                       ",\"label\":" + Quoted(field.label, decoder) +
                       ",\"start\":" + Number(field.start) +
                       ",\"length\":" + Number(field.length) +
                       ",\"end\":" + std::to_string(LastColumnOf(field)) +
                       ",\"newLine\":" + (field.newLine ? "true" : "false") +
                       ",\"line\":" + Number(settings.definitionLines[j]) + "}";
              });
}

// Splits one set of bits into two lists: kRunsAcross is the only bit that speaks against a
// boundary. With kGutter and kRunsAcross both set, against = false gives ["gutter"] and against =
// true gives ["runs-across"].
std::string EvidenceList(Evidence evidence, bool against) {
  std::string list = "[";
  const std::pair<Evidence, const char*> kNames[] = {
      {kGutter, "gutter"},
      {kKindChange, "kind-change"},
      {kValuesEnd, "values-end"},
      {kRunsAcross, "runs-across"},
  };
  for (const auto& [bit, name] : kNames) {
    if ((evidence & bit) != 0 && (bit == kRunsAcross) == against) {
      // A size above 1 means that a name already follows the opening bracket, so a comma is due.
      // The loop index can't tell this, because bits that don't match are skipped.
      list += std::string(list.size() > 1 ? "," : "") + "\"" + name + "\"";
    }
  }
  return list + "]";
}

// A field's declared type and how its values fared; null for a field of
// text.
std::string TypeJson(std::size_t j, const Report& report) {
  const SettingsReport& settings = report.settings;
  // The order matters: the bounds test must come before types[j] is read, as the list of types may
  // be shorter than the table.
  if (!settings.declaresTypes || j >= settings.types.size() ||
      settings.types[j].type.kind == TypeKind::kText) {
    return "null";
  }
  const FieldReport& stats = report.source->fields[j];
  return "{\"declared\":" + JsonQuoted(TypeText(settings.types[j].type)) +
         ",\"fit\":" + Number(stats.typeFits) +
         ",\"blank\":" + Number(stats.typeBlanks) +
         ",\"fail\":" + Number(stats.typeFails) + "}";
}

std::string Source(const Report& report, Decoder* decoder) {
  const SourceReport& source = *report.source;
  // Columns are listed up to the longer of the layout and the longest record, within the columns
  // counted. With a layout ending at 100, a longest record of 80 and 356 columns counted, the list
  // has 100 entries. source.columns must hold at least that many.
  const auto width =
      static_cast<std::size_t>(report.view.Width(source.longest));
  const std::string columns = List(width, [&](std::size_t c) {
    const ColumnReport& column = source.columns[c];
    // The closing 0 makes the single byte a C string that Quoted can take. A constant of 0 stands
    // for none and is written as null.
    const char constant[2] = {static_cast<char>(column.constant), 0};
    return "{\"column\":" + std::to_string(c + 1) +
           ",\"reach\":" + Number(column.reach) +
           ",\"nonBlank\":" + Number(column.Filled()) +
           ",\"digits\":" + Number(column.kinds[0]) +
           ",\"letters\":" + Number(column.kinds[1]) +
           ",\"punctuation\":" + Number(column.kinds[2]) +
           ",\"other\":" + Number(column.kinds[3]) + ",\"constant\":" +
           (column.constant != 0 ? Quoted(constant, decoder) : "null") + "}";
  });
  const std::string boundaries =
      List(report.boundaries.size(), [&](std::size_t b) {
        const BoundaryReport& boundary = report.boundaries[b];
        return "{\"after\":" + Number(boundary.after) +
               ",\"declared\":" + (boundary.declared ? "true" : "false") +
               ",\"for\":" + EvidenceList(boundary.evidence, false) +
               ",\"against\":" + EvidenceList(boundary.evidence, true) + "}";
      });
  // Fields and table entries share the index j, which also finds the declared type in TypeJson.
  const std::string fields = List(source.fields.size(), [&](std::size_t j) {
    const FieldReport& stats = source.fields[j];
    // An absent value becomes a bare null, which a reader can tell from a quoted string that
    // happens to be empty.
    const auto optional = [&](const std::optional<std::string>& value) {
      return value ? Quoted(*value, decoder) : std::string("null");
    };
    const auto kind = [&](ValueKind k) {
      return Number(stats.kinds[static_cast<std::size_t>(k)]);
    };
    return "{\"label\":" +
           Quoted(report.settings.table.entries[j].label, decoder) +
           ",\"reach\":" + Number(stats.reach) +
           ",\"blank\":" + Number(stats.Blank()) +
           ",\"kinds\":{\"digits\":" + kind(ValueKind::kDigits) +
           ",\"number\":" + kind(ValueKind::kNumber) +
           ",\"letters\":" + kind(ValueKind::kLetters) +
           ",\"mixed\":" + kind(ValueKind::kMixed) +
           ",\"other\":" + kind(ValueKind::kOther) +
           "},\"smallest\":" + optional(stats.smallest) +
           ",\"largest\":" + optional(stats.largest) + ",\"shortestLength\":" +
           (stats.smallest ? Number(stats.shortestLength) : "null") +
           ",\"longestLength\":" +
           (stats.smallest ? Number(stats.longestLength) : "null") +
           ",\"type\":" + TypeJson(j, report) + "}";
  });
  return "{\"file\":" + Name(source.name) + ",\"given\":" + Name(source.typed) +
         ",\"records\":" + Number(source.records) +
         ",\"shortest\":" + Number(source.shortest) +
         ",\"longest\":" + Number(source.longest) +
         ",\"columnsCounted\":" + Number(source.Columns()) +
         ",\"longerThanCounted\":" + Number(source.longerThanCounted) +
         ",\"columns\":" + columns + ",\"boundaries\":" + boundaries +
         ",\"fields\":" + fields + "}";
}

std::string FindingJson(const Finding& finding, const Report& report,
                        Decoder* decoder) {
  const std::string places = List(finding.places.size(), [&](std::size_t p) {
    const Place& place = finding.places[p];
    return "{\"file\":" + Name(place.file) + ",\"line\":" + Number(place.line) +
           ",\"column\":" + Number(place.column) +
           (place.value.empty()
                ? std::string()
                : ",\"value\":" + Quoted(place.value, decoder)) +
           "}";
  });
  // How many occurrences are not listed as places: a count of 12 with 5 places gives 7. A finding
  // with no places gives 0, not its whole count.
  const std::int64_t more =
      finding.places.empty()
          ? 0
          : finding.count - static_cast<std::int64_t>(finding.places.size());
  std::string json =
      "{\"cause\":\"" + std::string(CauseName(finding.cause)) +
      "\",\"problem\":" + (finding.problem ? "true" : "false") +
      ",\"what\":" + JsonQuoted(WhatOf(finding, report, decoder).Joined()) +
      ",\"file\":" + Name(finding.file) + ",\"count\":" + Number(finding.count);
  if (finding.records > 0) {
    json += ",\"records\":" + Number(finding.records);
  }
  // For kBoundaryMisplaced, firstColumn holds the column that the boundary comes after, so it is
  // written below as "after" and not as the start of a range. Elsewhere, a range without a last
  // column gets null there.
  if (finding.firstColumn > 0 && finding.cause != Cause::kBoundaryMisplaced) {
    json += ",\"columns\":{\"first\":" + Number(finding.firstColumn) +
            ",\"last\":" +
            (finding.lastColumn > 0 ? Number(finding.lastColumn) : "null") +
            "}";
  }
  // Field indexes count from 0 and a negative one means none. Adding 1 makes them match "number"
  // in the definitions, so field 0 is written as 1.
  for (const auto& [key, j] :
       {std::pair{"definition", finding.field},
        std::pair{"otherDefinition", finding.otherField}}) {
    if (j >= 0) {
      json += ",\"" + std::string(key) + "\":" + Number(j + 1);
    }
  }
  // The cause decides, not the value, so a shift of any sign is written.
  if (finding.cause == Cause::kShiftedRecords) {
    json += ",\"shift\":" + Number(finding.shift);
  }
  if (finding.cause == Cause::kBoundaryMisplaced) {
    json += ",\"after\":" + Number(finding.firstColumn) +
            ",\"dataAfter\":" + Number(finding.dataBoundary) +
            ",\"evidence\":" + EvidenceList(finding.evidence, false);
  }
  // A reason held by a finding of another cause is not written under this key.
  if (!finding.reason.empty() && finding.cause == Cause::kSourceUnreadable) {
    json += ",\"reason\":" + JsonQuoted(ShownText(finding.reason));
  }
  return json + ",\"places\":" + places + ",\"more\":" + Number(more) + "}";
}

}  // namespace

std::string JsonReport(const Report& report, Decoder* decoder) {
  const std::string findings = List(report.findings.size(), [&](std::size_t i) {
    return FindingJson(report.findings[i], report, decoder);
  });
  // A source that was read but has no records gives null, just as an absent one does. This test
  // also guards the dereferences in Source and TypeJson.
  const bool scanned = report.source && report.source->records > 0;
  return "{\"version\":" + std::to_string(kShapeVersion) +
         ",\"status\":" + std::to_string(report.Status()) +
         ",\"settings\":" + Settings(report, decoder) +
         ",\"definitions\":" + Definitions(report.settings, decoder) +
         ",\"source\":" + (scanned ? Source(report, decoder) : "null") +
         ",\"findings\":" + findings +
         ",\"counts\":{\"problems\":" + Number(report.Problems()) +
         ",\"notes\":" + Number(report.Notes()) + "}}\n";
}

}  // namespace tagstamp
