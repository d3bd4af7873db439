/*
 * Builds, as one string, the text that tells an engine how to load a typed export: SQL, a sqlite3
 * shell script, a DDL string or a JSON document. WriteSchema picks one builder by the request's
 * engine; each builder lists the fixed columns and the request's fields in order, then joins them
 * into its form. Field types go through TypeName and a table of the engine's names, save in the
 * JSON Schema, which describes values by patterns and ranges. The functions hold no state and open
 * no file: the data's path is only quoted into the text. DataOf and NameTrouble answer questions
 * about an engine apart from that, and WriteSchema calls neither.
 */
#include "export/schema.h"

#include "companion/json_text.h"

namespace tagstamp {
namespace {

// PostgreSQL's NAMEDATALEN less one.
constexpr std::size_t kPostgresNameBytes = 63;

// `text` between `quote`s, each of its own doubled: an SQL identifier
// ("a""b"), an SQL string ('it''s'), a Spark name (`a``b`).
std::string Quoted(std::string_view text, char quote) {
  // Doubling is the only escape, so a backslash passes through as it is. An empty text gives the
  // two quotes alone.
  std::string quoted(1, quote);
  for (const char byte : text) {
    quoted += byte;
    if (byte == quote) {
      quoted += quote;
    }
  }
  return quoted + quote;
}
std::string Identifier(std::string_view name) { return Quoted(name, '"'); }
std::string SqlString(std::string_view text) { return Quoted(text, '\''); }

TypeKind KindOf(const SchemaField& field) { return field.type.type.kind; }

// What an engine calls each declared type. A decimal takes its precision
// and scale where the engine's type has them.
struct TypeNames {
  std::string_view text;
  std::string_view integer;
  std::string_view decimal;
  // When false, the decimal name stands alone, with no "(P,S)" after it.
  bool decimalScaled;
  std::string_view date;
  std::string_view time;
  std::string_view boolean;
};

constexpr TypeNames kDuckDbTypes = {"VARCHAR", "BIGINT", "DECIMAL", true,
                                    "DATE",    "TIME",   "BOOLEAN"};
constexpr TypeNames kPostgresTypes = {"text", "bigint", "numeric", true,
                                      "date", "time",   "boolean"};
// Spark has no type for a time of day: it stays the string the export
// writes.
constexpr TypeNames kSparkTypes = {"STRING", "BIGINT", "DECIMAL", true,
                                   "DATE",   "STRING", "BOOLEAN"};
// SQLite keeps an exact decimal, a date and a time as the text the export
// writes, and a boolean as 0 or 1.
constexpr TypeNames kSqliteTypes = {"TEXT", "INTEGER", "TEXT",   false,
                                    "TEXT", "TEXT",    "INTEGER"};
constexpr TypeNames kFrictionlessTypes = {"string", "integer", "number", false,
                                          "date",   "time",    "boolean"};

// A decimal(8,2) becomes "DECIMAL(8,2)" for DuckDB, "numeric(8,2)" for PostgreSQL, and plain
// "TEXT" for SQLite, whose decimalScaled is false. Text leaves the switch and takes the last
// return.
std::string TypeName(const TypeNames& names, const SchemaField& field) {
  switch (KindOf(field)) {
    case TypeKind::kText:
      break;
    case TypeKind::kInteger:
      return std::string(names.integer);
    case TypeKind::kDecimal:
      if (names.decimalScaled) {
        return std::string(names.decimal) + "(" +
               std::to_string(field.type.type.precision) + "," +
               std::to_string(field.type.type.scale) + ")";
      }
      return std::string(names.decimal);
    case TypeKind::kDate:
      return std::string(names.date);
    case TypeKind::kTime:
      return std::string(names.time);
    case TypeKind::kBoolean:
      return std::string(names.boolean);
  }
  return std::string(names.text);
}

// The columns of the table, in the order of the CSV, each as "NAME TYPE".
std::vector<std::string> TableColumns(const SchemaRequest& request,
                                      const TypeNames& names) {
  // The order is a contract: PostgreSQL's \copy and SQLite's INSERT name no columns, so both fill
  // the table by position. A column added or moved here must move in the export and in Sqlite's
  // list of values too.
  const std::string text = " " + std::string(names.text);
  const std::string integer = " " + std::string(names.integer);
  const std::string notNull = " NOT NULL";
  std::vector<std::string> columns = {Identifier("file") + text + notNull,
                                      Identifier("line") + integer + notNull};
  if (request.offset) {
    columns.push_back(Identifier("offset") + integer + notNull);
  }
  if (request.codePage) {
    columns.push_back(Identifier("code_page") + text + notNull);
  }
  for (const SchemaField& field : request.fields) {
    // Fields get no NOT NULL, unlike the columns around them: a typed value that is blank or does
    // not fit its type arrives as a null.
    columns.push_back(Identifier(field.column) + " " + TypeName(names, field));
  }
  columns.push_back(Identifier("body") + text + notNull);
  // Nullable, as a message may have no separator.
  columns.push_back(Identifier("separator") + text);
  return columns;
}

// The separator goes before each part but the first, so one part comes back unchanged and no parts
// give an empty string.
std::string Joined(const std::vector<std::string>& parts,
                   std::string_view between) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    joined += (i > 0 ? std::string(between) : "") + parts[i];
  }
  return joined;
}

