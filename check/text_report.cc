// The text form, for a terminal of 80 columns: a file read under another
// name than the one typed, the verdict on each settings line, then the
// layout drawn over the source's columns in bands, with the fields above and
// how many records use each column below, the fields one by one, the
// problems (line ends first) and the notes, and last the verdict and the
// exit status it gives. Everything from the files is shown with ShownText,
// and decoded with the code page first; only the strip's cells picture it.
#include <algorithm>
#include <vector>

#include "check/cells.h"
#include "check/render.h"
#include "check/wording.h"

namespace tagstamp {
namespace {

// The whole line counts against this, indent included, both when a paragraph is wrapped and when a
// table is fitted.
constexpr std::size_t kWidth = 80;
// A multiple of ten, so that every band's ruler starts with the units digit 1; with the two blanks
// of the indent a full band takes 62 of the 80 columns.
constexpr std::int64_t kBandColumns = 60;
constexpr std::string_view kIndent = "  ";
// Each of the three marks is one character but three bytes, so the size of a strip in bytes says
// nothing about its width.
constexpr std::string_view kEvery = "\xE2\x96\x88";  // █
constexpr std::string_view kSome = "\xE2\x96\x84";   // ▄
constexpr std::string_view kFew = "\xE2\x96\x81";    // ▁

std::string PlaceText(const Place& place) {
  std::string text = ShownName(place.file);
  if (place.line == 0) {
    return text;
  }
  text += ":" + std::to_string(place.line);
  if (place.column > 0) {
    text += ":" + std::to_string(place.column);
  }
  return text;
}

// The byte offset of the `n`th character of UTF-8 text (its size when it
// has no more).
std::size_t OffsetOfCharacter(std::string_view text, std::size_t n) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Bytes of the form 10xxxxxx continue a character, and the && keeps them from using up n. For
    // a two-byte character followed by "a" and n = 1, the byte at 0 takes n to 0, the byte at 1 is
    // passed over and the result is 2.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && n-- == 0) {
      return at;
    }
  }
  return text.size();
}

// The words of `text`: parted at blanks, but not inside a quotation ('...'
// or "..." that begins after a blank), so that a command the text gives can
// be copied from one line.
std::vector<std::string_view> WordsOf(std::string_view text) {
  // The words are views into the text, which must outlive them. Two blanks in a row give an empty
  // word between them, which is how Wrapped keeps double blanks inside a line.
  std::vector<std::string_view> words;
  std::size_t start = 0;
  char quote = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char byte = text[at];
    if (quote != 0) {
      // A quote mark closes only before a blank, a comma, a closing parenthesis, a semicolon or
      // the end, so the apostrophe in 'don't stop' does not end the quotation. A quotation that
      // never closes makes the rest of the text one word, which Wrapped then cuts by width.
      const bool ends = at + 1 == text.size() || text[at + 1] == ' ' ||
                        text[at + 1] == ',' || text[at + 1] == ')' ||
                        text[at + 1] == ';';
      if (byte == quote && ends) {
        quote = 0;
      }
    } else if ((byte == '\'' || byte == '"') &&
               (at == 0 || text[at - 1] == ' ' || text[at - 1] == '(')) {
      quote = byte;
    } else if (byte == ' ') {
      words.push_back(text.substr(start, at - start));
      start = at + 1;
    }
  }
  // The last word has no blank after it, so it is added here; an empty text gives one empty word.
  words.push_back(text.substr(start));
  return words;
}

