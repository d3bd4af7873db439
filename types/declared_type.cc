/*
 * Turns one settings line into a declared type, or into the reason why it declares none, and
 * writes a type back as annotation text. ParseAnnotation strips the outer blanks, looks for the
 * mark and cuts the rest into words that remember their columns. Only a known type word set off by
 * a blank reaches AnnotationReader, which takes the words from left to right through one shared
 * index: the words of the type itself, then the clauses, then a check of pattern and pivot
 * together. The first refusal ends the reading and fixes the reason and column.
 */
#include "types/declared_type.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "companion/command_line.h"
#include "textfile/text.h"

namespace tagstamp {
namespace {

constexpr std::string_view kMark = ";@";
constexpr std::string_view kKnownTypes =
    "text, integer, decimal(P,S), date, time or boolean";

// Each type's word, and the form of its annotation as a refusal states it,
// in the order of TypeKind.
struct KindWords {
  TypeKind kind;
  std::string_view word;
  std::string_view form;
};
constexpr KindWords kKindWords[] = {
    {TypeKind::kText, "text", "text"},
    {TypeKind::kInteger, "integer", "integer"},
    {TypeKind::kDecimal, "decimal",
     "decimal(P,S) implied, or decimal(P,S) point [. or ,]"},
    {TypeKind::kDate, "date", "date PATTERN [pivot YYYY]"},
    {TypeKind::kTime, "time", "time PATTERN"},
    {TypeKind::kBoolean, "boolean", "boolean TRUE FALSE"},
};

// Runs at build time: the entry at index i must be the kind of value i, as kDate is at index 3. An
// entry out of turn stops the build instead of giving one type the words of another.
constexpr bool InKindOrder() {
  for (std::size_t i = 0; i < std::size(kKindWords); ++i) {
    if (static_cast<std::size_t>(kKindWords[i].kind) != i) {
      return false;
    }
  }
  return true;
}
static_assert(InKindOrder(), "kKindWords is looked up by TypeKind");

// A value past the end of the table gets the entry of text, so the index stays within bounds.
const KindWords& WordsOfKind(TypeKind kind) {
  const auto at = static_cast<std::size_t>(kind);
  return at < std::size(kKindWords) ? kKindWords[at] : kKindWords[0];
}

// The text is a view into the line being parsed, so a word is good only as long as that line. What
// the result keeps is copied into strings.
struct Word {
  std::string_view text;
  // 1-based, in the line as read.
  std::int64_t column = 0;
};

// The blank-parted words of `text`, which begins at 1-based `column`.
std::vector<Word> WordsOf(std::string_view text, std::int64_t column) {
  std::vector<Word> words;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == kBlank) {
      ++at;
      continue;
    }
    const std::size_t end = std::min(text.find(kBlank, at), text.size());
    // In ";@ date %H" the text after the mark begins at column 3; "date" is at offset 1 and so at
    // column 4, "%H" at offset 6 and so at column 9.
    words.push_back(
        {text.substr(at, end - at), column + static_cast<std::int64_t>(at)});
    at = end;
  }
  return words;
}

// Decides between a type and a mere comment. "decimal" alone counts as the type, so that its
// missing parameters are reported as a problem, while "decimals" has an "s" where only "(" may
// follow and matches nothing.
std::optional<TypeKind> KnownTypeWord(std::string_view word) {
  // decimal's word carries its parameters: "decimal(8,2)".
  if (word.size() >= 7 && SameLetters(word.substr(0, 7), "decimal") &&
      (word.size() == 7 || word[7] == '(')) {
    return TypeKind::kDecimal;
  }
  for (const KindWords& words : kKindWords) {
    if (words.kind != TypeKind::kDecimal && SameLetters(word, words.word)) {
      return words.kind;
    }
  }
  return std::nullopt;
}