// Makes one view in either of two ways. The CSV is flat, so its columns pass straight through
// SELECT *; a JSON line nests its fields in an object, so each must be picked out and renamed to
// give the view the same column names.
std::string DuckDb(const SchemaRequest& request) {
  const std::string head =
      "CREATE OR REPLACE VIEW " + Identifier(request.table) + " AS\n";
  if (request.csv) {
    std::vector<std::string> columns = {"'file': 'VARCHAR'",
                                        "'line': 'BIGINT'"};
    if (request.offset) {
      columns.emplace_back("'offset': 'BIGINT'");
    }
    if (request.codePage) {
      columns.emplace_back("'code_page': 'VARCHAR'");
    }
    for (const SchemaField& field : request.fields) {
      // In read_csv's columns argument both the name and the type are SQL strings, not
      // identifiers. A column it's of decimal(8,2) is written 'it''s': 'DECIMAL(8,2)'.
      columns.push_back(SqlString(field.column) + ": " +
                        SqlString(TypeName(kDuckDbTypes, field)));
    }
    columns.emplace_back("'body': 'VARCHAR'");
    columns.emplace_back("'separator': 'VARCHAR'");
    // A quoted empty field is an empty text, an unquoted one a null.
    return head + "SELECT * FROM read_csv(" + SqlString(request.data) +
           ", header = true, auto_detect = false, delim = ',', quote = '\"', "
           "escape = '\"', allow_quoted_nulls = false, columns = {\n  " +
           Joined(columns, ",\n  ") + "\n});\n";
  }
  // Two lists grow side by side: `columns` declares the JSON keys that read_json is to parse, and
  // `selected` what the view shows of them. A key added to one alone is either parsed and not
  // shown, or selected and not found.
  std::vector<std::string> selected = {Identifier("file"), Identifier("line")};
  std::vector<std::string> columns = {"'file': 'VARCHAR'", "'line': 'BIGINT'"};
  if (request.offset) {
    selected.push_back(Identifier("offset"));
    columns.emplace_back("'offset': 'BIGINT'");
  }
  if (request.codePage) {
    // The JSON key is codePage and the CSV's header code_page; the alias makes the view's column
    // the same from both.
    selected.push_back(Identifier("codePage") + " AS " +
                       Identifier("code_page"));
    columns.emplace_back("'codePage': 'VARCHAR'");
  }
  std::vector<std::string> members;
  for (const SchemaField& field : request.fields) {
    selected.push_back(Identifier("fields") + "." + Identifier(field.key) +
                       " AS " + Identifier(field.column));
    // A member's name is quoted twice over: as an identifier inside the type, then with the whole
    // type as an SQL string. The key it's ends up as 'STRUCT("it''s" VARCHAR)'.
    members.push_back(Identifier(field.key) + " " +
                      TypeName(kDuckDbTypes, field));
  }
  // With no fields the entry is left out, rather than declared as a STRUCT without members.
  if (!members.empty()) {
    columns.push_back("'fields': " +
                      SqlString("STRUCT(" + Joined(members, ", ") + ")"));
  }
  selected.push_back(Identifier("body"));
  selected.push_back(Identifier("separator"));
  // In the JSON Lines the body is a list of lines, where the CSV has it as one text; the view's
  // body column differs in type accordingly.
  columns.emplace_back("'body': 'VARCHAR[]'");
  columns.emplace_back("'separator': 'VARCHAR'");
  return head + "SELECT " + Joined(selected, ", ") + "\nFROM read_json(" +
         SqlString(request.data) +
         ", format = 'newline_delimited', columns = {\n  " +
         Joined(columns, ",\n  ") + "\n});\n";
}