// `text` in lines of at most `width` characters, broken at blanks where it
// can be, and inside a word longer than a line.
std::vector<std::string> Wrapped(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t lineWidth = 0;
  const auto flush = [&] {
    lines.push_back(line);
    line.clear();
    lineWidth = 0;
  };
  for (std::string_view word : WordsOf(text)) {
    std::size_t wordWidth = CharactersIn(word);
    // The 1 is the blank that would join the word to the line.
    if (lineWidth > 0 && lineWidth + 1 + wordWidth > width) {
      flush();
    }
    // The line is empty whenever this loop is entered, since a word wider than a whole line has
    // just flushed what came before it, so the assignment below loses nothing. With a width of 10,
    // a word of 25 characters gives two full lines, and its last 5 characters begin a line that
    // later words may join. A width of 0 would never end here for a word that has characters;
    // Table passes 0 only for a column whose lines are all empty.
    while (wordWidth > width) {
      const std::size_t cut = OffsetOfCharacter(word, width);
      line = std::string(word.substr(0, cut));
      flush();
      word.remove_prefix(cut);
      wordWidth = CharactersIn(word);
    }
    if (lineWidth > 0) {
      line += ' ';
      ++lineWidth;
    }
    line += word;
    lineWidth += wordWidth;
  }
  // Flushed even when nothing is pending, so an empty text still gives one empty line.
  flush();
  return lines;
}

// A paragraph indented by `first` on its first line and `rest` on the others,
// within 80 columns.
std::string Paragraph(std::string_view text, std::size_t first,
                      std::size_t rest) {
  std::string out;
  bool head = true;
  // All lines are wrapped to the room that `rest` leaves, so `first` must not be larger than
  // `rest`, or the first line could pass 80 columns.
  for (const std::string& line : Wrapped(text, kWidth - rest)) {
    out += std::string(head ? first : rest, ' ') + line + "\n";
    head = false;
  }
  return out;
}

using Rows = std::vector<std::vector<std::vector<std::string>>>;

// The widths of a table's columns, each that of its widest line.
std::vector<std::size_t> WidthsOf(const Rows& rows) {
  // Needs at least one row, and each row must have as many cells as the first, since its cells are
  // indexed without a check.
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < widths.size(); ++i) {
      for (const std::string& line : row[i]) {
        widths[i] = std::max(widths[i], CharactersIn(line));
      }
    }
  }
  return widths;
}

std::size_t TotalWidth(const std::vector<std::size_t>& widths) {
  // The indent and a gap of two blanks between neighbouring columns, none after the last: widths
  // of 5, 10 and 20 make 2 + 4 + 35 = 41.
  std::size_t sum = kIndent.size() + 2 * (widths.size() - 1);
  for (const std::size_t width : widths) {
    sum += width;
  }
  return sum;
}

// The width before any narrowing, by which PutLayout chooses between its two forms of the fields
// table.
std::size_t NaturalWidth(const Rows& rows) {
  return TotalWidth(WidthsOf(rows));
}

// A table whose cells may hold several lines, each column as wide as its
// widest line; columns whose lines are too wide for 80 columns in all are
// narrowed, widest first, and their lines wrapped.
std::string Table(Rows rows) {
  const std::size_t columns = rows.front().size();
  std::vector<std::size_t> widths = WidthsOf(rows);
  const auto total = [&] { return TotalWidth(widths); };
  constexpr std::size_t kNarrowest = 6;
  // One character at a time comes off the widest column, the leftmost of equals, so wide columns
  // level out before narrow ones lose anything. Widths of 40, 30 and 20 total 96 and end as 27, 27
  // and 20, which total 80.
  while (total() > kWidth) {
    const auto widest = std::max_element(widths.begin(), widths.end());
    // When the widest column is down to this, no other is wider, so narrowing stops and the table
    // is left wider than 80 columns.
    if (*widest <= kNarrowest) {
      break;
    }
    --*widest;
  }
  std::string table;
  for (auto& row : rows) {
    // The row's cells after wrapping. The lines a cell came with stay apart, and the row becomes
    // as high as its tallest cell; a row whose cells hold no lines prints nothing.
    std::vector<std::vector<std::string>> cells(columns);
    std::size_t height = 0;
    for (std::size_t i = 0; i < columns; ++i) {
      for (const std::string& line : row[i]) {
        for (std::string& part : Wrapped(line, widths[i])) {
          cells[i].push_back(std::move(part));
        }
      }
      height = std::max(height, cells[i].size());
    }
    for (std::size_t h = 0; h < height; ++h) {
      std::string line(kIndent);
      for (std::size_t i = 0; i < columns; ++i) {
        const std::string cell = h < cells[i].size() ? cells[i][h] : "";
        line += cell;
        // Padding is counted in characters, not bytes, so that columns line up under text beyond
        // ASCII. The min keeps the unsigned subtraction from wrapping around.
        line += std::string(
            widths[i] - std::min(widths[i], CharactersIn(cell)) + 2, ' ');
      }
      while (line.ends_with(' ')) {
        line.pop_back();
      }
      table += line + "\n";
    }
  }
  return table;
}