// A run of 1 to `most` digits as a number; nothing for anything else.
std::optional<int> SmallNumber(std::string_view digits, std::size_t most) {
  // The length limit also keeps the sum below within an int: callers allow 2 or 4 digits, so 9999
  // is the largest value.
  if (digits.empty() || digits.size() > most) {
    return std::nullopt;
  }
  int value = 0;
  for (const char byte : digits) {
    if (byte < '0' || byte > '9') {
      return std::nullopt;
    }
    value = value * 10 + (byte - '0');
  }
  return value;
}

std::string Quoted(std::string_view word) {
  return "'" + std::string(word) + "'";
}

// Reads the words of an annotation after its ";@", into *parse.
class AnnotationReader {
 public:
  // Writes straight into the caller's result, which must outlive the reader. There must be at
  // least one word, the type word, because Read takes it without looking.
  AnnotationReader(std::vector<Word> lineWords, AnnotationParse* result)
      : words(std::move(lineWords)), parse(*result) {}

  // The order matters: each step goes on from the first word the step before left unread. After a
  // refusal the type may be half filled, so it means something only when the kind is kType.
  void Read(TypeKind kind) {
    DeclaredType& type = parse.type;
    type.kind = kind;
    const Word& typeWord = words[0];
    next = 1;
    bool read = true;
    switch (kind) {
      case TypeKind::kText:
      case TypeKind::kInteger:
        break;
      case TypeKind::kDecimal:
        read = ReadDecimal(typeWord);
        break;
      case TypeKind::kDate:
      case TypeKind::kTime:
        read = ReadPattern(typeWord);
        break;
      case TypeKind::kBoolean:
        read = ReadBoolean(typeWord);
        break;
    }
    if (read) {
      read = ReadClauses();
    }
    // Only date and time have pattern steps. The check has to wait for the clauses, since the
    // pivot is read there.
    if (read && type.pattern.count > 0) {
      read = CheckPivot(typeWord);
    }
    parse.kind = read ? AnnotationKind::kType : AnnotationKind::kBadType;
  }

 private:
  // Returns false so that a caller can refuse and leave in one statement. The word passed sets the
  // column: the wrong word itself, or an earlier one when something is missing, as the type word
  // is for ";@ date".
  bool Refuse(const Word& word, std::string why) {
    parse.reason = std::move(why);
    parse.column = word.column;
    return false;
  }

  // "decimal(P,S)", then "implied" or "point" with its point.
  bool ReadDecimal(const Word& typeWord) {
    DeclaredType& type = parse.type;
    const std::string_view word = typeWord.text;
    const std::string_view kForm =
        "decimal(P,S), P digits in all, S of them "
        "after the point";
    const std::size_t comma = word.find(',');
    // These tests keep the cuts below in range: the first seven letters and the "(" put the comma
    // at index 8 or later, and the closing ")" puts it before the last byte. A blank inside, as in
    // "decimal(8, 2)", has already split the word, so "decimal(8," fails here for want of its ")".
    if (word.size() < 7 + 4 || word[7] != '(' || word.back() != ')' ||
        comma == std::string_view::npos) {
      return Refuse(typeWord,
                    Quoted(word) + " is not of the form " + std::string(kForm));
    }
    // In "decimal(8,2)" the comma is at index 9 of 12 bytes, so one digit is cut from index 8 and
    // one from index 10. A second comma would land in the scale and be refused as no digit.
    const std::optional<int> precision =
        SmallNumber(word.substr(8, comma - 8), 2);
    const std::optional<int> scale =
        SmallNumber(word.substr(comma + 1, word.size() - comma - 2), 2);
    if (!precision || !scale) {
      return Refuse(typeWord,
                    Quoted(word) + " is not of the form " + std::string(kForm));
    }
    if (*precision < 1 || *precision > kMaxDecimalPrecision) {
      return Refuse(typeWord, Quoted(word) +
                                  ": the digits in all must be 1 to " +
                                  std::to_string(kMaxDecimalPrecision));
    }
    if (*scale > *precision) {
      return Refuse(typeWord,
                    Quoted(word) + ": more digits after the point than in all");
    }
    type.precision = *precision;
    type.scale = *scale;
    if (next >= words.size()) {
      return Refuse(typeWord, Quoted(word) +
                                  " needs 'implied' (the last digits are the "
                                  "fraction) or 'point' (a point is written)");
    }
    const Word& how = words[next++];
    if (SameLetters(how.text, "implied")) {
      type.implied = true;
      return true;
    }
    if (!SameLetters(how.text, "point")) {
      return Refuse(how, Quoted(how.text) +
                             " where 'implied' or 'point' belongs after " +
                             Quoted(word));
    }
    // The point may be left out and is then "." by default. Any other word stays unread here, and
    // ReadClauses refuses it.
    if (next < words.size() &&
        (words[next].text == "." || words[next].text == ",")) {
      type.point = words[next++].text[0];
    }
    return true;
  }

