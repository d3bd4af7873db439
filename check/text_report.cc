// The text form: for a terminal of 80 columns. The verdict on each settings
// line, then the layout drawn over the source's columns in bands, with the
// fields above and how many records use each column below, the fields one
// by one, and what is wrong, grouped by cause. Control bytes are shown, not
// obeyed.
#include <algorithm>
#include <vector>

#include "check/cells.h"
#include "check/render.h"
#include "check/verdicts.h"
#include "companion/program.h"
#include "companion/wording.h"
#include "textfile/line_scan.h"

namespace tagstamp {
namespace {

constexpr std::int64_t kBandColumns = 60;
constexpr std::string_view kIndent = "  ";
constexpr std::string_view kEvery = "\xE2\x96\x88";  // █
constexpr std::string_view kSome = "\xE2\x96\x84";   // ▄
constexpr std::string_view kNone = "\xE2\x96\x81";   // ▁

bool IsLineEnds(const Finding& finding) {
  return finding.cause == "lf-line-ends" || finding.cause == "mixed-line-ends";
}

std::string PlaceText(const Place& place) {
  std::string text = ShownText(place.file) + ":" + std::to_string(place.line);
  if (place.column > 0) {
    text += ":" + std::to_string(place.column);
  }
  return text;
}

// The fields' table, each cell padded to the width of its column.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const std::vector<std::string>& row : rows) {
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (std::size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], CharactersIn(row[i]));
    }
  }
  std::string table;
  for (const std::vector<std::string>& row : rows) {
    std::string line(kIndent);
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      line += std::string(widths[i] - CharactersIn(row[i]) + 2, ' ');
    }
    while (line.ends_with(' ')) {
      line.pop_back();
    }
    table += line + "\n";
  }
  return table;
}

void PutVerdicts(const SettingsReport& settings, std::string* out) {
  const std::string name = ShownText(settings.name);
  for (const SettingsLineReport& line : settings.lines) {
    const std::string at = name + ":" + std::to_string(line.number) + ": ";
    std::string verdict = VerdictText(line);
    if (line.verdict == LineVerdict::kDefinition) {
      const FieldDefinition& field =
          settings.table.entries[static_cast<std::size_t>(line.definition - 1)];
      verdict += ": label \"" + ShownText(field.label) + "\", start " +
                 std::to_string(field.start) + ", length " +
                 std::to_string(field.length) + ", " +
                 (field.newLine ? "new line" : "same line");
    }
    *out += at + verdict + "\n";
    for (const std::string& warning : line.warnings) {
      *out += at + "warning: " + ShownText(warning) + "\n";
    }
  }
  *out += name + ": " +
          Counted(settings.table.count, "definition", "definitions") +
          " kept, " + Counted(settings.ignored, "line", "lines") + " ignored\n";
  std::int64_t gaps = 0;
  if (const std::string unused = UnusedColumns(settings.table, &gaps);
      !unused.empty()) {
    *out += name + ": " + (gaps == 1 ? "column " : "columns ") + unused +
            (gaps == 1 ? " is" : " are") + " not used\n";
  }
}

