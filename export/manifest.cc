/*
 * Builds two texts in memory from a finished Manifest and touches no file itself. A small writer
 * class appends JSON to a string: the caller gives the keys, the brackets and their order, and the
 * writer keeps only the depth and whether a comma is due. ManifestJson walks the manifest once
 * with it, and puts LayoutFingerprint's digest above the list of the same fields it was made from.
 * Sha256Sums walks the sources on its own and takes only the exported ones.
 */
#include "export/manifest.h"

#include "companion/json_text.h"
#include "companion/sha256.h"

namespace tagstamp {
namespace {

// A JSON object written a key at a time, each on a line of its own.
class JsonLines {
 public:
  // Only a reference is kept, so the string must outlive the writer.
  explicit JsonLines(std::string* into) : out(*into) {}

  // Writes neither comma nor key, so a nested bracket needs a Key call just before it; the
  // outermost one has none.
  void Open(char bracket) {
    out += bracket;
    ++depth;
    first = true;
  }
  void Close(char bracket) {
    --depth;
    // `first` still set means that nothing came since Open, so an empty list closes on the same
    // line, as []. The depth is lowered before this so that the bracket lines up with the line
    // that opened it.
    if (!first) {
      NewLine();
    }
    out += bracket;
    // The enclosing object or array now holds at least this value, so its next key needs a comma.
    first = false;
  }
  // The key (none inside an array) of the next value.
  void Key(std::string_view key) {
    // The comma is written ahead of the next key, not behind a value, so the last value before a
    // closing bracket has none.
    if (!first) {
      out += ',';
    }
    first = false;
    NewLine();
    if (!key.empty()) {
      out += JsonQuoted(key);
      out += ": ";
    }
  }
  void Text(std::string_view key, std::string_view text) {
    Key(key);
    out += JsonQuoted(text);
  }
  void Number(std::string_view key, std::uint64_t number) {
    Key(key);
    out += std::to_string(number);
  }
  void Flag(std::string_view key, bool flag) {
    Key(key);
    out += flag ? "true" : "false";
  }
  void Null(std::string_view key) {
    Key(key);
    out += "null";
  }
  // A line number, null when there is none.
  void Line(std::string_view key, std::int64_t line) {
    if (line > 0) {
      Number(key, static_cast<std::uint64_t>(line));
    } else {
      Null(key);
    }
  }

 private:
  void NewLine() {
    out += '\n';
    out.append(2 * static_cast<std::size_t>(depth), ' ');
  }

  std::string& out;
  int depth = 0;
  bool first = true;
};

}  // namespace

// The output name is left out, so renaming a field does not change the digest. A field A at 1, 8
// long, without the flag and declared as a date gives "A,1,8,N\n;@ date %Y%m%d\n".
std::string LayoutFingerprint(const std::vector<ManifestField>& fields) {
  // Each kept definition as a settings line ended by an LF, and under it
  // its declared type as its ";@" line: a label holds no comma and a flag
  // is one letter, so the text is read back one way only, whatever bytes a
  // label holds, and a layout without types keeps its digest.
  std::string text;
  for (const ManifestField& field : fields) {
    text += field.label + "," + std::to_string(field.start) + "," +
            std::to_string(field.length) + "," + (field.newLine ? "Y" : "N") +
            "\n";
    if (field.declared) {
      text += ";@ " + field.type + "\n";
    }
  }
  return Sha256Hex(text);
}

std::string ManifestJson(const Manifest& manifest) {
  std::string out;
  JsonLines json(&out);
  json.Open('{');
  json.Number("manifest", 1);
  json.Text("program", manifest.program);
  json.Text("version", manifest.version);
  json.Text("format", manifest.format);
  json.Key("codePages");
  json.Open('[');
  for (const std::string& page : manifest.codePages) {
    json.Text("", page);
  }
  json.Close(']');
  json.Text("newline", manifest.newline);
  json.Flag("keepBlanks", manifest.keepBlanks);
  json.Key("layout");
  json.Open('{');
  json.Text("sha256", LayoutFingerprint(manifest.fields));
  json.Key("fields");
  json.Open('[');
  for (const ManifestField& field : manifest.fields) {
    // An element that is an object still needs Key, with an empty name, for its comma and its
    // indent.
    json.Key("");
    json.Open('{');
    json.Text("label", field.label);
    json.Text("name", field.name);
    json.Number("start", static_cast<std::uint64_t>(field.start));
    json.Number("length", static_cast<std::uint64_t>(field.length));
    json.Flag("newLine", field.newLine);
    json.Text("type", field.type);
    json.Close('}');
  }
  json.Close(']');
  json.Close('}');
  json.Key("sources");
  json.Open('[');
  for (const ManifestSource& source : manifest.sources) {
    json.Key("");
    json.Open('{');
    json.Text("name", source.name);
    // Both keys are written either way, so each source has the same set of keys whether or not it
    // has a digest.
    if (source.digest) {
      json.Number("size", source.digest->size);
      json.Text("sha256", source.digest->sha256);
    } else {
      json.Null("size");
      json.Null("sha256");
    }
    json.Flag("exported", source.exported);
    if (source.exported) {
      json.Null("failure");
    } else {
      json.Text("failure", source.failure);
    }
    json.Key("outputs");
    json.Open('[');
    for (const ManifestOutput& output : source.outputs) {
      json.Key("");
      json.Open('{');
      json.Text("kind", output.kind);
      json.Text("name", output.name);
      json.Number("size", output.digest.size);
      json.Text("sha256", output.digest.sha256);
      json.Close('}');
    }
    json.Close(']');
    // The counts are signed in the struct and must not be negative, or the cast would turn them
    // into huge numbers.
    json.Number("messages", static_cast<std::uint64_t>(source.messages));
    json.Number("problems", static_cast<std::uint64_t>(source.problems));
    json.Line("firstLine", source.firstLine);
    json.Line("lastLine", source.lastLine);
    json.Close('}');
  }
  json.Close(']');
  json.Close('}');
  out += '\n';
  return out;
}

std::string Sha256Sums(const Manifest& manifest) {
  std::string sums;
  for (const ManifestSource& source : manifest.sources) {
    if (!source.exported) {
      continue;
    }
    for (const ManifestOutput& output : source.outputs) {
      std::string name;
      bool escaped = false;
      // The name a\b becomes a\\b and its line starts with a backslash, which tells sha256sum to
      // undo the escapes. A name without these three bytes goes out unchanged.
      for (const char byte : output.name) {
        switch (byte) {
          case '\\':
            name += "\\\\";
            escaped = true;
            break;
          case '\n':
            name += "\\n";
            escaped = true;
            break;
          case '\r':
            name += "\\r";
            escaped = true;
            break;
          default:
            name += byte;
        }
      }
      sums += (escaped ? "\\" : "") + output.digest.sha256 + "  " + name + "\n";
    }
  }
  return sums;
}

}  // namespace tagstamp
