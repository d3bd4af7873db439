// What loads a typed export into an engine, written from the settings file
// alone: DuckDB's view, SQLite's script for its shell, PostgreSQL's table
// and \copy line, Spark's DDL string, a JSON Schema for one line of the JSON
// Lines, and a Frictionless Table Schema for the CSV. Every identifier is
// quoted: a label such as At or Order is a keyword to some of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/field_table.h"
#include "types/annotations.h"

namespace tagstamp {

enum class SchemaEngine : std::uint8_t {
  kDuckDb,
  kSqlite,
  kPostgres,
  kSpark,
  kJsonSchema,
  kFrictionless,
};

// Whether the engine's form reads the JSON Lines export (or else the CSV);
// DuckDB reads either, as -f says.
enum class SchemaData : std::uint8_t { kEither, kJsonLines, kCsv };
SchemaData DataOf(SchemaEngine engine);

struct SchemaField {
  // Its name in the table and in the CSV, and its key in the JSON Lines.
  std::string column;
  std::string key;
  std::int64_t start = 0;
  std::int64_t length = 0;
  FieldType type;
};

struct SchemaRequest {
  SchemaEngine engine = SchemaEngine::kDuckDb;
  // The table or view it makes.
  std::string table = "messages";
  // The export's file that it reads, and whether that is the CSV.
  std::string data;
  bool csv = false;
  // The columns beside the fields that the export has (--offset, -e with a
  // list).
  bool offset = false;
  bool codePage = false;
  std::vector<SchemaField> fields;
};

// The schema, ended by an LF.
std::string WriteSchema(const SchemaRequest& request);

// Why a name cannot be one of the engine's identifiers, or nothing: a
// PostgreSQL identifier is at most 63 bytes, and one longer would be cut
// short without a word.
std::optional<std::string> NameTrouble(SchemaEngine engine,
                                       std::string_view name);

}  // namespace tagstamp
