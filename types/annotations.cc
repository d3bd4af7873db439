/*
 * Ties each type annotation to the definition on the line directly above it. See must get the
 * lines in order, since it judges a type by what it remembers of the line before. Definitions add
 * an entry to fields, which a good type then fills in; notes, types and problems go to verdicts.
 */
#include "types/annotations.h"

namespace tagstamp {

void TypeAnnotations::See(std::int64_t number, std::string_view line,
                          LineVerdict verdict) {
  const auto setAbove = [&](Above what) {
    above = what;
    aboveLine = number;
  };
  switch (verdict) {
    case LineVerdict::kDefinition:
      fields.emplace_back();
      setAbove(Above::kDefinition);
      return;
    case LineVerdict::kComment:
      break;
    case LineVerdict::kTableFull:
      setAbove(Above::kLeftOut);
      return;
    case LineVerdict::kSection:
    case LineVerdict::kEmpty:
      setAbove(Above::kOther);
      return;
    // Any other verdict counts as an ignored line, so that a type under it gets a message saying
    // so.
    default:
      setAbove(Above::kIgnored);
      return;
  }
  AnnotationParse parse = ParseAnnotation(line);
  // A plain comment also parts a type from its definition.
  if (parse.kind == AnnotationKind::kNone) {
    setAbove(Above::kOther);
    return;
  }
  AnnotationVerdict said;
  said.line = number;
  if (parse.kind == AnnotationKind::kNote) {
    said.kind = AnnotationVerdict::Kind::kNote;
    said.reason = std::move(parse.reason);
    verdicts.push_back(std::move(said));
    setAbove(Above::kOther);
    return;
  }
  said.kind = AnnotationVerdict::Kind::kProblem;
  // Built before aboveLine moves on to the current line, as the messages name the line above.
  const std::string lineAbove = "line " + std::to_string(aboveLine);
  // Tested first: the later branches that call fields.back() need at least one entry.
  if (fields.empty()) {
    said.reason = "a type above the first definition, which types nothing";
  } else if (above == Above::kAnnotation) {
    said.reason = "a second type for definition " +
                  std::to_string(fields.size()) + " (the first is on line " +
                  std::to_string(fields.back().line) + ")";
  } else if (above == Above::kLeftOut) {
    said.reason = "a type under " + lineAbove +
                  ", a definition that tagstamp leaves out (after the first " +
                  std::to_string(kMaxFieldDefinitions) + ")";
  } else if (above == Above::kIgnored) {
    said.reason = "a type under " + lineAbove +
                  ", which tagstamp ignores, not under a "
                  "definition";
  } else if (above != Above::kDefinition) {
    said.reason = "a type not directly under a definition (" + lineAbove +
                  " above it is not one); a type types the definition on "
                  "the line above it";
  } else if (parse.kind == AnnotationKind::kBadType) {
    said.reason = std::move(parse.reason);
    // A type that follows this one is a second one all the same.
    fields.back().line = number;
    setAbove(Above::kAnnotation);
  } else {
    said.kind = AnnotationVerdict::Kind::kTypes;
    // The 1-based number of the latest definition, which is the last entry of fields.
    said.definition = static_cast<std::int64_t>(fields.size());
    FieldType& field = fields.back();
    field.type = std::move(parse.type);
    field.declared = true;
    field.line = number;
    ++declared;
    setAbove(Above::kAnnotation);
  }
  if (said.kind == AnnotationVerdict::Kind::kProblem) {
    ++problems;
  }
  verdicts.push_back(std::move(said));
  // After a misplaced type the next one is no longer under the left-out or ignored line, so it is
  // reported as not directly under a definition. After a type that took its definition's place,
  // good or bad, the state stays and only the line moves on.
  if (above != Above::kAnnotation) {
    setAbove(Above::kOther);
  } else {
    aboveLine = number;
  }
}

}  // namespace tagstamp
