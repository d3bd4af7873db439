// The HTML form: one page that opens in any browser with no network and no
// script: its style inline, its long parts in <details>. The fields stand as
// coloured bands over the ruler (their settings line in a hover title),
// the occupancy strip under them, overlaps in red, columns used but claimed
// by no field hatched; then the verdict of every settings line, what is
// wrong grouped by cause, and sample records with the converter's output
// under each. The same report gives the same bytes.
#include <algorithm>
#include <vector>

#include "check/cells.h"
#include "check/render.h"
#include "check/scan.h"
#include "check/verdicts.h"
#include "companion/decode.h"

namespace tagstamp {
namespace {

// Text for an element or an attribute: UTF-8, with &, <, >, and quotes as
// entities, and control bytes as their pictures.
std::string Escaped(std::string_view text) {
  std::string escaped;
  for (const char byte : Pictured(Utf8Shown(text))) {
    switch (byte) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += byte;
        break;
    }
  }
  return escaped;
}

std::string Cell(const std::string& cell) {
  return cell == "&"   ? "&amp;"
         : cell == "<" ? "&lt;"
         : cell == ">" ? "&gt;"
                       : cell;
}

constexpr std::string_view kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#222}"
    "h1{font-size:1.3em}h2{font-size:1.1em;margin-top:1.5em}"
    ".grid{display:grid;font-family:monospace;font-size:14px;"
    "grid-auto-rows:1.3em;overflow-x:auto;padding-bottom:.5em}"
    ".grid>div{white-space:pre;overflow:hidden}"
    ".ruler{color:#888}"
    ".field{border-radius:3px;padding:0 2px;color:#000;"
    "border:1px solid #555;font-size:12px;line-height:1.2em}"
    ".overlap{background:#f44!important;color:#fff}"
    ".occ{border-right:1px solid #fff}"
    ".unclaimed{background:repeating-linear-gradient(45deg,#c00 0,#c00 2px,"
    "#fff 2px,#fff 5px)}"
    ".sample{color:#333}"
    "table{border-collapse:collapse}td,th{padding:2px 8px;text-align:left;"
    "border-bottom:1px solid #ddd;font-size:14px}"
    ".problem{color:#b00}.note{color:#555}"
    "pre{background:#f6f6f6;padding:.5em;margin:.3em 0 1em 0}";

// A colour of its own for each field, the same from run to run.
std::string Colour(std::size_t j) {
  static const char* const kColours[] = {
      "#8dd3c7", "#ffffb3", "#bebada", "#80b1d3", "#fdb462",
      "#b3de69", "#fccde5", "#d9d9d9", "#bc80bd", "#ccebc5"};
  return kColours[j % std::size(kColours)];
}

std::string Position(std::int64_t column, std::int64_t span, std::int64_t row) {
  return "grid-column:" + std::to_string(column) + "/span " +
         std::to_string(span) + ";grid-row:" + std::to_string(row);
}

void PutLayout(const Report& report, Decoder* decoder, std::string* out) {
  const SourceReport& source = *report.source;
  const FieldTable& table = report.settings.table;
  const std::int64_t width = std::min(
      source.columns,
      std::max(
          source.longest,
          static_cast<std::int64_t>(std::min<std::uint64_t>(
              LayoutEnd(table), static_cast<std::uint64_t>(source.columns)))));
  *out += "<h2>Layout over " + std::to_string(source.records) +
          (source.records == 1 ? " record" : " records") + " of " +
          Escaped(source.name) + "</h2>\n";
  *out += "<div class=\"grid\" style=\"grid-template-columns:repeat(" +
          std::to_string(width) + ",1ch)\">\n";
  std::int64_t row = 1;
  // The fields, each on the first row where it covers no other; one that
  // overlaps an earlier field is red.
  std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> rows;
  for (std::size_t j = 0; j < static_cast<std::size_t>(table.count); ++j) {
    const FieldDefinition& field = table.entries[j];
    const auto first = static_cast<std::uint64_t>(field.start);
    const std::uint64_t last = LastColumnOf(field);
    bool overlaps = false;
    for (std::size_t k = 0; k < j; ++k) {
      const FieldDefinition& earlier = table.entries[k];
      overlaps =
          overlaps || (first <= LastColumnOf(earlier) &&
                       static_cast<std::uint64_t>(earlier.start) <= last);
    }
    std::size_t at = 0;
    for (; at < rows.size(); ++at) {
      const bool free =
          std::none_of(rows[at].begin(), rows[at].end(), [&](const auto& span) {
            return first <= span.second && span.first <= last;
          });
      if (free) {
        break;
      }
    }
    if (at == rows.size()) {
      rows.emplace_back();
    }
    rows[at].emplace_back(first, last);
    if (first > static_cast<std::uint64_t>(width)) {
      continue;
    }
    const std::int64_t span = static_cast<std::int64_t>(
        std::min(last, static_cast<std::uint64_t>(width)) - first + 1);
    const std::int64_t line = report.settings.definitionLines[j];
    const std::string settingsLine = [&] {
      for (const SettingsLineReport& l : report.settings.lines) {
        if (l.number == line) {
          return l.text;
        }
      }
      return std::string();
    }();
    *out += "<div class=\"field" + std::string(overlaps ? " overlap" : "") +
            "\" data-label=\"" + Escaped(field.label) + "\" data-start=\"" +
            std::to_string(field.start) + "\" data-length=\"" +
            std::to_string(field.length) + "\" style=\"" +
            Position(field.start, span, static_cast<std::int64_t>(at) + 1) +
            ";background:" + Colour(j) + "\" title=\"" +
            Escaped(report.settings.name) + ":" + std::to_string(line) + ": " +
            Escaped(settingsLine) + "\">" + Escaped(field.label) + " " +
            std::to_string(field.start) + "+" + std::to_string(field.length) +
            "</div>\n";
  }
  row += static_cast<std::int64_t>(rows.size());
  for (const bool tens : {true, false}) {
    for (std::int64_t column = 1; column <= width; ++column) {
      const char digit =
          tens ? (column % 10 == 0 ? static_cast<char>('0' + column / 10 % 10)
                                   : ' ')
               : static_cast<char>('0' + column % 10);
      if (digit != ' ') {
        *out += "<div class=\"ruler\" style=\"" + Position(column, 1, row) +
                "\">" + digit + "</div>";
      }
    }
    *out += "\n";
    ++row;
  }
  // How many records hold a byte that is not a blank in each column; a
  // column that no field takes but that records use is hatched.
  std::vector<bool> taken(static_cast<std::size_t>(width), false);
  for (std::size_t j = 0; j < static_cast<std::size_t>(table.count); ++j) {
    const FieldDefinition& field = table.entries[j];
    for (std::uint64_t column = static_cast<std::uint64_t>(field.start - 1);
         column <
         std::min(LastColumnOf(field), static_cast<std::uint64_t>(width));
         ++column) {
      taken[static_cast<std::size_t>(column)] = true;
    }
  }
  for (std::int64_t column = 1; column <= width; ++column) {
    const std::int64_t count =
        source.occupancy[static_cast<std::size_t>(column - 1)];
    const int height = source.records == 0
                           ? 0
                           : static_cast<int>(100 * count / source.records);
    const bool unclaimed =
        !taken[static_cast<std::size_t>(column - 1)] && count > 0;
    *out += "<div class=\"occ" + std::string(unclaimed ? " unclaimed" : "") +
            "\" data-column=\"" + std::to_string(column) +
            "\" title=\"column " + std::to_string(column) + ": " +
            std::to_string(count) + " of " + std::to_string(source.records) +
            "\" style=\"" + Position(column, 1, row) +
            ";height:" + std::to_string(height) +
            "%;background:" + (unclaimed ? "" : "#444") + "\"></div>";
  }
  *out += "\n";
  ++row;
  if (report.samples) {
    const std::vector<std::string> cells = CellsOf(source.first.bytes, decoder);
    for (std::int64_t column = 1;
         column <= std::min(width, static_cast<std::int64_t>(cells.size()));
         ++column) {
      *out += "<div class=\"sample\" style=\"" + Position(column, 1, row) +
              "\">" + Cell(cells[static_cast<std::size_t>(column - 1)]) +
              "</div>";
    }
    *out += "\n";
  }
  *out += "</div>\n";
}

void PutVerdicts(const SettingsReport& settings, std::string* out) {
  *out += "<details open><summary>Settings: " + Escaped(settings.name) + ", " +
          std::to_string(settings.table.count) + " definitions kept, " +
          std::to_string(settings.ignored) +
          " lines ignored</summary>\n<table>\n<tr><th>line</th><th>text</th>"
          "<th>verdict</th></tr>\n";
  for (const SettingsLineReport& line : settings.lines) {
    std::string verdict = VerdictText(line);
    for (const std::string& warning : line.warnings) {
      verdict += "; warning: " + warning;
    }
    *out += "<tr><td>" + std::to_string(line.number) + "</td><td><code>" +
            Escaped(line.text) + "</code></td><td>" + Escaped(verdict) +
            "</td></tr>\n";
  }
  *out += "</table>\n</details>\n";
}

void PutFindings(const Report& report, std::string* out) {
  *out += "<h2>What is wrong</h2>\n";
  if (report.findings.empty()) {
    *out += "<p>Nothing.</p>\n";
  }
  for (const Finding& finding : report.findings) {
    *out += "<details><summary class=\"" +
            std::string(finding.problem ? "problem" : "note") + "\">" +
            (finding.problem ? "Problem: " : "Note: ") + Escaped(finding.what) +
            "</summary>\n";
    if (finding.places.empty()) {
      *out += "</details>\n";
      continue;
    }
    *out += "<ul>\n";
    for (const Place& place : finding.places) {
      *out += "<li>" + Escaped(place.file) + ":" + std::to_string(place.line) +
              (place.column > 0 ? ":" + std::to_string(place.column) : "") +
              "</li>\n";
    }
    if (!finding.places.empty() &&
        finding.count > static_cast<std::int64_t>(finding.places.size())) {
      *out += "<li>and " +
              std::to_string(finding.count -
                             static_cast<std::int64_t>(finding.places.size())) +
              " more</li>\n";
    }
    *out += "</ul>\n</details>\n";
  }
}

void PutSamples(const Report& report, Decoder* decoder, std::string* out) {
  const SourceReport& source = *report.source;
  *out += "<h2>Sample records</h2>\n";
  const std::pair<const char*, const Sample*> kSamples[] = {
      {"first", &source.first},
      {"last", &source.last},
      {"widest", &source.widest},
      {"narrowest", &source.narrowest}};
  for (const auto& [which, sample] : kSamples) {
    std::string shown;
    for (const std::string& cell : CellsOf(sample->bytes, decoder)) {
      shown += Cell(cell);
    }
    // The converter's lines, each drawn as a record is.
    std::string converted;
    const std::string convertedBytes =
        ConvertedRecord(sample->bytes, report.settings.table);
    std::string_view lines = convertedBytes;
    while (!lines.empty()) {
      const std::size_t end = lines.find("\r\n");
      for (const std::string& cell : CellsOf(lines.substr(0, end), decoder)) {
        converted += Cell(cell);
      }
      converted += "\n";
      lines.remove_prefix(end == std::string_view::npos ? lines.size()
                                                        : end + 2);
    }
    *out += "<p>The " + std::string(which) + " record, line " +
            std::to_string(sample->line) + " (" +
            std::to_string(sample->length) + " columns):</p>\n<pre>";
    *out += shown;
    *out += "</pre>\n<p>The converter writes:</p>\n<pre>";
    *out += converted;
    *out += "</pre>\n";
  }
}

}  // namespace

std::string HtmlReport(const Report& report, Decoder* decoder) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>tagstamp-check: " +
      Escaped(report.settings.name) + "</title>\n<style>" +
      std::string(kStyle) + "</style>\n</head>\n<body>\n<h1>tagstamp-check: " +
      Escaped(report.settings.name) +
      (report.source ? " over " + Escaped(report.source->name) : "") +
      "</h1>\n<p>" +
      (report.HasProblem() ? "The converter would drop, split or misplace "
                             "data: see what is wrong below."
                           : "Nothing makes the converter drop, split or "
                             "misplace data.") +
      "</p>\n";
  if (report.source && report.source->records > 0) {
    PutLayout(report, decoder, &out);
  }
  PutVerdicts(report.settings, &out);
  PutFindings(report, &out);
  if (report.source && report.source->records > 0 && report.samples) {
    PutSamples(report, decoder, &out);
  }
  return out + "</body>\n</html>\n";
}

}  // namespace tagstamp
