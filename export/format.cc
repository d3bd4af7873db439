#include "export/format.h"

#include <array>

namespace tagstamp {
namespace {

// Whether a byte needs more than itself inside a JSON string.
constexpr std::array<bool, 256> kJsonEscaped = [] {
  std::array<bool, 256> escaped{};
  for (int byte = 0; byte < 32; ++byte) {
    escaped[static_cast<std::size_t>(byte)] = true;
  }
  escaped['"'] = true;
  escaped['\\'] = true;
  return escaped;
}();

bool JsonEscaped(char byte) {
  return kJsonEscaped[static_cast<unsigned char>(byte)];
}

}  // namespace

void AppendJsonString(std::string* out, std::string_view text) {
  out->push_back('"');
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t run = at;
    while (run < text.size() && !JsonEscaped(text[run])) {
      ++run;
    }
    out->append(text.substr(at, run - at));
    if (run == text.size()) {
      break;
    }
    const auto byte = static_cast<unsigned char>(text[run]);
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
    at = run + 1;
  }
  out->push_back('"');
}

void AppendCsvField(std::string* out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out->append(text);
    return;
  }
  out->push_back('"');
  for (const char byte : text) {
    if (byte == '"') {
      out->push_back('"');
    }
    out->push_back(byte);
  }
  out->push_back('"');
}

}  // namespace tagstamp
