// What --output-dir writes beside the outputs: manifest.json, the list of
// the load (each source with its digest, each output with its digest, the
// layout and the program that made them, and no time, so that a second run
// over the same sources gives the same bytes), and SHA256SUMS, the outputs'
// digests in the form `sha256sum -c` reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tagstamp {

inline constexpr std::string_view kManifestName = "manifest.json";
inline constexpr std::string_view kSumsName = "SHA256SUMS";

struct FileDigest {
  std::uint64_t size = 0;
  // 64 lower-case hexadecimal digits.
  std::string sha256;
};

struct ManifestOutput {
  // "messages"
  std::string kind;
  // Its name in the directory.
  std::string name;
  FileDigest digest;
};

struct ManifestSource {
  // As the output names it: "-" for standard input, UTF-8.
  std::string name;
  // The source's bytes, all of them, when it was read to its end.
  std::optional<FileDigest> digest;
  // Every message was written, and the outputs are in the directory.
  bool exported = false;
  // Why not: the first thing said of it on standard error, or that its
  // output could not be made.
  std::string failure;
  std::vector<ManifestOutput> outputs;
  std::int64_t messages = 0;
  std::int64_t problems = 0;
  // The record lines of its first and last message; 0 without a message.
  std::int64_t firstLine = 0;
  std::int64_t lastLine = 0;
};

struct ManifestField {
  std::string label;
  // The name the output gives it.
  std::string name;
  std::int64_t start = 0;
  std::int64_t length = 0;
  bool newLine = false;
  // The type its values were written as ("text", "date %Y%m%d"), and
  // whether a ";@" line declared it (and the export was typed).
  std::string type = "text";
  bool declared = false;
};

struct Manifest {
  std::string program;
  std::string version;
  // "jsonl" or "csv".
  std::string format;
  // How the sources were read and written, each as its option gives it.
  std::vector<std::string> codePages;
  std::string newline;
  bool keepBlanks = false;
  std::vector<ManifestField> fields;
  std::vector<ManifestSource> sources;
};

// The digest of the layout: of each field's label, start, length and flag,
// in order, so that two loads can be told to share a layout.
std::string LayoutFingerprint(const std::vector<ManifestField>& fields);

// manifest.json: one JSON object, two blanks an indent, keys in a fixed
// order, ended by an LF.
std::string ManifestJson(const Manifest& manifest);

// SHA256SUMS: a line for each output of each source exported, in order. A
// name that holds a backslash, an LF or a CR is written with those escaped
// and the line begun with a backslash, as sha256sum writes it.
std::string Sha256Sums(const Manifest& manifest);

}  // namespace tagstamp
