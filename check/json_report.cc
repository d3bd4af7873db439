// The JSON form: the report as one JSON document, its shape fixed by its
// "version" (the man page gives it). Text is UTF-8: a name's bytes that are
// not become U+FFFD; labels and values are decoded with the code page.
#include <algorithm>

#include "check/render.h"
#include "check/scan.h"
#include "check/verdicts.h"
#include "companion/json_text.h"

namespace tagstamp {
namespace {

constexpr int kShapeVersion = 1;

// The report's bytes as text: decoded with the code page where they are
// text in it, else shown as UTF-8.
std::string Text(std::string_view bytes, Decoder* decoder) {
  std::string text;
  std::size_t bad = 0;
  if (decoder->DecodeAll(bytes, &text, &bad)) {
    return text;
  }
  return Utf8Shown(bytes);
}

std::string Quoted(std::string_view bytes, Decoder* decoder) {
  return JsonQuoted(Text(bytes, decoder));
}

std::string Name(std::string_view name) { return JsonQuoted(Utf8Shown(name)); }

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

template <typename Each>
std::string List(std::size_t count, Each each) {
  std::string list = "[";
  for (std::size_t i = 0; i < count; ++i) {
    list += (i > 0 ? "," : "") + each(i);
  }
  return list + "]";
}

std::string Settings(const SettingsReport& settings, Decoder* decoder) {
  const std::string lines = List(settings.lines.size(), [&](std::size_t i) {
    const SettingsLineReport& line = settings.lines[i];
    std::string entry = "{\"line\":" + std::to_string(line.number) +
                        ",\"verdict\":\"" + VerdictName(line.verdict) + "\"";
    if (line.definition > 0) {
      entry += ",\"definition\":" + std::to_string(line.definition);
    }
    if (*ReasonName(line.verdict) != '\0') {
      entry += std::string(",\"reason\":\"") + ReasonName(line.verdict) +
               "\",\"because\":" + JsonQuoted(ReasonFor(line.verdict));
    }
    entry += ",\"warnings\":" + List(line.warnings.size(), [&](std::size_t w) {
               return Quoted(line.warnings[w], decoder);
             });
    return entry + "}";
  });
  return "{\"file\":" + Name(settings.name) + ",\"lines\":" + lines +
         ",\"kept\":" + std::to_string(settings.table.count) +
         ",\"ignored\":" + std::to_string(settings.ignored) + "}";
}

std::string Definitions(const SettingsReport& settings, Decoder* decoder) {
  return List(
      static_cast<std::size_t>(settings.table.count), [&](std::size_t j) {
        const FieldDefinition& field = settings.table.entries[j];
        return "{\"number\":" + std::to_string(j + 1) +
               ",\"label\":" + Quoted(field.label, decoder) +
               ",\"start\":" + std::to_string(field.start) +
               ",\"length\":" + std::to_string(field.length) +
               ",\"end\":" + std::to_string(LastColumnOf(field)) +
               ",\"newLine\":" + (field.newLine ? "true" : "false") +
               ",\"line\":" + std::to_string(settings.definitionLines[j]) + "}";
      });
}

std::string Source(const Report& report, Decoder* decoder) {
  const SourceReport& source = *report.source;
  const auto width = static_cast<std::size_t>(
      std::min(source.columns,
               std::max(source.longest,
                        static_cast<std::int64_t>(std::min<std::uint64_t>(
                            LayoutEnd(report.settings.table),
                            static_cast<std::uint64_t>(source.columns))))));
  const std::string columns = List(width, [&](std::size_t c) {
    return "{\"column\":" + std::to_string(c + 1) +
           ",\"nonBlank\":" + std::to_string(source.occupancy[c]) + "}";
  });
  const std::string fields = List(source.fields.size(), [&](std::size_t j) {
    const FieldReport& stats = source.fields[j];
    const auto optional = [&](const std::optional<std::string>& value) {
      return value ? Quoted(*value, decoder) : std::string("null");
    };
    return "{\"label\":" +
           Quoted(report.settings.table.entries[j].label, decoder) +
           ",\"reach\":" + std::to_string(stats.reach) +
           ",\"blank\":" + std::to_string(stats.blank) +
           ",\"kinds\":{\"digits\":" + std::to_string(stats.kinds.digits) +
           ",\"letters\":" + std::to_string(stats.kinds.letters) +
           ",\"mixed\":" + std::to_string(stats.kinds.mixed) +
           ",\"other\":" + std::to_string(stats.kinds.other) +
           "},\"shortest\":" + optional(stats.shortest) +
           ",\"longest\":" + optional(stats.longest) + "}";
  });
  return "{\"file\":" + Name(source.name) +
         ",\"records\":" + std::to_string(source.records) +
         ",\"shortest\":" + std::to_string(source.shortest) +
         ",\"longest\":" + std::to_string(source.longest) +
         ",\"columnsCounted\":" + std::to_string(source.columns) +
         ",\"longerThanCounted\":" + std::to_string(source.longerThanCounted) +
         ",\"columns\":" + columns + ",\"fields\":" + fields + "}";
}

}  // namespace

std::string JsonReport(const Report& report, Decoder* decoder) {
  std::int64_t problems = 0;
  std::int64_t notes = 0;
  const std::string findings = List(report.findings.size(), [&](std::size_t i) {
    const Finding& finding = report.findings[i];
    (finding.problem ? problems : notes) += 1;
    const std::string places = List(finding.places.size(), [&](std::size_t p) {
      const Place& place = finding.places[p];
      return "{\"file\":" + Name(place.file) +
             ",\"line\":" + std::to_string(place.line) +
             ",\"column\":" + std::to_string(place.column) + "}";
    });
    const std::int64_t more =
        finding.places.empty()
            ? 0
            : finding.count - static_cast<std::int64_t>(finding.places.size());
    return "{\"cause\":\"" + finding.cause +
           "\",\"problem\":" + (finding.problem ? "true" : "false") +
           ",\"what\":" + JsonQuoted(Utf8Shown(finding.what)) +
           ",\"count\":" + std::to_string(finding.count) +
           ",\"places\":" + places + ",\"more\":" + std::to_string(more) + "}";
  });
  const bool scanned = report.source && report.source->records > 0;
  return "{\"version\":" + std::to_string(kShapeVersion) +
         ",\"status\":" + std::to_string(report.HasProblem() ? 1 : 0) +
         ",\"settings\":" + Settings(report.settings, decoder) +
         ",\"definitions\":" + Definitions(report.settings, decoder) +
         ",\"source\":" + (scanned ? Source(report, decoder) : "null") +
         ",\"findings\":" + findings +
         ",\"counts\":{\"problems\":" + std::to_string(problems) +
         ",\"notes\":" + std::to_string(notes) + "}}\n";
}

}  // namespace tagstamp
