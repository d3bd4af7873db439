// The exporter and the converter cannot disagree: for random settings and
// sources, the messages the exporter gives, laid out as the converter lays
// out a message, are the converter's own output byte for byte; and its CSV
// says of each message what its JSON says.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/program.h"

namespace tagstamp {
namespace {

struct Definition {
  std::string label;
  int start = 0;
  int length = 0;
  bool newLine = false;
};

const std::string kSep(37, '-');

std::string RandomText(std::mt19937& random, std::size_t most) {
  // Bytes of every kind a line can hold, ISO-8859-1 and control bytes too,
  // with blanks and dashes often enough to make separators and trims.
  static const std::string kBytes =
      std::string("ab -----  \t\"\\,\x01\x7f\xe9\xff\n") + std::string(1, '\0');
  std::uniform_int_distribution<std::size_t> size(0, most);
  std::uniform_int_distribution<std::size_t> pick(0, kBytes.size() - 1);
  std::string text;
  for (std::size_t i = size(random); i > 0; --i) {
    text.push_back(kBytes[pick(random)]);
  }
  return text;
}

std::string RandomSource(std::mt19937& random) {
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> lines(0, 30);
  std::string source;
  for (int i = lines(random); i > 0; --i) {
    switch (kind(random)) {
      case 0:
        break;
      case 1:
        source += "   ";
        break;
      case 2:
        source += kSep;
        break;
      case 3:
        source += kSep + RandomText(random, 5) + "  ";
        break;
      default:
        source += RandomText(random, 40);
        break;
    }
    source += kind(random) == 0 ? "\r" : "\r\n";
  }
  return source;
}

std::vector<Definition> RandomTable(std::mt19937& random) {
  std::uniform_int_distribution<int> count(0, 6);
  std::uniform_int_distribution<int> column(1, 20);
  std::uniform_int_distribution<int> length(1, 12);
  std::uniform_int_distribution<int> coin(0, 1);
  static const char* const kLabels[] = {"Id", "Who", "Id", "When", "A_2", "A"};
  std::vector<Definition> table;
  for (int i = count(random); i > 0; --i) {
    table.push_back(Definition{kLabels[random() % 6], column(random),
                               length(random), coin(random) == 1});
  }
  return table;
}

std::string SettingsText(const std::vector<Definition>& table) {
  std::string text = "; made for the test\r\n[Fields]\r\n";
  for (const Definition& field : table) {
    text += field.label + "," + std::to_string(field.start) + "," +
            std::to_string(field.length) + "," + (field.newLine ? "Y" : "N") +
            "\r\n";
  }
  return text;
}

// A JSON string of UTF-8 back to the ISO-8859-1 bytes it was decoded from.
std::string Latin1(const std::string& utf8) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      bytes.push_back(static_cast<char>(byte));
    } else {
      const auto next = static_cast<unsigned char>(utf8[++i]);
      bytes.push_back(static_cast<char>(((byte & 0x03) << 6) | (next & 0x3f)));
    }
  }
  return bytes;
}

// The bytes with those that do not print shown as \xNN, for a failure.
std::string Visible(const std::string& bytes) {
  std::string shown;
  for (const char byte : bytes) {
    const auto code = static_cast<unsigned char>(byte);
    if (code >= 32 && code < 127) {
      shown.push_back(byte);
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      shown += "\\x";
      shown.push_back(kHex[code >> 4]);
      shown.push_back(kHex[code & 15]);
    }
  }
  return shown;
}

// The messages laid out as the converter lays them out.
std::string AsConverted(const std::string& jsonLines,
                        const std::vector<Definition>& table) {
  std::string out;
  std::istringstream lines(jsonLines);
  std::string line;
  while (std::getline(lines, line)) {
    const auto message = nlohmann::ordered_json::parse(line);
    std::size_t j = 0;
    for (const auto& [name, value] : message["fields"].items()) {
      if (j > 0) {
        out += table[j].newLine ? "\r\n" : "  ";
      }
      out += table[j].label + " " + Latin1(value.get<std::string>());
      ++j;
    }
    if (j > 0) {
      out += "\r\n";
    }
    const auto& body = message["body"];
    if (!body.empty()) {
      out += "Message content:-\r\n";
    }
    for (const auto& bodyLine : body) {
      out += Latin1(bodyLine.get<std::string>()) + "\r\n";
    }
    if (!message["separator"].is_null()) {
      out += Latin1(message["separator"].get<std::string>()) + "\r\n";
    }
  }
  return out;
}

// The rows of RFC 4180 text: fields between quotes (their own doubled) or
// not, rows ended by CR LF.
std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char byte = text[i];
    if (quoted) {
      if (byte == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (byte == '"') {
        quoted = false;
      } else {
        field += byte;
      }
    } else if (byte == '"') {
      quoted = true;
    } else if (byte == ',') {
      row.push_back(field);
      field.clear();
    } else if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      row.push_back(field);
      field.clear();
      rows.push_back(row);
      row.clear();
      ++i;
    } else {
      field += byte;
    }
  }
  return rows;
}