  // Turns the pattern into steps, one for each literal byte or % letter, and adds up the bytes a
  // value must have: %H:%M gives hour, ":" and minute, 3 steps and a width of 5.
  bool ReadPattern(const Word& typeWord) {
    DeclaredType& type = parse.type;
    const bool date = type.kind == TypeKind::kDate;
    if (next >= words.size()) {
      return Refuse(typeWord,
                    Quoted(typeWord.text) + " needs a pattern, " +
                        (date ? "for example %Y%m%d" : "for example %H%M"));
    }
    const Word& word = words[next++];
    DateTimePattern& pattern = type.pattern;
    pattern.text = std::string(word.text);
    // Which steps the pattern has taken, to refuse one taken twice.
    std::array<bool, 8> seen{};
    for (std::size_t at = 0; at < word.text.size(); ++at) {
      // Tested before a step is stored, so 32 steps fit and the 33rd is refused before it could be
      // written past the arrays.
      if (pattern.count == kMaxPatternSteps) {
        return Refuse(word, "the pattern " + Quoted(word.text) +
                                " is longer than " +
                                std::to_string(kMaxPatternSteps) + " steps");
      }
      const std::size_t step = pattern.count;
      const char byte = word.text[at];
      if (byte != '%') {
        pattern.steps[step] = PatternStep::kLiteral;
        pattern.literals[step] = byte;
        ++pattern.count;
        ++pattern.width;
        continue;
      }
      if (at + 1 == word.text.size()) {
        return Refuse(word, "the pattern " + Quoted(word.text) +
                                " ends in a lone %; write %% for a %");
      }
      const char letter = word.text[++at];
      // Two characters of the pattern but one step and one byte of the value.
      if (letter == '%') {
        pattern.steps[step] = PatternStep::kLiteral;
        pattern.literals[step] = '%';
        ++pattern.count;
        ++pattern.width;
        continue;
      }
      PatternStep kind = PatternStep::kLiteral;
      std::uint8_t width = 2;
      bool ofDate = true;
      switch (letter) {
        case 'Y':
          kind = PatternStep::kYear;
          width = 4;
          break;
        case 'y':
          kind = PatternStep::kShortYear;
          break;
        case 'm':
          kind = PatternStep::kMonth;
          break;
        case 'd':
          kind = PatternStep::kDay;
          break;
        case 'H':
          kind = PatternStep::kHour;
          ofDate = false;
          break;
        case 'M':
          kind = PatternStep::kMinute;
          ofDate = false;
          break;
        case 'S':
          kind = PatternStep::kSecond;
          ofDate = false;
          break;
        default:
          return Refuse(word, "%" + std::string(1, letter) + " in " +
                                  Quoted(word.text) +
                                  " is no pattern letter (" +
                                  (date ? "a date takes %Y, %y, %m, %d"
                                        : "a time takes %H, %M, %S") +
                                  ", and %% for a %)");
      }
      // Catches the mix-up of %m, the month, with %M, the minute: %Y%M%d is refused as a date.
      if (ofDate != date) {
        return Refuse(word, "%" + std::string(1, letter) + " in " +
                                Quoted(word.text) + " is a letter of a " +
                                (date ? "time; a date takes %Y, %y, %m, %d"
                                      : "date; a time takes %H, %M, %S"));
      }
      // %Y and %y are the same step: a year.
      const auto slot = static_cast<std::size_t>(
          kind == PatternStep::kShortYear ? PatternStep::kYear : kind);
      if (seen[slot]) {
        return Refuse(word, "the pattern " + Quoted(word.text) + " gives the " +
                                StepName(kind) + " twice");
      }
      seen[slot] = true;
      pattern.steps[step] = kind;
      ++pattern.count;
      // Cannot overflow: with no letter allowed twice and 32 steps at most, the widest date is 8
      // digits and 29 literals, 37 bytes.
      pattern.width = static_cast<std::uint8_t>(pattern.width + width);
    }
    const auto has = [&](PatternStep step) {
      return seen[static_cast<std::size_t>(step)];
    };
    if (date && !(has(PatternStep::kYear) && has(PatternStep::kMonth) &&
                  has(PatternStep::kDay))) {
      return Refuse(word, "the pattern " + Quoted(word.text) +
                              " needs a year (%Y or %y), a month (%m) and a "
                              "day (%d)");
    }
    if (!date && !(has(PatternStep::kHour) && has(PatternStep::kMinute))) {
      return Refuse(word, "the pattern " + Quoted(word.text) +
                              " needs an hour (%H) and a minute (%M)");
    }
    return true;
  }