// An argument of a dot command of the sqlite3 shell: between double quotes,
// in which a backslash escapes.
std::string ShellArgument(std::string_view text) {
  // Quoted would not do here, since the shell does not read a doubled quote as one. A path a\b"c
  // becomes "a\\b\"c".
  std::string quoted = "\"";
  for (const char byte : text) {
    if (byte == '"' || byte == '\\') {
      quoted += '\\';
    }
    quoted += byte;
  }
  return quoted + "\"";
}

// The script runs in steps that depend on their order: make the table, import the lines into a
// temporary table with one column j, unpack them with json_extract and json_each, then drop the
// temporary table. The separator is set before the import so that a line stays one value, and put
// back to the shell's usual "|" at the end.
std::string Sqlite(const SchemaRequest& request) {
  const std::string table = Identifier(request.table);
  const std::string staging = "temp." + Identifier(request.table + "_json");
  // A value of the JSON line: by its path, or, for a key that a path
  // cannot quote, by looking the key up among the fields.
  const auto value = [](const SchemaField& field) {
    // The key it's gives the path '$.fields."it''s"'. A key holding a double quote would end the
    // quoted part of the path early, so it is compared as a plain string instead.
    if (field.key.find('"') == std::string::npos) {
      return "json_extract(j, " + SqlString("$.fields.\"" + field.key + "\"") +
             ")";
    }
    return "(SELECT value FROM json_each(j, '$.fields') WHERE key = " +
           SqlString(field.key) + ")";
  };
  // These must stand in the same order as TableColumns, under the same conditions, because the
  // INSERT matches them to the table by position.
  std::vector<std::string> values = {"json_extract(j, '$.file')",
                                     "json_extract(j, '$.line')"};
  if (request.offset) {
    values.emplace_back("json_extract(j, '$.offset')");
  }
  if (request.codePage) {
    values.emplace_back("json_extract(j, '$.codePage')");
  }
  for (const SchemaField& field : request.fields) {
    values.push_back(value(field));
  }
  // The body's lines are joined by LF into one text. group_concat over an empty array gives null,
  // which the table's NOT NULL body would refuse, so coalesce turns it into an empty text.
  values.emplace_back(
      "coalesce((SELECT group_concat(value, char(10)) FROM json_each(j, "
      "'$.body')), '')");
  values.emplace_back("json_extract(j, '$.separator')");
  // Each JSON line is imported whole as one value: its control bytes are
  // escaped, so the unit separator never stands in it.
  return "CREATE TABLE " + table + " (\n  " +
         Joined(TableColumns(request, kSqliteTypes), ",\n  ") +
         "\n);\nCREATE TEMP TABLE " + Identifier(request.table + "_json") +
         " (j TEXT);\n.separator \"\\037\" \"\\n\"\n.import --schema temp " +
         ShellArgument(request.data) + " " +
         ShellArgument(request.table + "_json") + "\nINSERT INTO " + table +
         " SELECT\n  " + Joined(values, ",\n  ") + "\nFROM " + staging +
         ";\nDROP TABLE " + staging + ";\n.separator \"|\" \"\\n\"\n";
}

// The \copy command has to stay on one line, as psql ends it at the line break. In PostgreSQL's
// CSV format an unquoted empty value is a null and a quoted one an empty text, so no NULL option
// is needed.
std::string Postgres(const SchemaRequest& request) {
  return "CREATE TABLE " + Identifier(request.table) + " (\n  " +
         Joined(TableColumns(request, kPostgresTypes), ",\n  ") +
         "\n);\n\\copy " + Identifier(request.table) + " FROM " +
         SqlString(request.data) + " WITH (FORMAT csv, HEADER true)\n";
}

// Spark matches a JSON schema to the data by name, so the JSON keys are used here: codePage rather
// than code_page, and the fields nested in a STRUCT under their keys, not their columns' names.
std::string Spark(const SchemaRequest& request) {
  const auto name = [](std::string_view text) { return Quoted(text, '`'); };
  std::vector<std::string> columns = {name("file") + " STRING",
                                      name("line") + " BIGINT"};
  if (request.offset) {
    columns.push_back(name("offset") + " BIGINT");
  }
  if (request.codePage) {
    columns.push_back(name("codePage") + " STRING");
  }
  std::vector<std::string> members;
  for (const SchemaField& field : request.fields) {
    members.push_back(name(field.key) + ": " + TypeName(kSparkTypes, field));
  }
  if (!members.empty()) {
    columns.push_back(name("fields") + " STRUCT<" + Joined(members, ", ") +
                      ">");
  }
  // The raw record is declared here, though the DuckDB and SQLite forms leave it out.
  columns.push_back(name("record") + " STRING");
  columns.push_back(name("body") + " ARRAY<STRING>");
  columns.push_back(name("separator") + " STRING");
  return Joined(columns, ", ") + "\n";
}