// One band of the layout: the columns [from, to) (0-based).
void PutBand(const Report& report, const std::vector<std::string>& cells,
             std::int64_t from, std::int64_t to, std::string* out) {
  const SourceReport& source = *report.source;
  const FieldTable& table = report.settings.table;
  std::string tens(kIndent);
  std::string units(kIndent);
  for (std::int64_t column = from + 1; column <= to; ++column) {
    tens += column % 10 == 0 ? static_cast<char>('0' + column / 10 % 10) : ' ';
    units += static_cast<char>('0' + column % 10);
  }
  while (tens.ends_with(' ')) {
    tens.pop_back();
  }
  *out += tens + "\n" + units + "\n";
  // The fields, each as [label] over its columns, on as many rows as it
  // takes for none to cover another.
  std::vector<std::size_t> order;
  for (std::size_t j = 0; j < static_cast<std::size_t>(table.count); ++j) {
    order.push_back(j);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) {
                     return table.entries[a].start < table.entries[b].start;
                   });
  std::vector<std::vector<std::string>> rows;
  for (const std::size_t j : order) {
    const FieldDefinition& field = table.entries[j];
    const auto first = static_cast<std::uint64_t>(field.start - 1);
    const std::uint64_t last = LastColumnOf(field);  // 1-based, inclusive
    const auto bandFrom = static_cast<std::uint64_t>(from);
    const auto bandTo = static_cast<std::uint64_t>(to);
    if (first >= bandTo || last <= bandFrom) {
      continue;
    }
    const std::uint64_t lo = std::max(first, bandFrom);
    const std::uint64_t hi = std::min(last, bandTo);
    const auto width = static_cast<std::size_t>(hi - lo);
    // The field's drawing over its columns in this band: a bracket where
    // it begins and ends, its label in its first part.
    std::vector<std::string> drawing(width, " ");
    if (first >= bandFrom) {
      drawing.front() = "[";
    }
    if (last <= bandTo) {
      drawing.back() = width == 1 && first >= bandFrom ? "|" : "]";
    }
    const std::size_t inside = width > 2 ? width - 2 : 0;
    const std::string label =
        first >= bandFrom ? FitTo(ShownText(field.label), inside) : "";
    std::size_t at = 1;
    for (std::size_t i = 0; i < label.size();) {
      std::size_t next = i + 1;
      while (next < label.size() &&
             (static_cast<unsigned char>(label[next]) & 0xC0) == 0x80) {
        ++next;
      }
      drawing[at++] = label.substr(i, next - i);
      i = next;
    }
    std::vector<std::string>* row = nullptr;
    for (std::vector<std::string>& candidate : rows) {
      bool free = true;
      for (std::uint64_t c = lo; c < hi && free; ++c) {
        free = candidate[static_cast<std::size_t>(c - bandFrom)] == " ";
      }
      if (free) {
        row = &candidate;
        break;
      }
    }
    if (row == nullptr) {
      rows.emplace_back(static_cast<std::size_t>(to - from), " ");
      row = &rows.back();
    }
    for (std::size_t i = 0; i < width; ++i) {
      (*row)[static_cast<std::size_t>(lo - bandFrom) + i] = drawing[i];
    }
  }
  for (const std::vector<std::string>& row : rows) {
    std::string line(kIndent);
    for (const std::string& cell : row) {
      line += cell;
    }
    while (line.ends_with(' ')) {
      line.pop_back();
    }
    *out += line + "\n";
  }
  std::string strip(kIndent);
  for (std::int64_t column = from; column < to; ++column) {
    const std::int64_t count =
        column < source.columns
            ? source.occupancy[static_cast<std::size_t>(column)]
            : 0;
    strip += count == 0 ? kNone : count == source.records ? kEvery : kSome;
  }
  *out += strip + "\n";
  std::string first(kIndent);
  for (std::int64_t column = from;
       column < to && column < static_cast<std::int64_t>(cells.size());
       ++column) {
    first += cells[static_cast<std::size_t>(column)];
  }
  *out += first + "\n";
}

