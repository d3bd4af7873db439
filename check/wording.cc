/*
 * Puts the findings, verdicts and figures of a finished report into English for people to read.
 * Most longer sentences are built as Words, a list of pieces in which text from files or names is
 * marked as quoted and the program's own wording is not. Bytes from the data go through
 * ShownBytes, which needs the decoder, and names go through ShownName. WhatOf words a finding,
 * VerdictText and WarningsOf word a settings line, and the row functions fill table cells. Nothing
 * here changes the report, but much of it indexes the field table, the types and the source's
 * fields by the same position, so these have to stay in step.
 */
#include "check/wording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "companion/program.h"
#include "companion/shown_text.h"
#include "companion/wording.h"
#include "types/type_guess.h"

namespace tagstamp {
namespace {

std::string Number(std::int64_t n) { return std::to_string(n); }

// "12 of 8000 records".
std::string OfRecords(std::int64_t n, std::int64_t records) {
  return Number(n) + " of " + Counted(records, "record", "records");
}

// A share as people read it: "0.2 %", "15 %", "below 0.1 %".
std::string Percent(std::int64_t n, std::int64_t of) {
  // No records means no share; this also keeps the division below from dividing by zero.
  if (of <= 0) {
    return "0 %";
  }
  const double share = 100.0 * static_cast<double>(n) / static_cast<double>(of);
  char text[32];
  // A share this small could round to "0.0 %", which would read as none at all, so 1 of 8000 gives
  // "below 0.1 %". A true zero goes on and gives "0 %".
  if (share > 0 && share < 0.1) {
    return "below 0.1 %";
  }
  // One decimal is shown only below 10 and only when there is a fraction: 1 of 300 gives "0.3 %",
  // 3 of 100 gives "3 %".
  if (share < 10 && std::round(share) != share) {
    std::snprintf(text, sizeof text, "%.1f %%", share);
  } else {
    std::snprintf(text, sizeof text, "%.0f %%", share);
  }
  return text;
}

// "record" or "records" and the verb that goes with it.
std::string RecordsDo(std::int64_t n, std::string_view one,
                      std::string_view many) {
  return Counted(n, "record", "records") + " " +
         std::string(n == 1 ? one : many);
}

// A field as a finding names it: field "Name" (columns 1 to 8).
Words FieldNamed(std::int64_t j, const Report& report, Decoder* decoder,
                 bool withColumns = true) {
  Words words;
  // A negative index means that the finding names no field. Such an index, or one past the table,
  // gets a general phrase instead of a read outside the entries.
  if (j < 0 || j >= report.settings.table.count) {
    return words.Say("a field");
  }
  const FieldDefinition& field =
      report.settings.table.entries[static_cast<std::size_t>(j)];
  words.Say("field \"").Quote(ShownBytes(field.label, decoder)).Say("\"");
  if (withColumns) {
    words.Say(" (" +
              ColumnsText(field.start,
                          static_cast<std::int64_t>(LastColumnOf(field))) +
              ")");
  }
  return words;
}

// What the values of a field are made of, as the odd-values note says it:
// the kind that nearly every value is.
std::string NearlyEveryKind(const FieldReport& stats) {
  const auto count = [&](ValueKind k) {
    return stats.kinds[static_cast<std::size_t>(k)];
  };
  // Blank values are left out of the base, so a field that is often blank is still judged by the
  // values it does hold.
  const std::int64_t valued = stats.reach - stats.Blank();
  const auto nearly = [&](std::int64_t n) {
    return static_cast<double>(n) >=
           kNearlyEveryShare * static_cast<double>(valued);
  };
  // The tests run from the narrowest kind to the widest, so the first that holds is the most exact
  // description. Values of digits alone would also pass the next test.
  if (nearly(count(ValueKind::kDigits))) {
    return "digits";
  }
  // Values of digits alone count as numbers too, so a field split between the two kinds is called
  // numbers even though neither kind reaches the share by itself.
  if (nearly(count(ValueKind::kDigits) + count(ValueKind::kNumber))) {
    return "numbers";
  }
  if (nearly(count(ValueKind::kLetters))) {
    return "letters";
  }
  return "letters and digits";
}

// Where the data puts a boundary, in words.
std::string EvidenceText(Evidence evidence) {
  // Evidence is a set of bits and several may be set. Only the first match is worded, with the
  // blank column ahead of the change of kind.
  if ((evidence & kGutter) != 0) {
    return "a column that nearly every record leaves blank";
  }
  if ((evidence & kKindChange) != 0) {
    return "where the kind of byte changes";
  }
  return "where values end or begin";
}

// The words both companions say of line ends that tagstamp reads
// otherwise, with the file's name (and the first line that keeps an LF).
Words LineEndsWords(const Finding& finding) {
  // The finding is turned back into the notes that LineEndsSaid takes, so that the wording comes
  // from there and not from a second copy here.
  LineEndNotes notes;
  notes.lineFeeds = finding.count;
  notes.sawCarriageReturn = finding.cause == Cause::kMixedLineEnds;
  notes.firstLineFeedLine =
      finding.places.empty() ? 1 : finding.places.front().line;
  const std::optional<LineEndTrouble> trouble =
      LineEndsSaid(finding.file, notes);
  Words words;
  words.Quote(ShownName(finding.file));
  // A line number of 0 means that the trouble belongs to no single line, and the name then stands
  // without one.
  if (trouble->line > 0) {
    words.Say(":" + Number(trouble->line));
  }
  return words.Say(": " + trouble->what);
}

}  // namespace

// Say, Quote and Append return the object itself so that calls can be chained. A function that
// ends in "return words.Say(...)" still hands back a copy, because its return type is a value, so
// no reference to the local survives.
Words& Words::Say(std::string_view text) {
  pieces.push_back(Piece{std::string(text), false});
  return *this;
}

// The true flag marks text that comes from outside the program's wording, such as a label or a
// file name. Passing such text to Say would lose that mark.
Words& Words::Quote(std::string text) {
  pieces.push_back(Piece{std::move(text), true});
  return *this;
}

// The argument has to be another object, since a vector may not insert a range of its own elements
// into itself.
Words& Words::Append(const Words& more) {
  pieces.insert(pieces.end(), more.pieces.begin(), more.pieces.end());
  return *this;
}

std::string Words::Joined() const {
  std::string joined;
  for (const Piece& piece : pieces) {
    joined += piece.text;
  }
  return joined;
}

// Both ends are included: 3 and 3 give "column 3", 3 and 7 give "columns 3 to 7".
std::string ColumnsText(std::int64_t first, std::int64_t last) {
  return first == last ? "column " + Number(first)
                       : "columns " + Number(first) + " to " + Number(last);
}

// Text in another code page is decoded in runs, and each byte that the decoder rejects becomes an
// escape. If 0x81 is bad, the bytes A, 0x81, B become A\x81B. The result goes through ShownText
// just as UTF-8 input does, so both paths end in the same treatment.
std::string ShownBytes(std::string_view bytes, Decoder* decoder) {
  if (decoder->IsUtf8()) {
    return ShownText(bytes);
  }
  std::string text;
  while (!bytes.empty()) {
    // FirstBad gives npos when the rest is good, and substr then takes all of it, so the last run
    // is decoded before the loop ends.
    const std::size_t bad = decoder->FirstBad(bytes);
    const std::string_view good = bytes.substr(0, bad);
    decoder->Decode(good, [&](std::string_view piece) { text += piece; });
    if (bad == std::string_view::npos) {
      break;
    }
    char escape[8];
    // Where char is signed, a byte such as 0x81 would be widened to a negative int without the
    // cast and print as eight hex digits. With it the escape takes four characters and its end
    // mark, which fit the buffer.
    std::snprintf(escape, sizeof escape, "\\x%02x",
                  static_cast<unsigned char>(bytes[bad]));
    text += escape;
    // The good run and the one bad byte are both dropped, so every round shortens the input and
    // the loop ends.
    bytes.remove_prefix(bad + 1);
  }
  return ShownText(text);
}

std::string ShownName(std::string_view name) { return ShownText(name); }

// Words one finding by its cause. What count, field, firstColumn and the other members mean
// depends on the cause, so whoever creates a finding and its case here have to agree. The switch
// has no default, which lets a compiler warn when a new cause has no case. Every case returns, so
// the last line is reached only by a value outside the list and gives empty words.
Words WhatOf(const Finding& finding, const Report& report, Decoder* decoder) {
  Words words;
  const std::int64_t n = finding.count;
  const std::int64_t records = finding.records;
  switch (finding.cause) {
    case Cause::kLfLineEnds:
    case Cause::kMixedLineEnds:
      return LineEndsWords(finding);
    case Cause::kIgnoredLines:
      return words.Say(Counted(n, "settings line is", "settings lines are") +
                       " ignored, so tagstamp leaves out what " +
                       (n == 1 ? "it" : "they") + " would define");
    case Cause::kBadTypeLines:
      return words.Say(Counted(n, "type line (;@) is", "type lines (;@) are") +
                       " wrong as " + (n == 1 ? "it stands" : "they stand") +
                       ", and tagstamp-export refuses the settings file for " +
                       (n == 1 ? "it" : "them") + "; each line above says why");
    case Cause::kTypeNoteLines:
      return words.Say(Counted(n, "line begins", "lines begin") +
                       " with ;@ but " + (n == 1 ? "holds" : "hold") +
                       " no type, and " +
                       (n == 1 ? "stays a comment" : "stay comments") +
                       "; a type is ;@, a blank and a type word");
    case Cause::kValuesNotOfType: {
      // The field's position is 0-based and serves for both the types and the table, so the two
      // lists have to be in the same order.
      const auto j = static_cast<std::size_t>(finding.field);
      const DeclaredType& type = report.settings.types[j].type;
      return words.Say(Counted(n, "value", "values") + " of ")
          .Append(FieldNamed(finding.field, report, decoder, false))
          .Say(std::string(n == 1 ? " does" : " do") + " not fit its type " +
               TypeText(type) + ": " + ProblemText(type, finding.typeProblem) +
               "; tagstamp-export writes " + (n == 1 ? "it" : "them") +
               " as null");
    }
    case Cause::kSourceUnreadable:
      return words.Quote(ShownName(finding.file))
          .Say(": " + finding.reason +
               "; nothing is said of its data, as it was not read");
    case Cause::kNoRecords:
      return words.Quote(ShownName(finding.file))
          .Say(
              " holds no record line (no line that is not empty), so "
              "tagstamp writes nothing of it");
    case Cause::kLineTooLarge:
      return words.Say(LostLines(
          n, finding.places.empty() ? 0 : finding.places.front().line));
    case Cause::kShiftedRecords: {
      // The sign of shift gives the direction and its size the distance. A shift of 2 reads "2
      // columns to the right" and "2 bytes too many"; -1 reads "1 column to the left" and "1 byte
      // missing".
      const std::int64_t by = std::abs(finding.shift);
      return words.Say(RecordsDo(n, "stands", "stand") + " " +
                       Counted(by, "column", "columns") +
                       (finding.shift > 0 ? " to the right" : " to the left") +
                       " of where the other records have their bytes (" +
                       (finding.shift > 0
                            ? Counted(by, "byte", "bytes") + " too many"
                            : Counted(by, "byte", "bytes") + " missing") +
                       " at the start), so the converter misplaces " +
                       (n == 1 ? "its" : "their") + " values");
    }
    case Cause::kUnfitRecords:
      return words.Say(RecordsDo(n, "fits", "fit") +
                       " the columns the other records share at no shift, so "
                       "the converter misplaces " +
                       (n == 1 ? "its" : "their") + " values");
    case Cause::kBoundaryMisplaced: {
      words.Say("the boundary after column " + Number(finding.firstColumn) +
                " (");
      bool first = true;
      // A boundary can touch a field on either side, and a negative index means there is none on
      // that side. One or both are named, with a comma only before the second.
      for (const std::int64_t j : {finding.field, finding.otherField}) {
        if (j < 0) {
          continue;
        }
        const FieldDefinition& field =
            report.settings.table.entries[static_cast<std::size_t>(j)];
        // A field whose last column is the boundary ends there; any other is taken to start after
        // it. For a boundary after column 8, a field on 1 to 8 gives "the end of" and one on 9 to
        // 12 gives "the start of".
        const bool ends = static_cast<std::int64_t>(LastColumnOf(field)) ==
                          finding.firstColumn;
        words.Say(std::string(first ? "" : ", ") +
                  (ends ? "the end of " : "the start of "));
        words.Append(FieldNamed(j, report, decoder, false));
        first = false;
      }
      return words.Say(") cuts words or numbers in " + OfRecords(n, records) +
                       ": the data has it after column " +
                       Number(finding.dataBoundary) + ", " +
                       EvidenceText(finding.evidence));
    }
    case Cause::kUnclaimedBytes: {
      words.Say(ColumnsText(finding.firstColumn, finding.lastColumn) +
                ", which no field takes, " +
                (finding.firstColumn == finding.lastColumn ? "holds" : "hold") +
                " bytes in " + OfRecords(n, records) + " (" +
                Percent(n, records) + "), which the converter drops");
      // The cause is looked for on the left first: a field whose values run on into the gap wins
      // over one on the right that the bytes run into. Only when neither is set is a field said to
      // be missing.
      if (finding.field >= 0) {
        return words.Say(": they go on from ")
            .Append(FieldNamed(finding.field, report, decoder))
            .Say(", which is too narrow or misplaced");
      }
      if (finding.otherField >= 0) {
        return words.Say(": they run into ")
            .Append(FieldNamed(finding.otherField, report, decoder))
            .Say(", which begins too late or is misplaced");
      }
      return words.Say(": a field is missing there");
    }
    case Cause::kBytesPastLayout:
      // firstColumn is the first column past the layout, so one less is the layout's last: 41 is
      // shown as 40.
      return words.Say(
          OfRecords(n, records) + " (" + Percent(n, records) + ") " +
          (n == 1 ? "holds" : "hold") +
          " bytes past the layout's last column (" +
          Number(finding.firstColumn - 1) +
          "), which the converter drops: a field is missing there");
    case Cause::kRemarkPastLayout:
      return words.Say(RecordsDo(n, "holds", "hold") +
                       " bytes past the layout's last column (" +
                       Number(finding.firstColumn - 1) +
                       "), a remark perhaps, which the converter drops");
    case Cause::kFieldCutsCharacter:
      words.Say("a field cuts a UTF-8 character in two (");
      words.Append(FieldNamed(finding.field, report, decoder, false));
      // At most two fields are named. The dots show that other cut fields may lie between them.
      if (finding.otherField >= 0) {
        words.Say(", ...").Append(
            FieldNamed(finding.otherField, report, decoder, false));
      }
      return words.Say("); move or widen the field");
    case Cause::kTruncatedLastMessage:
      return words.Say(
          "the last message has no separator, so it may be cut short");
    case Cause::kOddValues: {
      const FieldReport& stats =
          report.source->fields[static_cast<std::size_t>(finding.field)];
      // True when nearly every record that reaches the field has a value there. Only then is a
      // blank itself unusual and worth naming; in a field that is often blank, the remark would
      // mislead.
      const bool blank = static_cast<double>(stats.reach - stats.Blank()) >=
                         kNearlyEveryShare * static_cast<double>(stats.reach);
      words.Append(FieldNamed(finding.field, report, decoder));
      words.Say(" holds " + NearlyEveryKind(stats) +
                " in nearly every record; " + RecordsDo(n, "holds", "hold") +
                " something else there" + (blank ? " or leave it blank" : ""));
      return words;
    }
    case Cause::kUnusedColumns:
      // Here reason holds the subject of the sentence, not an explanation, and the count only
      // chooses between "is" and "are".
      return words.Say(finding.reason + ", which no field takes, " +
                       (n == 1 ? "is" : "are") + " blank in every record");
    case Cause::kFieldTailBlank:
      return words
          .Say(ColumnsText(finding.firstColumn, finding.lastColumn) +
               ", the last of ")
          .Append(FieldNamed(finding.field, report, decoder, false))
          .Say(std::string(", ") +
               (finding.firstColumn == finding.lastColumn ? "is" : "are") +
               " blank in every record");
    case Cause::kFieldAlwaysBlank:
      return words.Append(FieldNamed(finding.field, report, decoder))
          .Say(" is blank in every record that reaches it");
    case Cause::kFieldBeyondRecords:
      return words.Append(FieldNamed(finding.field, report, decoder))
          .Say(" begins beyond the end of " + OfRecords(n, records));
    case Cause::kShortRecords:
      return words.Say(RecordsDo(n, "ends", "end") +
                       " before the layout's last column (" +
                       Number(finding.lastColumn) + ")");
    case Cause::kControlBytes:
      return words.Say(RecordsDo(n, "holds", "hold") + " control bytes");
    case Cause::kNotText:
      // The converter copies such bytes as they are, so this is no problem
      // for it; the exporter stops at the first.
      return words
          .Say(RecordsDo(n, "holds", "hold") + " bytes that are not text in ")
          .Quote(ShownName(decoder->Name()))
          .Say(
              ": tagstamp copies them as they are, tagstamp-export stops at "
              "the first; -e names the file's code page");
  }
  return words;
}

// Gives the reason for a verdict that drops a line. VerdictText calls it only after handling
// definitions, comments, sections and empty lines, so the empty default is not meant to be seen: a
// new dropping verdict without a case here would show as "ignored: " with nothing after it.
const char* ReasonFor(LineVerdict verdict) {
  switch (verdict) {
    case LineVerdict::kMissingComma:
      return "no comma where one is needed (label,start,length,flag)";
    case LineVerdict::kEmptyPart:
      return "an empty part (nothing before or after a comma)";
    case LineVerdict::kBlankInFlag:
      return "a blank in the flag part";
    case LineVerdict::kBadNumber:
      return "start or length is not a whole number of at least 1";
    case LineVerdict::kEmptyLabel:
      return "the label is empty once its quotes are removed";
    case LineVerdict::kBadFlag:
      return "the flag is neither Y nor N";
    case LineVerdict::kTableFull:
      // The 50 is part of the text and not taken from the table's limit, so the two have to be
      // changed together.
      return "the table is already full (50 definitions)";
    case LineVerdict::kOutOfMemory:
      return "no memory is left to store the label";
    case LineVerdict::kLost:
      return "the line is too large for the memory there is (tagstamp passes "
             "it over too)";
    default:
      return "";
  }
}

std::string VerdictText(const SettingsLineReport& line) {
  switch (line.verdict) {
    case LineVerdict::kDefinition:
      return "definition " + Number(line.definition);
    case LineVerdict::kComment:
      // A comment line may carry a type annotation, and then its wording replaces the plain
      // "comment". The typeText used for a type was filled in when the line was read.
      if (line.annotation) {
        switch (line.annotation->kind) {
          case AnnotationVerdict::Kind::kTypes:
            return "type of definition " + Number(line.annotation->definition) +
                   ": " + line.typeText;
          case AnnotationVerdict::Kind::kProblem:
            return "type that the exporter refuses: " + line.annotation->reason;
          case AnnotationVerdict::Kind::kNote:
            return line.annotation->reason;
        }
      }
      return "comment";
    case LineVerdict::kSection:
      return "section line";
    case LineVerdict::kEmpty:
      return "empty line";
    default:
      return std::string("ignored: ") + ReasonFor(line.verdict);
  }
}

// The text begins with a colon because it is meant to follow other words, not to stand alone.
Words DefinitionText(const FieldDefinition& field, Decoder* decoder) {
  Words words;
  return words.Say(": label \"")
      .Quote(ShownBytes(field.label, decoder))
      .Say("\", start " + Number(field.start) + ", length " +
           Number(field.length) + ", " +
           (field.newLine ? "new line" : "same line"));
}

// Gives the figures on how a field's values fit its type, or nothing when there is no row to show:
// the settings declare no types, the field is plain text, or no source was read.
std::optional<TypeRow> TypeRowOf(std::size_t j, const Report& report,
                                 Decoder* decoder) {
  const SettingsReport& settings = report.settings;
  // The order matters: the bound on j is tested before types[j] is read, and the source is known
  // to be there before its fields are used below.
  if (!settings.declaresTypes || j >= settings.types.size() ||
      settings.types[j].type.kind == TypeKind::kText || !report.source) {
    return std::nullopt;
  }
  const FieldReport& stats = report.source->fields[j];
  return TypeRow{ShownBytes(settings.table.entries[j].label, decoder),
                 TypeText(settings.types[j].type),
                 Number(stats.typeFits) + " fit, " + Number(stats.typeBlanks) +
                     " blank, " + Number(stats.typeFails) +
                     (stats.typeFails == 1 ? " does not fit" : " do not fit")};
}

// The colon and quotes belong to the value, so a place without one adds nothing at all, not an
// empty pair of quotes.
std::string PlaceValueText(const Place& place, Decoder* decoder) {
  if (place.value.empty()) {
    return "";
  }
  return ": \"" + ShownBytes(place.value, decoder) + "\"";
}

// Collects everything doubtful about a definition that was kept. The tests are independent, so one
// line can get several warnings, in a fixed order: overlap, label, long integers, start beyond the
// first record. A line that defines nothing has definition 0 and gets none.
std::vector<Words> WarningsOf(const SettingsLineReport& line,
                              const SettingsReport& settings,
                              const Report& report, Decoder* decoder) {
  std::vector<Words> warnings;
  if (line.definition == 0) {
    return warnings;
  }
  const FieldDefinition& field =
      settings.table.entries[static_cast<std::size_t>(line.definition - 1)];
  if (line.overlapsDefinition > 0) {
    const FieldDefinition& earlier =
        settings.table
            .entries[static_cast<std::size_t>(line.overlapsDefinition - 1)];
    // The shared columns run from the later start to the earlier end: 1 to 8 and 5 to 12 share 5
    // to 8. The overlap was already established when the line was read, so the range is not empty.
    const std::uint64_t last =
        std::min(LastColumnOf(field), LastColumnOf(earlier));
    Words words;
    words.Say("columns " + Number(std::max(field.start, earlier.start)) +
              " to " + std::to_string(last) + " are also given to \"");
    words.Quote(ShownBytes(earlier.label, decoder));
    words.Say("\" (line " +
              Number(settings.definitionLines[static_cast<std::size_t>(
                  line.overlapsDefinition - 1)]) +
              ")");
    warnings.push_back(words);
  }
  // Both sameLabelAs and exportedAs are set when the settings are read. A renamed label that
  // matches no earlier one has sameLabelAs 0 and gets no warning here.
  if (line.sameLabelAs > 0) {
    const FieldDefinition& earlier =
        settings.table.entries[static_cast<std::size_t>(line.sameLabelAs - 1)];
    Words words;
    const std::string earlierLine = Number(
        settings
            .definitionLines[static_cast<std::size_t>(line.sameLabelAs - 1)]);
    words.Say("the label \"").Quote(ShownBytes(field.label, decoder));
    // Labels that match byte for byte need only the line number. Those that differ in case are
    // both shown, as the reader could not otherwise see why they clash.
    if (earlier.label == field.label) {
      words.Say("\" is used on line " + earlierLine + " too");
    } else {
      words.Say("\" is the label \"")
          .Quote(ShownBytes(earlier.label, decoder))
          .Say("\" of line " + earlierLine + " in another case");
    }
    words
        .Say(
            ", so tagstamp-export, which takes names without regard to "
            "case, names this one \"")
        .Quote(ShownBytes(line.exportedAs, decoder))
        .Say("\"");
    warnings.push_back(words);
  }
  // The types are indexed before declaresTypes is tested, so there has to be an entry for each
  // definition even when the file declares no type. The field's length stands for the most digits
  // a value can have. A double holds every integer only up to 2^53, which is 9007199254740992, so
  // longer ones may change when read.
  if (const FieldType& typed =
          settings.types[static_cast<std::size_t>(line.definition - 1)];
      settings.declaresTypes && typed.declared &&
      typed.type.kind == TypeKind::kInteger &&
      field.length > kExactDoubleDigits) {
    Words words;
    // The decimal type suggested is as wide as the field, but capped at the largest precision
    // allowed, so that following the advice gives a type that can be declared.
    words.Say(
        "its integers may have more than " + Number(kExactDoubleDigits) +
        " digits, which jq and JavaScript do not keep exactly (they "
        "read a JSON number as a double); decimal(" +
        Number(std::min<std::int64_t>(field.length, kMaxDecimalPrecision)) +
        ",0) point is written as a string of its exact digits");
    warnings.push_back(words);
  }
  // The mark is set by MarkBeyondFirstRecord. The source is tested as well because its name and
  // first record's length go into the sentence.
  if (line.beyondFirstRecord && report.source) {
    Words words;
    words.Say("starts at column " + Number(field.start) +
              ", beyond the first record line of ");
    words.Quote(ShownName(report.source->name));
    words.Say(" (" + Counted(report.source->first.length, "column", "columns") +
              "), so its value there is empty");
    warnings.push_back(words);
  }
  return warnings;
}

std::string KeptText(const SettingsReport& settings) {
  return Counted(settings.table.count, "definition", "definitions") +
         " kept, " + Counted(settings.ignored, "line", "lines") + " ignored";
}

// Lists the gaps between fields as one sentence, or gives an empty string when there are none.
// Gaps 3 to 3 and 10 to 12 give "columns 3, 10 to 12 are not used".
std::string NotUsedText(const LayoutView& view) {
  std::string list;
  std::int64_t count = 0;
  for (const ColumnGap& gap : view.gaps) {
    list += list.empty() ? "" : ", ";
    list += Number(gap.first);
    if (gap.last > gap.first) {
      list += " to " + Number(gap.last);
    }
    // Columns are counted, not gaps, because a single gap of several columns still needs the
    // plural. Both ends belong to the gap, hence the 1 added.
    count += gap.last - gap.first + 1;
  }
  if (list.empty()) {
    return list;
  }
  return (count == 1 ? "column " : "columns ") + list +
         (count == 1 ? " is" : " are") + " not used";
}

Words ReadAs(std::string_view typed, std::string_view read) {
  Words words;
  return words.Quote(ShownName(typed))
      .Say(": read as ")
      .Quote(ShownName(read))
      .Say(", as tagstamp reads it");
}

// The caller has to make sure that a source was read and that j is a valid position, as neither is
// tested here, unlike in TypeRowOf.
FieldRow FieldRowOf(std::size_t j, const Report& report, Decoder* decoder) {
  const FieldDefinition& field = report.settings.table.entries[j];
  const FieldReport& stats = report.source->fields[j];
  FieldRow row;
  row.label = ShownBytes(field.label, decoder);
  row.columns = Number(field.start) + "-" + std::to_string(LastColumnOf(field));
  row.reach = Number(stats.reach);
  row.blank = Number(stats.Blank());
  static constexpr std::pair<ValueKind, const char*> kKinds[] = {
      {ValueKind::kDigits, "digits"},   {ValueKind::kNumber, "number"},
      {ValueKind::kLetters, "letters"}, {ValueKind::kMixed, "mixed"},
      {ValueKind::kOther, "other"},
  };
  const std::int64_t valued = stats.reach - stats.Blank();
  for (const auto& [kind, name] : kKinds) {
    const std::int64_t count = stats.kinds[static_cast<std::size_t>(kind)];
    if (count > 0) {
      // The count is left out when all values that are not blank are of one kind. Ten values of
      // digits give "digits"; seven of digits and three mixed give "digits 7, mixed 3".
      row.madeOf += (row.madeOf.empty() ? "" : ", ") + std::string(name) +
                    (count == valued ? "" : " " + Number(count));
    }
  }
  // A field without any value has no smallest one, and these cells then stay empty. The largest is
  // taken to be set whenever the smallest is.
  if (stats.smallest) {
    row.smallest = ShownBytes(*stats.smallest, decoder);
    row.largest = ShownBytes(*stats.largest, decoder);
    row.length =
        stats.shortestLength == stats.longestLength
            ? Number(stats.longestLength)
            : Number(stats.shortestLength) + "-" + Number(stats.longestLength);
  }
  return row;
}

// Sums up the report in one line and always names both counts, with words in place of zero: no
// problems and two notes begin "no problem, 2 notes".
std::string VerdictLine(const Report& report) {
  const std::int64_t problems = report.Problems();
  const std::int64_t notes = report.Notes();
  return (problems == 0 ? std::string("no problem")
                        : Counted(problems, "problem", "problems")) +
         ", " +
         (notes == 0 ? std::string("no note")
                     : Counted(notes, "note", "notes")) +
         ": exit status " + Number(report.Status());
}

std::string_view StripLegend() {
  // The space after each hex escape is needed: an escape takes in every hex digit that follows, so
  // the "e" of "every" or the "a" of "a few" would become part of it. The view points at a literal
  // and stays valid for the whole run.
  return "\xE2\x96\x88 every record, \xE2\x96\x84 some, \xE2\x96\x81 a few, "
         "blank none";
}

}  // namespace tagstamp