// The CSV says of each message what the JSON says of it: the same fields,
// the body lines joined by LF, the separator or nothing.
void ExpectCsvAgrees(const std::string& csv, const std::string& jsonLines,
                     std::size_t fields) {
  const std::vector<std::vector<std::string>> rows = CsvRows(csv);
  ASSERT_FALSE(rows.empty());
  std::istringstream lines(jsonLines);
  std::string line;
  std::size_t r = 1;
  for (; std::getline(lines, line); ++r) {
    ASSERT_LT(r, rows.size());
    const auto message = nlohmann::ordered_json::parse(line);
    const std::vector<std::string>& row = rows[r];
    ASSERT_EQ(row.size(), fields + 4);
    EXPECT_EQ(row[1], std::to_string(message["line"].get<std::int64_t>()));
    std::size_t j = 2;
    for (const auto& [name, value] : message["fields"].items()) {
      EXPECT_EQ(row[j++], value.get<std::string>());
    }
    std::string body;
    for (std::size_t i = 0; i < message["body"].size(); ++i) {
      if (i > 0) {
        body += '\n';
      }
      body += message["body"][i].get<std::string>();
    }
    EXPECT_EQ(row[j++], body);
    EXPECT_EQ(row[j], message["separator"].is_null()
                          ? ""
                          : message["separator"].get<std::string>());
  }
  EXPECT_EQ(r, rows.size());
}

using Agreement = FreshDirectoryTest;

TEST_F(Agreement, TheExportLaidOutIsTheConvertersOutput) {
  std::mt19937 random(4242);
  ProgramOptions exporter;
  exporter.program = ExporterPath();
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    const std::vector<Definition> table = RandomTable(random);
    std::string source = RandomSource(random);
    // Some sources run over many of the exporter's 64 KiB reads, so that
    // lines, CR LF pairs and NULs fall across their edges too.
    if (round % 10 == 0) {
      while (source.size() < 200'000) {
        source += RandomSource(random);
      }
    }
    WriteBytes("S.INI", SettingsText(table));
    WriteBytes("M.TXT", source);
    WriteBytes("OUT.TXT", "");
    const RunResult converted = RunProgram({"M.TXT", "OUT.TXT", "S.INI"});
    ASSERT_EQ(converted.stdoutBytes, "");
    const RunResult exported = RunProgram(
        {"-s", "S.INI", "-e", "ISO-8859-1", "--keep-blanks", "M.TXT"},
        exporter);
    ASSERT_EQ(exported.exitStatus, 0) << exported.stderrBytes;
    ASSERT_EQ(AsConverted(exported.stdoutBytes, table), ReadBytes("OUT.TXT"))
        << "source: " << Visible(source);
    const RunResult csv = RunProgram({"-s", "S.INI", "-e", "ISO-8859-1",
                                      "--keep-blanks", "-f", "csv", "M.TXT"},
                                     exporter);
    ASSERT_EQ(csv.exitStatus, 0) << csv.stderrBytes;
    ExpectCsvAgrees(csv.stdoutBytes, exported.stdoutBytes, table.size());
    if (HasFailure()) {
      return;
    }
  }
}

#if !defined(TAGSTAMP_SANITIZED)
// A record line too large for the memory there is: the converter passes it
// over, so the next line is the record, and both companions read the same
// record from the same line, say the lost line, and end with status 1.
TEST_F(Agreement, ALineTooLargeForMemoryIsPassedOverAlike) {
  const std::string source = std::string(40 * 1024 * 1024, 'R') +
                             "\r\nbody one\r\nbody two\r\n" + kSep + "\r\n";
  WriteBytes("S.INI", "Rec,1,20,N\r\n");
  WriteBytes("M.TXT", source);
  WriteBytes("OUT.TXT", "");
  const std::uint64_t limit = std::uint64_t{30000} * 1024;
  const std::string said =
      "line 1 is too large for the memory there is; passed over, as tagstamp "
      "passes it over";

  ProgramOptions converter;
  converter.addressSpaceLimit = limit;
  const RunResult converted =
      RunProgram({"M.TXT", "OUT.TXT", "S.INI"}, converter);
  EXPECT_EQ(converted.exitStatus, 0);
  EXPECT_EQ(converted.stdoutBytes, "");
  EXPECT_EQ(
      ReadBytes("OUT.TXT"),
      "Rec body one\r\nMessage content:-\r\nbody two\r\n" + kSep + "\r\n");

  ProgramOptions exporter;
  exporter.program = ExporterPath();
  exporter.addressSpaceLimit = limit;
  const RunResult exported = RunProgram({"-s", "S.INI", "M.TXT"}, exporter);
  EXPECT_EQ(exported.exitStatus, 1);
  EXPECT_EQ(exported.stderrBytes, "tagstamp-export: M.TXT:1: " + said + "\n");
  EXPECT_EQ(exported.stdoutBytes,
            "{\"file\":\"M.TXT\",\"line\":2,\"fields\":{\"Rec\":\"body "
            "one\"},\"record\":\"body one\",\"body\":[\"body two\"],"
            "\"separator\":\"" +
                kSep + "\"}\n");

  ProgramOptions checker;
  checker.program = CheckerPath();
  checker.addressSpaceLimit = limit;
  const RunResult checked =
      RunProgram({"-f", "json", "S.INI", "M.TXT"}, checker);
  EXPECT_EQ(checked.exitStatus, 1);
  EXPECT_EQ(checked.stderrBytes, "");
  const auto report = nlohmann::json::parse(checked.stdoutBytes);
  const auto& read = report["source"];
  EXPECT_EQ(read["records"], 1);
  EXPECT_EQ(read["fields"][0]["smallest"], "body one");
  EXPECT_EQ(read["fields"][0]["largest"], "body one");
  bool lostSaid = false;
  for (const auto& finding : report["findings"]) {
    if (finding["what"] == said) {
      lostSaid =
          finding["problem"] == true && finding["places"][0]["line"] == 1;
    }
  }
  EXPECT_TRUE(lostSaid) << checked.stdoutBytes.substr(0, 2000);
}
#endif

}  // namespace
}  // namespace tagstamp