  static std::string StepName(PatternStep step) {
    switch (step) {
      case PatternStep::kYear:
      case PatternStep::kShortYear:
        return "year";
      case PatternStep::kMonth:
        return "month";
      case PatternStep::kDay:
        return "day";
      case PatternStep::kHour:
        return "hour";
      case PatternStep::kMinute:
        return "minute";
      case PatternStep::kSecond:
        return "second";
      case PatternStep::kLiteral:
        break;
    }
    return "literal";
  }

  bool ReadBoolean(const Word& typeWord) {
    DeclaredType& type = parse.type;
    if (next + 2 > words.size()) {
      return Refuse(typeWord, Quoted(typeWord.text) +
                                  " needs its two values, true then false, "
                                  "for example boolean Y N");
    }
    const Word& yes = words[next++];
    const Word& no = words[next++];
    // Compared without regard to case because values are matched that way: with "Y y" no value
    // could tell true from false.
    if (SameLetters(yes.text, no.text)) {
      return Refuse(
          no, "the true and the false value are both " + Quoted(yes.text));
    }
    type.trueWord = std::string(yes.text);
    type.falseWord = std::string(no.text);
    return true;
  }

  // Takes all the words still left, so an extra word after any type is refused here. A pivot after
  // a time pattern is read too, and CheckPivot then refuses it with a more exact reason.
  bool ReadClauses() {
    DeclaredType& type = parse.type;
    while (next < words.size()) {
      const Word& keyword = words[next++];
      if (type.pattern.count > 0 && SameLetters(keyword.text, "pivot")) {
        // Zero can stand for "no pivot yet" because a pivot below 1 is refused.
        if (type.pivot != 0) {
          return Refuse(keyword, "a second pivot");
        }
        if (next >= words.size()) {
          return Refuse(keyword,
                        "'pivot' needs a year, the first of the hundred "
                        "years a two-digit year stands for");
        }
        const Word& year = words[next++];
        // The length is tested first because SmallNumber also takes fewer digits: "50" is refused,
        // "0001" is 1. The top of 9900 keeps the whole hundred years, up to 9999, at four digits.
        const std::optional<int> value =
            year.text.size() == 4 ? SmallNumber(year.text, 4) : std::nullopt;
        if (!value || *value < 1 || *value > 9900) {
          return Refuse(year, "the pivot " + Quoted(year.text) +
                                  " is not a year of four digits from 0001 "
                                  "to 9900");
        }
        type.pivot = *value;
        continue;
      }
      return Refuse(keyword, Quoted(keyword.text) + " is not a word of " +
                                 Quoted(TypeWord(type.kind)) + " (" +
                                 "an annotation reads ;@ " +
                                 std::string(WordsOfKind(type.kind).form) +
                                 ")");
    }
    return true;
  }