// The pattern a decimal's string has: its digits before the point, at most
// P - S, with no zero in front but a lone one, then S after it.
std::string DecimalPattern(const DeclaredType& type) {
  // decimal(8,2) has 6 digits before the point and gives ^-?(0|[1-9][0-9]{0,5})\.[0-9]{2}$, which
  // takes 434.64 and refuses 1434640.00. The first digit is matched apart, hence the 5. With
  // precision and scale equal only a lone 0 may stand before the point; with scale 0 there is no
  // point. The scale must not exceed the precision.
  const int whole = type.precision - type.scale;
  std::string pattern = "^-?";
  pattern += whole == 0 ? std::string("0")
                        : "(0|[1-9][0-9]{0," + std::to_string(whole - 1) + "})";
  if (type.scale > 0) {
    pattern += "\\.[0-9]{" + std::to_string(type.scale) + "}";
  }
  return pattern + "$";
}

// Text is the one kind that admits no null: a blank text is an empty string, while a blank value
// of another type is null.
std::string JsonSchemaOf(const SchemaField& field) {
  const DeclaredType& type = field.type.type;
  switch (type.kind) {
    case TypeKind::kText:
      return "{\"type\": \"string\"}";
    case TypeKind::kInteger:
      // The range of a signed 64-bit integer, the same as the BIGINT of the SQL forms.
      return "{\"type\": [\"integer\", \"null\"], \"minimum\": "
             "-9223372036854775808, \"maximum\": 9223372036854775807}";
    case TypeKind::kDecimal:
      return "{\"type\": [\"string\", \"null\"], \"pattern\": " +
             JsonQuoted(DecimalPattern(type)) + "}";
    case TypeKind::kDate:
      // Validators may treat "format" as a mere note, so the pattern is what holds the shape. It
      // checks digits and dashes only: 2026-99-99 matches it.
      return "{\"type\": [\"string\", \"null\"], \"format\": \"date\", "
             "\"pattern\": \"^[0-9]{4}-[0-9]{2}-[0-9]{2}$\"}";
    case TypeKind::kTime:
      return "{\"type\": [\"string\", \"null\"], \"pattern\": "
             "\"^[0-9]{2}:[0-9]{2}:[0-9]{2}$\"}";
    case TypeKind::kBoolean:
      return "{\"type\": [\"boolean\", \"null\"]}";
  }
  return "{}";
}

// The schema is closed: each property listed is required and no other is allowed. So the request's
// offset and codePage must agree with how the export was written, or its lines fail either for a
// missing key or for one too many.
std::string JsonSchema(const SchemaRequest& request) {
  std::vector<std::string> required = {"\"file\"", "\"line\""};
  std::vector<std::string> properties = {
      "\"file\": {\"type\": \"string\"}",
      "\"line\": {\"type\": \"integer\", \"minimum\": 1}"};
  if (request.offset) {
    required.emplace_back("\"offset\"");
    properties.emplace_back(
        "\"offset\": {\"type\": \"integer\", \"minimum\": 0}");
  }
  if (request.codePage) {
    required.emplace_back("\"codePage\"");
    properties.emplace_back("\"codePage\": {\"type\": \"string\"}");
  }
  std::vector<std::string> keys;
  std::vector<std::string> fields;
  // `keys` feeds the inner "required" list and `fields` the inner "properties", so the two must be
  // filled together.
  for (const SchemaField& field : request.fields) {
    keys.push_back(JsonQuoted(field.key));
    fields.push_back(JsonQuoted(field.key) + ": " + JsonSchemaOf(field));
  }
  required.emplace_back("\"fields\"");
  // "fields" is required even when there are none, as an object that must then be empty.
  properties.push_back(
      "\"fields\": {\n      \"type\": \"object\",\n      \"required\": [" +
      Joined(keys, ", ") +
      "],\n      \"additionalProperties\": false,\n      \"properties\": {" +
      (fields.empty()
           ? "}"
           : "\n        " + Joined(fields, ",\n        ") + "\n      }") +
      "\n    }");
  for (const char* key : {"record", "body", "separator"}) {
    required.push_back(std::string("\"") + key + "\"");
  }
  properties.emplace_back("\"record\": {\"type\": \"string\"}");
  properties.emplace_back(
      "\"body\": {\"type\": \"array\", \"items\": {\"type\": \"string\"}}");
  // Required and yet nullable: the key must be present, with null for a message that has no
  // separator.
  properties.emplace_back("\"separator\": {\"type\": [\"string\", \"null\"]}");
  return "{\n  \"$schema\": "
         "\"https://json-schema.org/draft/2020-12/schema\",\n  \"title\": " +
         JsonQuoted(request.table) +
         ",\n  \"type\": \"object\",\n  \"required\": [" +
         Joined(required, ", ") +
         "],\n  \"additionalProperties\": false,\n  \"properties\": {\n    " +
         Joined(properties, ",\n    ") + "\n  }\n}\n";
}