void PutReadAs(const Report& report, std::string* out) {
  // Nothing is said when the name typed is the name read.
  if (report.settings.typed != report.settings.name) {
    *out += ReadAs(report.settings.typed, report.settings.name).Joined() + "\n";
  }
  if (report.source && report.source->typed != report.source->name) {
    *out += ReadAs(report.source->typed, report.source->name).Joined() + "\n";
  }
}

void PutVerdicts(const Report& report, Decoder* decoder, std::string* out) {
  const SettingsReport& settings = report.settings;
  const std::string name = ShownName(settings.name);
  for (const SettingsLineReport& line : settings.lines) {
    const std::string at = name + ":" + std::to_string(line.number) + ": ";
    std::string verdict = VerdictText(line);
    if (line.verdict == LineVerdict::kDefinition) {
      // `definition` counts from 1 and the entries from 0. It is used as an index only under this
      // verdict.
      verdict += DefinitionText(settings.table.entries[static_cast<std::size_t>(
                                    line.definition - 1)],
                                decoder)
                     .Joined();
    }
    *out += at + verdict + "\n";
    // Warnings repeat the place of their line, so each one can be read by itself.
    for (const Words& warning : WarningsOf(line, settings, report, decoder)) {
      *out += at + "warning: " + warning.Joined() + "\n";
    }
  }
  *out += name + ": " + KeptText(settings) + "\n";
  if (const std::string unused = NotUsedText(report.view); !unused.empty()) {
    *out += name + ": " + unused + "\n";
  }
}