  // A two-digit year needs its century, and only it has one.
  bool CheckPivot(const Word& typeWord) {
    const DeclaredType& type = parse.type;
    const DateTimePattern& pattern = type.pattern;
    bool shortYear = false;
    // The steps are searched again because ReadPattern marks %Y and %y in the same slot when it
    // looks for repeats.
    for (std::size_t i = 0; i < pattern.count; ++i) {
      shortYear = shortYear || pattern.steps[i] == PatternStep::kShortYear;
    }
    if (shortYear && type.pivot == 0) {
      return Refuse(typeWord,
                    "the pattern " + Quoted(pattern.text) +
                        " has a two-digit year (%y), which needs 'pivot "
                        "YYYY', the first of the hundred years it stands "
                        "for: the engines that read dates disagree on it");
    }
    if (!shortYear && type.pivot != 0) {
      return Refuse(typeWord,
                    "'pivot' is for a two-digit year (%y), which "
                    "the pattern " +
                        Quoted(pattern.text) + " does not have");
    }
    return true;
  }

  std::vector<Word> words;
  AnnotationParse& parse;
  // The index of the first unread word. Whoever takes a word moves it on, after checking that one
  // is left.
  std::size_t next = 0;
};

}  // namespace

std::string_view TypeWord(TypeKind kind) { return WordsOfKind(kind).word; }

AnnotationParse ParseAnnotation(std::string_view line) {
  AnnotationParse parse;
  const std::string_view leading = TrimLeadingBlanks(line);
  const std::string_view text = TrimTrailingBlanks(leading);
  if (text.substr(0, kMark.size()) != kMark) {
    return parse;
  }
  // The column of the mark, from the number of blanks cut off in front. In "   ;@ integer x" the
  // mark is at 4, the text after it begins at 6, and "x", at offset 9 there, is at 15.
  const auto column =
      static_cast<std::int64_t>(line.size() - leading.size()) + 1;
  const std::string_view after = text.substr(kMark.size());
  std::vector<Word> words =
      WordsOf(after, column + static_cast<std::int64_t>(kMark.size()));
  // The type word is looked up before the blank is checked, so that ";@integer" gets a note about
  // the missing blank and not the one for an unknown word.
  const std::optional<TypeKind> kind =
      words.empty() ? std::nullopt : KnownTypeWord(words[0].text);
  if (!kind) {
    parse.kind = AnnotationKind::kNote;
    parse.reason = "a comment: ;@ followed by no type word (" +
                   std::string(kKnownTypes) + ")";
    return parse;
  }
  if (after.empty() || after.front() != kBlank) {
    parse.kind = AnnotationKind::kNote;
    parse.reason = "a comment: a type needs a blank after ;@ (;@ " +
                   std::string(words[0].text) + ")";
    return parse;
  }
  AnnotationReader(std::move(words), &parse).Read(*kind);
  return parse;
}

// Writes one fixed form that ParseAnnotation reads back as a type: the type word in small letters
// and a "." point left unsaid. Patterns and boolean values stay as written.
std::string TypeText(const DeclaredType& type) {
  std::string text(TypeWord(type.kind));
  switch (type.kind) {
    case TypeKind::kText:
    case TypeKind::kInteger:
      break;
    case TypeKind::kDecimal:
      text += "(" + std::to_string(type.precision) + "," +
              std::to_string(type.scale) + ")";
      if (type.implied) {
        text += " implied";
      } else {
        text += type.point == ',' ? " point ," : " point";
      }
      break;
    case TypeKind::kDate:
    case TypeKind::kTime:
      text += " " + type.pattern.text;
      if (type.pivot != 0) {
        char year[8];
        // Padded to four digits because the parser takes no fewer: a pivot of 1 is written 0001.
        std::snprintf(year, sizeof year, "%04d", type.pivot);
        text += std::string(" pivot ") + year;
      }
      break;
    case TypeKind::kBoolean:
      text += " " + type.trueWord + " " + type.falseWord;
      break;
  }
  return text;
}

}  // namespace tagstamp
