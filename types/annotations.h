// The annotation lines of a settings file, read beside the converter's own
// reading of it: each one is told every line with its number and the
// converter's verdict, and says what each ";@" line does (the definition it
// types, or why it types none) and the declared type of each definition.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/load_settings.h"
#include "types/declared_type.h"

namespace tagstamp {

// What one ";@" line of the settings file does.
struct AnnotationVerdict {
  enum class Kind : std::uint8_t {
    // It types definition `definition`.
    kTypes,
    // It is a comment that types nothing, for `reason` (";@TODO").
    kNote,
    // It is a problem of the settings file, for `reason`: a known type word
    // with a bad pattern or parameters, or a type that types no definition.
    kProblem,
  };
  std::int64_t line = 0;
  Kind kind = Kind::kNote;
  // kTypes: the 1-based number of the definition among those kept.
  std::int64_t definition = 0;
  std::string reason;
};

// A definition's type: text unless a line declared another.
struct FieldType {
  DeclaredType type;
  bool declared = false;
  // The settings line that declared it.
  std::int64_t line = 0;
};

class TypeAnnotations {
 public:
  // Told of each settings line in turn, as a SettingsLineObserver is.
  void See(std::int64_t number, std::string_view line, LineVerdict verdict);

  // Every ";@" line, in order.
  std::span<const AnnotationVerdict> Verdicts() const { return verdicts; }
  // Whether a ";@" line is a problem.
  bool HasProblem() const { return problems > 0; }
  // The type of each definition kept, in order.
  std::span<const FieldType> Fields() const { return fields; }
  // Whether some definition has a declared type.
  bool AnyDeclared() const { return declared > 0; }

 private:
  // What the line before is, for the ";@" line after it.
  enum class Above : std::uint8_t {
    kNothing,
    kDefinition,
    // A ";@" line under a definition, typing it or trying to.
    kAnnotation,
    kLeftOut,
    kIgnored,
    kOther,
  };

  std::vector<AnnotationVerdict> verdicts;
  std::vector<FieldType> fields;
  Above above = Above::kNothing;
  std::int64_t aboveLine = 0;
  std::string aboveWhat;
  std::int64_t problems = 0;
  std::int64_t declared = 0;
};

}  // namespace tagstamp