// One band of the layout: the columns [from, to) (0-based).
void PutBand(const Report& report, const std::vector<std::string>& cells,
             std::int64_t from, std::int64_t to, Decoder* decoder,
             std::string* out) {
  // The source must be present; TextReport checks that before it calls PutLayout.
  const SourceReport& source = *report.source;
  const LayoutView& view = report.view;
  std::string tens(kIndent);
  std::string units(kIndent);
  for (std::int64_t column = from + 1; column <= to; ++column) {
    // Only the last digit of the tens is drawn, above each tenth column: column 40 shows 4 and
    // column 120 shows 2.
    tens += column % 10 == 0 ? static_cast<char>('0' + column / 10 % 10) : ' ';
    units += static_cast<char>('0' + column % 10);
  }
  while (tens.ends_with(' ')) {
    tens.pop_back();
  }
  *out += tens + "\n" + units + "\n";
  // The fields, each as [label] over its columns, on its row of the view.
  std::vector<std::vector<std::string>> rows(
      view.rows,
      std::vector<std::string>(static_cast<std::size_t>(to - from), " "));
  for (const FieldSpan& span : view.spans) {
    // Spans count from 1 and include their last column, while bands count from 0 and leave out
    // their end. A field over columns 55 to 70 takes cells 54 to 59 of the first band and 60 to 69
    // of the second.
    const std::int64_t lo = std::max(span.first - 1, from);
    const std::int64_t hi = std::min(span.last, to);
    // The field has no column in this band.
    if (lo >= hi) {
      continue;
    }
    const auto width = static_cast<std::size_t>(hi - lo);
    std::vector<std::string> drawing(width, " ");
    // A field cut by the end of a band gets its "[" and label where it begins and its "]" where it
    // ends, so a missing bracket shows that it runs on.
    const bool begins = span.first - 1 >= from;
    if (begins) {
      drawing.front() = "[";
    }
    if (span.last <= to) {
      // A field of one column has no room for two brackets and is drawn as "|"; a single last
      // column left over from the band before is still "]".
      drawing.back() = width == 1 && begins ? "|" : "]";
    }
    // Two cells are set aside for brackets even when the field runs on into the next band, and the
    // test keeps the unsigned subtraction from wrapping around.
    const std::size_t inside = width > 2 ? width - 2 : 0;
    const std::string label =
        begins
            ? FitTo(ShownBytes(report.settings.table.entries[span.field].label,
                               decoder),
                    inside)
            : "";
    // Each cell takes one whole character with its continuation bytes, so that one cell stays one
    // column on the screen. Cell 0 is left to the bracket, and the bound on `at` keeps the writes
    // inside the drawing.
    std::size_t at = 1;
    for (std::size_t i = 0; i < label.size() && at < width;) {
      std::size_t next = i + 1;
      while (next < label.size() &&
             (static_cast<unsigned char>(label[next]) & 0xC0) == 0x80) {
        ++next;
      }
      drawing[at++] = label.substr(i, next - i);
      i = next;
    }
    for (std::size_t i = 0; i < width; ++i) {
      // The row is not checked here: it must be below view.rows, and of fields that overlap on one
      // row the later would overwrite the earlier.
      rows[span.row][static_cast<std::size_t>(lo - from) + i] = drawing[i];
    }
  }
  // A row with no field in this band still prints, as an empty line.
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
    // The layout can reach past the columns counted; those columns are drawn as if no record
    // filled them.
    const std::int64_t count =
        column < source.Columns()
            ? source.columns[static_cast<std::size_t>(column)].Filled()
            : 0;
    // The order matters: a column filled in every record is tested before the share, so it gets
    // the full mark however few the records are.
    strip += count == 0                ? std::string_view(" ")
             : count == source.records ? kEvery
             : static_cast<double>(count) <=
                     kFewShare * static_cast<double>(source.records)
                 ? kFew
                 : kSome;
  }
  while (strip.ends_with(' ')) {
    strip.pop_back();
  }
  *out += strip + "\n";
  std::string first(kIndent);
  // The first record may be shorter than the band, so the loop also stops at the end of its cells.
  for (std::int64_t column = from;
       column < to && column < static_cast<std::int64_t>(cells.size());
       ++column) {
    first += cells[static_cast<std::size_t>(column)];
  }
  while (first.ends_with(' ')) {
    first.pop_back();
  }
  *out += first + "\n";
}

