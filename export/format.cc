#include "export/format.h"

#include <bit>
#include <cstdint>

#include "export/block_search.h"
#include "textfile/text.h"

namespace tagstamp {
namespace {

// A byte is escaped in a JSON string when it is below 32, a quote or a
// backslash.
block_search::Block JsonEscaped(block_search::Block block) {
  return (block < 32) | (block == '"') | (block == '\\');
}

// A CSV field is quoted when it holds a comma, a quote or a line end.
block_search::Block CsvQuoted(block_search::Block block) {
  return (block == ',') | (block == '"') | (block == '\r') | (block == '\n');
}

block_search::Block NotAscii(block_search::Block block) { return block >= 128; }

// What IsPlainJson looks for: the bytes that JsonEscaped marks, and those
// that are not ASCII. As signed bytes, the bytes from 128 on are the
// negative ones, so one comparison finds them with those below 32.
block_search::Block JsonEscapedOrNotAscii(block_search::Block block) {
  using SignedBlock = signed char __attribute__((vector_size(16)));
  return std::bit_cast<block_search::Block>(std::bit_cast<SignedBlock>(block) <
                                            32) |
         (block == '"') | (block == '\\');
}

// What IsPlainCsv looks for.
block_search::Block CsvQuotedOrNotAscii(block_search::Block block) {
  return CsvQuoted(block) | NotAscii(block);
}

std::size_t FirstJsonEscaped(std::string_view text, std::size_t at) {
  return block_search::FirstMarked(text, at, JsonEscaped);
}

// Copies `text` to `to`, without a call when it is short; gives the end.
char* Copy(char* to, std::string_view text) {
  return CopyBytes(to, text.data(), text.size());
}

}  // namespace

void AppendQuoted(std::string* out, std::string_view text) {
  const std::size_t begin = out->size();
  out->resize(begin + text.size() + 2);
  char* const quoted = out->data() + begin;
  quoted[0] = '"';
  Copy(quoted + 1, text);
  quoted[text.size() + 1] = '"';
}

void AppendJsonString(std::string* out, std::string_view text) {
  // Most values need no escape at all.
  std::size_t at = FirstJsonEscaped(text, 0);
  AppendQuoted(out, text.substr(0, at));
  if (at == text.size()) {
    return;
  }
  out->pop_back();
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    switch (byte) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      case '\b':
        out->append("\\b");
        break;
      case '\f':
        out->append("\\f");
        break;
      default: {
        constexpr char kHex[] = "0123456789abcdef";
        const char escape[] = {'\\',           'u', '0', '0', kHex[byte >> 4],
                               kHex[byte & 15]};
        out->append(escape, sizeof escape);
        break;
      }
    }
    const std::size_t run = FirstJsonEscaped(text, at + 1);
    out->append(text.substr(at + 1, run - at - 1));
    at = run;
  }
  out->push_back('"');
}

bool IsPlainJson(std::string_view text) {
  return block_search::FirstMarked(text, 0, [](block_search::Block block) {
           return JsonEscapedOrNotAscii(block);
         }) == text.size();
}

bool IsPlainCsv(std::string_view text) {
  return block_search::FirstMarked(text, 0, [](block_search::Block block) {
           return CsvQuotedOrNotAscii(block);
         }) == text.size();
}

bool AppendPlainJsonString(std::string* out, std::string_view text) {
  if (!IsPlainJson(text)) {
    return false;
  }
  AppendQuoted(out, text);
  return true;
}

bool AppendPlainCsvField(std::string* out, std::string_view text) {
  if (!IsPlainCsv(text)) {
    return false;
  }
  out->append(text);
  return true;
}

bool AppendPlainJsonStrings(std::string* out,
                            std::span<const std::string_view> lines) {
  std::size_t size = lines.empty() ? 0 : lines.size() - 1;
  for (const std::string_view line : lines) {
    if (!IsPlainJson(line)) {
      return false;
    }
    size += line.size() + 2;
  }
  const std::size_t begin = out->size();
  out->resize(begin + size);
  char* to = out->data() + begin;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      *to++ = ',';
    }
    *to++ = '"';
    to = Copy(to, lines[i]);
    *to++ = '"';
  }
  return true;
}

bool AppendPlainCsvLines(std::string* out,
                         std::span<const std::string_view> lines) {
  const auto unquoted = [](block_search::Block block) {
    return (block == '"') | NotAscii(block);
  };
  bool quoted = lines.size() > 1;
  std::size_t size = lines.empty() ? 0 : lines.size() - 1;
  for (const std::string_view line : lines) {
    size += line.size();
    // A quote or a byte of the code page's own asks for the general way.
    // Two lines or more are quoted anyway; a single line is quoted when it
    // holds a comma or a line end.
    const std::size_t at =
        quoted ? block_search::FirstMarked(line, 0, unquoted)
               : block_search::FirstMarked(line, 0, [](block_search::Block b) {
                   return CsvQuotedOrNotAscii(b);
                 });
    if (at == line.size()) {
      continue;
    }
    if (line[at] == '"' || static_cast<unsigned char>(line[at]) >= 128 ||
        block_search::FirstMarked(line, at + 1, unquoted) != line.size()) {
      return false;
    }
    quoted = true;
  }
  const std::size_t begin = out->size();
  out->resize(begin + size + (quoted ? 2 : 0));
  char* to = out->data() + begin;
  if (quoted) {
    *to++ = '"';
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      *to++ = '\n';
    }
    to = Copy(to, lines[i]);
  }
  if (quoted) {
    *to = '"';
  }
  return true;
}

void AppendCsvField(std::string* out, std::string_view text) {
  if (block_search::FirstMarked(text, 0, CsvQuoted) == text.size()) {
    out->append(text);
    return;
  }
  out->push_back('"');
  std::size_t at = 0;
  for (std::size_t quote = text.find('"'); quote != std::string_view::npos;
       quote = text.find('"', at)) {
    out->append(text.substr(at, quote + 1 - at));
    out->push_back('"');
    at = quote + 1;
  }
  out->append(text.substr(at));
  out->push_back('"');
}

}  // namespace tagstamp