void PutLayout(const Report& report, Decoder* decoder, std::string* out) {
  const SourceReport& source = *report.source;
  const FieldTable& table = report.settings.table;
  const std::string name = ShownText(source.name);
  *out += "\nLayout of " + name + ": " +
          Counted(source.records, "record", "records") + " of " +
          (source.shortest == source.longest
               ? std::to_string(source.longest)
               : std::to_string(source.shortest) + " to " +
                     std::to_string(source.longest)) +
          " columns\n";
  std::uint64_t end = 0;
  for (std::int64_t j = 0; j < table.count; ++j) {
    end =
        std::max(end, LastColumnOf(table.entries[static_cast<std::size_t>(j)]));
  }
  const std::int64_t width =
      std::min(source.columns,
               std::max(source.longest,
                        static_cast<std::int64_t>(std::min<std::uint64_t>(
                            end, static_cast<std::uint64_t>(source.columns)))));
  const std::vector<std::string> cells = CellsOf(source.first.bytes, decoder);
  for (std::int64_t from = 0; from < width; from += kBandColumns) {
    PutBand(report, cells, from, std::min(width, from + kBandColumns), out);
  }
  *out += std::string(kIndent) + std::string(kEvery) + " every record, " +
          std::string(kSome) + " some, " + std::string(kNone) +
          " none; under them the first record (line " +
          std::to_string(source.first.line) + ")\n";
  if (source.longerThanCounted > 0) {
    *out += std::string(kIndent) +
            Counted(source.longerThanCounted, "record", "records") +
            " longer than the " + std::to_string(source.columns) +
            " columns counted\n";
  }
  if (table.count == 0) {
    *out += "\nFields: none\n";
    return;
  }
  *out += "\nFields:\n";
  std::vector<std::vector<std::string>> rows = {{"field", "columns", "records",
                                                 "blank", "made of",
                                                 "shortest .. longest"}};
  for (std::int64_t j = 0; j < table.count; ++j) {
    const FieldDefinition& field = table.entries[static_cast<std::size_t>(j)];
    const FieldReport& stats = source.fields[static_cast<std::size_t>(j)];
    std::string kinds;
    const std::pair<std::int64_t, const char*> kKinds[] = {
        {stats.kinds.digits, "digits"},
        {stats.kinds.letters, "letters"},
        {stats.kinds.mixed, "mixed"},
        {stats.kinds.other, "other"}};
    const std::int64_t valued = stats.reach - stats.blank;
    for (const auto& [count, kind] : kKinds) {
      if (count > 0) {
        kinds += (kinds.empty() ? "" : ", ") + std::string(kind) +
                 (count == valued ? "" : " " + std::to_string(count));
      }
    }
    rows.push_back(
        {FitTo(ShownText(field.label), 12),
         std::to_string(field.start) + "-" +
             std::to_string(LastColumnOf(field)),
         std::to_string(stats.reach) + " of " + std::to_string(source.records),
         std::to_string(stats.blank), kinds,
         stats.shortest ? FitTo(ShownText(*stats.shortest), 16) + " .. " +
                              FitTo(ShownText(*stats.longest), 16)
                        : ""});
  }
  *out += Table(rows);
}

void PutFindings(const Report& report, std::string* out) {
  for (const bool problems : {true, false}) {
    std::string list;
    for (const Finding& finding : report.findings) {
      if (finding.problem != problems || IsLineEnds(finding)) {
        continue;
      }
      list += std::string(kIndent) + ShownText(finding.what) + "\n";
      for (const Place& place : finding.places) {
        list += std::string(kIndent) + std::string(kIndent) + PlaceText(place) +
                "\n";
      }
      if (!finding.places.empty() &&
          finding.count > static_cast<std::int64_t>(finding.places.size())) {
        list += std::string(kIndent) + std::string(kIndent) + "and " +
                std::to_string(finding.count - static_cast<std::int64_t>(
                                                   finding.places.size())) +
                " more\n";
      }
    }
    if (problems) {
      *out +=
          "\nProblems:" + std::string(list.empty() ? " none\n" : "\n") + list;
    } else if (!list.empty()) {
      *out += "\nNotes:\n" + list;
    }
  }
}

}  // namespace

std::string TextReport(const Report& report, Decoder* decoder) {
  std::string out;
  // What would make tagstamp read a file otherwise than its user reads it
  // comes first.
  for (const Finding& finding : report.findings) {
    if (IsLineEnds(finding)) {
      out += ShownText(finding.what) + "\n";
    }
  }
  PutVerdicts(report.settings, &out);
  if (report.source && report.source->records > 0) {
    PutLayout(report, decoder, &out);
    PutFindings(report, &out);
  }
  return out;
}

}  // namespace tagstamp