void PutLayout(const Report& report, Decoder* decoder, std::string* out) {
  const SourceReport& source = *report.source;
  *out += "\nLayout of " + ShownName(source.name) + ": " +
          Counted(source.records, "record", "records") + " of " +
          (source.shortest == source.longest
               ? std::to_string(source.longest)
               : std::to_string(source.shortest) + " to " +
                     std::to_string(source.longest)) +
          " columns\n";
  const std::int64_t width = report.view.Width(source.longest);
  // Made once for all the bands, each of which draws its own stretch.
  const std::vector<std::string> cells = CellsOf(source.first.bytes, decoder);
  // The last band is cut at the width: 130 columns give bands of 60, 60 and 10.
  for (std::int64_t from = 0; from < width; from += kBandColumns) {
    PutBand(report, cells, from, std::min(width, from + kBandColumns), decoder,
            out);
  }
  *out += std::string(kIndent) + std::string(StripLegend()) +
          "; the first record is line " + std::to_string(source.first.line) +
          "\n";
  if (source.longerThanCounted > 0) {
    *out += std::string(kIndent) +
            Counted(source.longerThanCounted, "record", "records") +
            " longer than the " + std::to_string(source.Columns()) +
            " columns counted\n";
  }
  const FieldTable& table = report.settings.table;
  if (table.count == 0) {
    *out += "\nFields: none\n";
    return;
  }
  *out += "\nFields:\n";
  // Gathered once, because the rows below may be built twice.
  std::vector<FieldRow> fields;
  for (std::size_t j = 0; j < static_cast<std::size_t>(table.count); ++j) {
    fields.push_back(FieldRowOf(j, report, decoder));
  }
  // The smallest and largest value on one line when the table fits so, on
  // two otherwise.
  const auto rowsOf = [&](bool valuesApart) {
    std::vector<std::vector<std::vector<std::string>>> rows;
    std::vector<std::vector<std::string>> heads;
    for (const std::string_view head : kFieldHeads) {
      heads.push_back({std::string(head)});
    }
    rows.push_back(heads);
    for (const FieldRow& row : fields) {
      std::vector<std::string> values;
      // Without a smallest value the cell gets no lines at all, rather than a lone "..".
      if (!row.smallest.empty()) {
        values =
            valuesApart
                ? std::vector<std::string>{row.smallest + " ..", row.largest}
                : std::vector<std::string>{row.smallest + " .. " + row.largest};
      }
      rows.push_back({{row.label},
                      {row.columns},
                      {row.reach},
                      {row.blank},
                      {row.madeOf},
                      values,
                      {row.length}});
    }
    return rows;
  };
  auto rows = rowsOf(false);
  // Putting the largest value on its own line can save wrapping: two values of 8 characters need
  // 20 on one line but 11 on two. If the table is still too wide, Table narrows it.
  if (NaturalWidth(rows) > kWidth) {
    rows = rowsOf(true);
  }
  *out += Table(std::move(rows));
  std::vector<std::vector<std::vector<std::string>>> types = {
      {{"field"}, {"type"}, {"values"}}};
  for (std::size_t j = 0; j < static_cast<std::size_t>(table.count); ++j) {
    // A field without a type row is left out of this table.
    if (const std::optional<TypeRow> row = TypeRowOf(j, report, decoder)) {
      types.push_back({{row->label}, {row->type}, {row->counts}});
    }
  }
  // The first row is the heading, so a size of 1 means there is nothing to show.
  if (types.size() > 1) {
    *out += "\nTypes:\n" + Table(std::move(types));
  }
}

void PutFindings(const Report& report, Decoder* decoder, std::string* out) {
  // Two passes over the same findings, problems first and then notes, each keeping the findings'
  // own order.
  for (const bool problems : {true, false}) {
    std::string list;
    for (const Finding& finding : report.findings) {
      if (finding.problem != problems) {
        continue;
      }
      list += Paragraph(WhatOf(finding, report, decoder).Joined(), 2, 4);
      const std::size_t shown = std::min(kPlacesShown, finding.places.size());
      for (std::size_t p = 0; p < shown; ++p) {
        list += std::string(4, ' ') + PlaceText(finding.places[p]) +
                PlaceValueText(finding.places[p], decoder) + "\n";
      }
      // The count can be larger than the number of places kept, so the rest is worked out from the
      // count: 500 found with 3 shown gives "and 497 more". A finding without places gets no such
      // line.
      if (shown > 0 && finding.count > static_cast<std::int64_t>(shown)) {
        list +=
            std::string(4, ' ') + "and " +
            std::to_string(finding.count - static_cast<std::int64_t>(shown)) +
            " more\n";
      }
    }
    // A heading is written only when its list has something in it.
    if (!list.empty()) {
      *out += std::string(problems ? "\nProblems:\n" : "\nNotes:\n") + list;
    }
  }
}

}  // namespace

std::string TextReport(const Report& report, Decoder* decoder) {
  std::string out;
  PutReadAs(report, &out);
  PutVerdicts(report, decoder, &out);
  // A source without records has no first record or columns to draw, so the layout is skipped,
  // while the verdicts, findings and last line are still written.
  if (report.source && report.source->records > 0) {
    PutLayout(report, decoder, &out);
  }
  PutFindings(report, decoder, &out);
  out += "\n" + VerdictLine(report) + "\n";
  return out;
}

}  // namespace tagstamp