// Describes the CSV, so it uses the column names and code_page. An empty cell counts as missing,
// by missingValues. Each field also carries its start and length in the record, which the fixed
// columns do not have.
std::string Frictionless(const SchemaRequest& request) {
  const auto column = [](std::string_view name, std::string_view type,
                         bool required) {
    return "{\"name\": " + JsonQuoted(name) +
           ", \"type\": " + JsonQuoted(type) +
           (required ? ", \"constraints\": {\"required\": true}" : "") + "}";
  };
  std::vector<std::string> columns = {column("file", "string", true),
                                      column("line", "integer", true)};
  if (request.offset) {
    columns.push_back(column("offset", "integer", true));
  }
  if (request.codePage) {
    columns.push_back(column("code_page", "string", true));
  }
  for (const SchemaField& field : request.fields) {
    std::string descriptor = "{\"name\": " + JsonQuoted(field.column);
    descriptor +=
        ", \"type\": " + JsonQuoted(TypeName(kFrictionlessTypes, field));
    // Narrows the accepted words to the two given, in place of the standard's wider default list.
    if (KindOf(field) == TypeKind::kBoolean) {
      descriptor +=
          ", \"trueValues\": [\"true\"], \"falseValues\": [\"false\"]";
    }
    descriptor += ", \"start\": " + std::to_string(field.start) +
                  ", \"length\": " + std::to_string(field.length) + "}";
    columns.push_back(std::move(descriptor));
  }
  columns.push_back(column("body", "string", true));
  columns.push_back(column("separator", "string", false));
  return "{\n  \"name\": " + JsonQuoted(request.table) +
         ",\n  \"fields\": [\n    " + Joined(columns, ",\n    ") +
         "\n  ],\n  \"missingValues\": [\"\"]\n}\n";
}

}  // namespace

// The switches over the engine have no default, so a compiler can warn when a new engine is not
// handled; the return after the switch serves only a value outside the enum.
SchemaData DataOf(SchemaEngine engine) {
  switch (engine) {
    case SchemaEngine::kDuckDb:
      return SchemaData::kEither;
    case SchemaEngine::kSqlite:
    case SchemaEngine::kSpark:
    case SchemaEngine::kJsonSchema:
      return SchemaData::kJsonLines;
    case SchemaEngine::kPostgres:
    case SchemaEngine::kFrictionless:
      return SchemaData::kCsv;
  }
  return SchemaData::kEither;
}

// Only DuckDB's form looks at request.csv; the others have one kind of data each, as DataOf tells.
// Spark's, the JSON Schema and the Frictionless form make no use of request.data, and Spark's none
// of request.table.
std::string WriteSchema(const SchemaRequest& request) {
  switch (request.engine) {
    case SchemaEngine::kDuckDb:
      return DuckDb(request);
    case SchemaEngine::kSqlite:
      return Sqlite(request);
    case SchemaEngine::kPostgres:
      return Postgres(request);
    case SchemaEngine::kSpark:
      return Spark(request);
    case SchemaEngine::kJsonSchema:
      return JsonSchema(request);
    case SchemaEngine::kFrictionless:
      return Frictionless(request);
  }
  return "";
}

// The limit counts bytes, not characters: 63 ASCII letters pass and 64 do not, nor do 32 letters
// of two bytes each in UTF-8. The text returned has no subject, so that a caller can put the name
// before it.
std::optional<std::string> NameTrouble(SchemaEngine engine,
                                       std::string_view name) {
  if (engine == SchemaEngine::kPostgres && name.size() > kPostgresNameBytes) {
    return "is longer than the " + std::to_string(kPostgresNameBytes) +
           " bytes of a PostgreSQL name, which would cut it short";
  }
  return std::nullopt;
}

}  // namespace tagstamp
