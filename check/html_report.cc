// The HTML form: one page that opens in any browser with no network and no
// script: its style inline, its long parts in <details>. The fields stand as
// coloured bands over the ruler (their settings line in a hover title), the
// strip under them tells how many records use each column (a column that a
// few use is drawn apart from one that none uses), overlaps are red and
// columns used but claimed by no field hatched; then the fields one by one,
// the problems, the notes, the verdict of every settings line, and sample
// records with the converter's output under each, as it writes it. Every
// piece of data from the files is isolated from the page's own text
// (<bdi>), and shown as the text form shows it, so no control in it can
// reorder what the page says. The same report gives the same bytes.
#include <algorithm>
#include <optional>
#include <vector>

#include "check/cells.h"
#include "check/render.h"
#include "check/wording.h"

namespace tagstamp {
namespace {

// Text for an element or an attribute, with &, <, >, and quotes as
// entities; it is already shown (valid UTF-8, controls written out).
std::string Escaped(std::string_view text) {
  // Works byte by byte on UTF-8: the five characters replaced are ASCII, and no byte of a
  // multi-byte sequence has an ASCII value, so no character is split.
  std::string escaped;
  for (const char byte : text) {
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

// A piece of data, isolated from what stands around it.
std::string Data(std::string_view shown) {
  // Gives markup, so it belongs in the content of an element. Inside an attribute, such as title
  // or data-label, the callers use Escaped alone, because a tag there would be shown as text.
  return "<bdi>" + Escaped(shown) + "</bdi>";
}

std::string Html(const Words& words) {
  std::string html;
  // The pieces flagged as data are isolated and the page's own wording is only escaped. The result
  // is finished markup: escaping it again would show the tags to the reader.
  for (const Words::Piece& piece : words.pieces) {
    html += piece.data ? Data(piece.text) : Escaped(piece.text);
  }
  return html;
}

// The class names are the ones the Put functions write, so a rename has to be made in both places.
// Bands and strip cells carry a background of their own in their style attribute, which beats a
// plain rule; that is why .overlap and .few need !important. The hatching of .unclaimed has none,
// and so relies on the cell leaving its inline background empty.
constexpr std::string_view kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#222}"
    "h1{font-size:1.3em}h2{font-size:1.1em;margin-top:1.5em}"
    ".grid{display:grid;font-family:monospace;font-size:14px;"
    "grid-auto-rows:1.3em;overflow-x:auto;padding-bottom:.5em}"
    ".grid>div{white-space:pre;overflow:hidden}"
    ".ruler{color:#888}"
    ".field{border-radius:3px;padding:0 2px;color:#000;"
    "border:1px solid #555;font-size:12px;line-height:1.2em;"
    "unicode-bidi:isolate}"
    ".overlap{background:#f44!important;color:#fff}"
    ".occ{border-right:1px solid #fff;align-self:end}"
    ".few{background:#e08000!important;min-height:3px}"
    ".unclaimed{background:repeating-linear-gradient(45deg,#c00 0,#c00 2px,"
    "#fff 2px,#fff 5px)}"
    ".sample{color:#333}"
    "table{border-collapse:collapse}td,th{padding:2px 8px;text-align:left;"
    "border-bottom:1px solid #ddd;font-size:14px;vertical-align:top}"
    ".problem{color:#b00}.note{color:#555}"
    "pre{background:#f6f6f6;padding:.5em;margin:.3em 0 1em 0}";

// A colour of its own for each field, the same from run to run.
std::string Colour(std::size_t j) {
  // Ten colours taken in turn by the field's index, so index 10 gets the colour of index 0 again.
  static const char* const kColours[] = {
      "#8dd3c7", "#ffffb3", "#bebada", "#80b1d3", "#fdb462",
      "#b3de69", "#fccde5", "#d9d9d9", "#bc80bd", "#ccebc5"};
  return kColours[j % std::size(kColours)];
}

// Columns and rows count from 1, as CSS grid lines do, so a column of the record is the grid
// column of the same number. Position(5, 8, 1) gives "grid-column:5/span 8;grid-row:1", a band
// over columns 5 to 12 in the first row.
std::string Position(std::int64_t column, std::int64_t span, std::int64_t row) {
  return "grid-column:" + std::to_string(column) + "/span " +
         std::to_string(span) + ";grid-row:" + std::to_string(row);
}

// Escapes a cell that is just one of these three characters and passes on the rest as it is.
// Quotes can stay, since both callers put the cell into an element's content and not into an
// attribute.
std::string Cell(const std::string& cell) {
  return cell == "&"   ? "&amp;"
         : cell == "<" ? "&lt;"
         : cell == ">" ? "&gt;"
                       : cell;
}

// Reads report.source without a test, so the caller must have made sure there is one. The grid is
// filled from top to bottom: the bands, two ruler rows, the strip of use and, if samples are
// wanted, the first record. With bands in 2 rows, the rulers take rows 3 and 4, the strip row 5
// and the record row 6.
void PutLayout(const Report& report, Decoder* decoder, std::string* out) {
  const SourceReport& source = *report.source;
  const LayoutView& view = report.view;
  const FieldTable& table = report.settings.table;
  // The number of grid columns, worked out from the layout and the longest record; whatever is
  // drawn below has to stay within it.
  const std::int64_t width = view.Width(source.longest);
  *out += "<h2>Layout over " + Counted(source.records, "record", "records") +
          " of " + Data(ShownName(source.name)) + "</h2>\n";
  *out += "<div class=\"grid\" style=\"grid-template-columns:repeat(" +
          std::to_string(width) + ",1ch)\">\n";
  for (const FieldSpan& span : view.spans) {
    const FieldDefinition& field = table.entries[span.field];
    const std::int64_t line = report.settings.definitionLines[span.field];
    std::string settingsLine;
    // Looks up the text of the line that defined the field by its number, for the hover title; if
    // no line has that number the text stays empty.
    for (const SettingsLineReport& l : report.settings.lines) {
      if (l.number == line) {
        settingsLine = l.text;
      }
    }
    // Cuts the band at the grid's edge: with a width of 80, a field over 75 to 90 is drawn 6
    // columns wide, while its text still gives the declared start and length.
    const std::int64_t shownLast = std::min(span.last, width);
    // A field wholly beyond the edge gets no band; its span would come out as zero or less, which
    // CSS does not accept.
    if (span.first > width) {
      continue;
    }
    // Used twice below: escaped alone in the data-label attribute, and isolated as the visible
    // text of the band.
    const std::string label = ShownBytes(field.label, decoder);
    *out += "<div class=\"field" +
            std::string(span.overlaps ? " overlap" : "") + "\" data-label=\"" +
            Escaped(label) + "\" data-start=\"" + std::to_string(field.start) +
            "\" data-length=\"" + std::to_string(field.length) + "\" style=\"" +
            Position(span.first, shownLast - span.first + 1,
                     static_cast<std::int64_t>(span.row) + 1) +
            ";background:" + Colour(span.field) + "\" title=\"" +
            Escaped(ShownName(report.settings.name)) + ":" +
            std::to_string(line) + ": " +
            Escaped(ShownBytes(settingsLine, decoder)) + "\">" + Data(label) +
            " " + std::to_string(field.start) + "+" +
            std::to_string(field.length) + "</div>\n";
  }
  // The spans' rows count from 0 and are drawn one further down, so view.rows + 1 is the first row
  // free below them.
  std::int64_t row = static_cast<std::int64_t>(view.rows) + 1;
  for (const bool tens : {true, false}) {
    for (std::int64_t column = 1; column <= width; ++column) {
      // The upper row has a digit at each tenth column, the lower one at all columns: column 40
      // shows 4 over 0. Hundreds are dropped, so column 120 shows 2 over 0.
      const char digit =
          tens ? (column % 10 == 0 ? static_cast<char>('0' + column / 10 % 10)
                                   : ' ')
               : static_cast<char>('0' + column % 10);
      // Blanks need no element, because each digit names its own grid column and doesn't depend on
      // the ones before it.
      if (digit != ' ') {
        *out += "<div class=\"ruler\" style=\"" + Position(column, 1, row) +
                "\">" + digit + "</div>";
      }
    }
    *out += "\n";
    ++row;
  }
  // How many records hold a byte that is not a blank in each column: a
  // column that no field takes but that records use is hatched, and one
  // that a few use stands out from one that none uses.
  for (std::int64_t column = 1; column <= width; ++column) {
    // The counts are indexed from 0 and the columns from 1; source.columns must have an entry for
    // each column up to the width.
    const std::int64_t count =
        source.columns[static_cast<std::size_t>(column - 1)].Filled();
    // A whole percentage, rounded down, with a guard against dividing by zero records. One record
    // of 300 gives 0, and the strip would show nothing there but for the minimum height that .few
    // sets.
    const int height = source.records == 0
                           ? 0
                           : static_cast<int>(100 * count / source.records);
    // Needs both: a column that no field takes but that is blank throughout loses no data, so it
    // is not marked.
    const bool unclaimed = !view.Taken(column) && count > 0;
    const bool few =
        count > 0 && static_cast<double>(count) <=
                         kFewShare * static_cast<double>(source.records);
    *out += "<div class=\"occ" + std::string(unclaimed ? " unclaimed" : "") +
            std::string(few ? " few" : "") + "\" data-column=\"" +
            std::to_string(column) + "\" title=\"column " +
            std::to_string(column) + ": " + std::to_string(count) + " of " +
            std::to_string(source.records) + "\" style=\"" +
            Position(column, 1, row) + ";height:" + std::to_string(height) +
            "%;background:" + (unclaimed || count == 0 ? "" : "#444") +
            "\"></div>";
  }
  *out += "\n";
  ++row;
  if (report.samples) {
    // One cell for a byte, so the n-th cell lies under column n of the ruler even where a byte is
    // shown in another form. The loop stops at the shorter of the record and the grid.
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

void PutFields(const Report& report, Decoder* decoder, std::string* out) {
  const FieldTable& table = report.settings.table;
  if (table.count == 0) {
    return;
  }
  *out += "<h2>Fields</h2>\n<table class=\"fields\">\n<tr>";
  // The headings come from a shared list, while the cells below are written out by hand: label,
  // columns, reach, blank, what it is made of, smallest to largest, length. A change to the list
  // or its order has to be made in the row too.
  for (const std::string_view head : kFieldHeads) {
    *out += "<th>" + Escaped(head) + "</th>";
  }
  *out += "</tr>\n";
  for (std::size_t j = 0; j < static_cast<std::size_t>(table.count); ++j) {
    const FieldRow row = FieldRowOf(j, report, decoder);
    *out += "<tr><td>" + Data(row.label) + "</td><td>" + row.columns +
            "</td><td>" + row.reach + "</td><td>" + row.blank + "</td><td>" +
            Escaped(row.madeOf) + "</td><td>" +
            (row.smallest.empty()
                 ? std::string()
                 : Data(row.smallest) + " .. " + Data(row.largest)) +
            "</td><td>" + row.length + "</td></tr>\n";
  }
  *out += "</table>\n";
  // The rows are gathered before anything is written, so that the heading and the table appear
  // only if at least one field has a type to show.
  std::string types;
  for (std::size_t j = 0; j < static_cast<std::size_t>(table.count); ++j) {
    if (const std::optional<TypeRow> row = TypeRowOf(j, report, decoder)) {
      types += "<tr><td>" + Data(row->label) + "</td><td>" +
               Escaped(row->type) + "</td><td>" + Escaped(row->counts) +
               "</td></tr>\n";
    }
  }
  if (!types.empty()) {
    *out +=
        "<h2>Types</h2>\n<table class=\"fields\">\n<tr><th>field</th>"
        "<th>type</th><th>values</th></tr>\n" +
        types + "</table>\n";
  }
}

void PutFindings(const Report& report, Decoder* decoder, std::string* out) {
  // Two passes over the same findings, first the problems and then the notes; within each the
  // order of the report is kept.
  for (const bool problems : {true, false}) {
    *out += problems ? "<h2>Problems</h2>\n" : "<h2>Notes</h2>\n";
    bool any = false;
    for (const Finding& finding : report.findings) {
      if (finding.problem != problems) {
        continue;
      }
      any = true;
      *out += "<details><summary class=\"" +
              std::string(problems ? "problem" : "note") + "\">" +
              Html(WhatOf(finding, report, decoder)) + "</summary>\n";
      // Limits the list so that one finding with many places doesn't swamp the page.
      const std::size_t shown = std::min(kPlacesShown, finding.places.size());
      if (shown > 0) {
        *out += "<ul>\n";
        for (std::size_t p = 0; p < shown; ++p) {
          // A column of 0 means that the place is a whole line, and an empty value that there is
          // nothing to quote; both parts are then left out.
          const Place& place = finding.places[p];
          *out += "<li>" + Data(ShownName(place.file)) + ":" +
                  std::to_string(place.line) +
                  (place.column > 0 ? ":" + std::to_string(place.column) : "") +
                  (place.value.empty()
                       ? std::string()
                       : ": " + Data("\"" + ShownBytes(place.value, decoder) +
                                     "\"")) +
                  "</li>\n";
        }
        // Compares with the finding's own count and not with the length of its list, which may
        // hold fewer places. With a count of 120 and 5 places listed, the page says "and 115
        // more".
        if (finding.count > static_cast<std::int64_t>(shown)) {
          *out +=
              "<li>and " +
              std::to_string(finding.count - static_cast<std::int64_t>(shown)) +
              " more</li>\n";
        }
        *out += "</ul>\n";
      }
      *out += "</details>\n";
    }
    // Writes "None." under a heading without findings, so that the reader can tell an empty
    // section from one left out.
    if (!any) {
      *out += "<p>None.</p>\n";
    }
  }
}

// Uses the settings part of the report and does not read the source itself, so it can also run
// when no source was given.
void PutVerdicts(const Report& report, Decoder* decoder, std::string* out) {
  const SettingsReport& settings = report.settings;
  *out += "<details open><summary>Settings: " + Data(ShownName(settings.name)) +
          ", " + KeptText(settings) +
          "</summary>\n<table>\n<tr><th>line</th><th>text</th>"
          "<th>verdict</th></tr>\n";
  for (const SettingsLineReport& line : settings.lines) {
    // From here on the string holds markup: the pieces added below are already escaped by Html,
    // and the row takes it in without escaping it again.
    std::string verdict = Escaped(VerdictText(line));
    // For a line that defines a field, adds the words for that definition; line.definition counts
    // from 1 and the table's entries from 0.
    if (line.verdict == LineVerdict::kDefinition) {
      verdict += Html(DefinitionText(
          settings.table.entries[static_cast<std::size_t>(line.definition - 1)],
          decoder));
    }
    // Warnings are added whatever the verdict is, so a line that defines nothing can carry them
    // too.
    for (const Words& warning : WarningsOf(line, settings, report, decoder)) {
      verdict += "; warning: " + Html(warning);
    }
    *out += "<tr><td>" + std::to_string(line.number) + "</td><td><code>" +
            Data(ShownBytes(line.text, decoder)) + "</code></td><td>" +
            verdict + "</td></tr>\n";
  }
  *out += "</table>\n</details>\n";
}

// Bytes as the page shows a record or a line of the converter's output:
// decoded and shown, each line on its own.
std::string ShownLines(std::string_view bytes, Decoder* decoder) {
  std::string shown;
  // Splits at CR LF before the bytes are decoded, so that line ends are not shown as control
  // characters. "A", CR LF, "B", CR LF gives two lines and no empty third; a last piece without a
  // line end is taken whole, since substr accepts npos as a length.
  while (!bytes.empty()) {
    const std::size_t end = bytes.find("\r\n");
    shown += Data(ShownBytes(bytes.substr(0, end), decoder)) + "\n";
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 2);
  }
  return shown;
}

// Like PutLayout it needs a source with records; the caller also checks that samples are wanted.
void PutSamples(const Report& report, Decoder* decoder, std::string* out) {
  const SourceReport& source = *report.source;
  *out += "<h2>Sample records</h2>\n";
  // Holds pointers into the report, so nothing is copied. One record can fill several of the
  // roles, and is then drawn once for each.
  const std::pair<const char*, const Sample*> kSamples[] = {
      {"first", &source.first},
      {"last", &source.last},
      {"widest", &source.widest},
      {"narrowest", &source.narrowest}};
  for (const auto& [which, sample] : kSamples) {
    std::string drawn;
    // Cells here are joined into one line of a <pre>, which keeps blanks as they are, so the
    // columns stay countable.
    for (const std::string& cell : CellsOf(sample->bytes, decoder)) {
      drawn += Cell(cell);
    }
    *out += "<p>The " + std::string(which) + " record, line " +
            std::to_string(sample->line) + " (" +
            Counted(sample->length, "column", "columns") +
            "), drawn a cell a byte:</p>\n<pre>" + drawn +
            "</pre>\n<p>The converter writes:</p>\n<pre>" +
            ShownLines(ConvertedRecord(sample->bytes, report.settings.table),
                       decoder) +
            "</pre>\n";
  }
}

std::string Verdict(const Report& report) {
  // The order of these tests matters. A file that was not read comes first, because nothing after
  // it would mean much; then a missing source, which must be ruled out before its records are
  // looked at; then a source without records. Only after these does the number of problems speak
  // for the data itself.
  if (report.Status() == 2) {
    return "A file given was not read, so nothing is said of its data.";
  }
  if (!report.source) {
    return report.Problems() > 0
               ? "tagstamp would leave out what the settings file means: see "
                 "the problems below."
               : "tagstamp takes the settings file as it stands; no source "
                 "was read.";
  }
  if (report.source->records == 0) {
    return "The source holds no record, so nothing is said of the layout.";
  }
  return report.Problems() > 0
             ? "The converter would drop, split or misplace data: see the "
               "problems below."
             : "Nothing makes the converter drop, split or misplace data.";
}

}  // namespace

std::string HtmlReport(const Report& report, Decoder* decoder) {
  // In the <title> the name is only escaped, because that element holds plain text and would show
  // a <bdi> tag as it stands; in the heading the same name is isolated.
  const std::string settingsName = ShownName(report.settings.name);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>tagstamp-check: " +
      Escaped(settingsName) + "</title>\n<style>" + std::string(kStyle) +
      "</style>\n</head>\n<body>\n<h1>tagstamp-check: " + Data(settingsName) +
      (report.source ? " over " + Data(ShownName(report.source->name)) : "") +
      "</h1>\n<p>" + Escaped(Verdict(report)) + " " +
      Escaped(VerdictLine(report)) + ".</p>\n";
  // Tells the reader which file was really read when its name is not the one typed; the source
  // gets the same line below.
  if (report.settings.typed != report.settings.name) {
    out += "<p>" + Html(ReadAs(report.settings.typed, report.settings.name)) +
           "</p>\n";
  }
  if (report.source && report.source->typed != report.source->name) {
    out += "<p>" + Html(ReadAs(report.source->typed, report.source->name)) +
           "</p>\n";
  }
  // Guards the parts that read through report.source or need records to describe. The findings and
  // the settings verdicts are written in any case, so a page without a source still explains the
  // settings file.
  const bool scanned = report.source && report.source->records > 0;
  if (scanned) {
    PutLayout(report, decoder, &out);
    PutFields(report, decoder, &out);
  }
  PutFindings(report, decoder, &out);
  PutVerdicts(report, decoder, &out);
  if (scanned && report.samples) {
    PutSamples(report, decoder, &out);
  }
  return out + "</body>\n</html>\n";
}

}  // namespace tagstamp
