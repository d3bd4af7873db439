// Writes a realistic message file of about the given size, the same bytes for
// the same seed, and a settings file to go with it. KIND ascii (the default)
// writes ASCII text; utf8 and cp437 mix words with accents into the free text
// of the record and into the body, in UTF-8 or in code page 437, so that the
// exporter's paths for text beyond ASCII are measured too; commas writes
// ASCII whose free text holds a comma after about one word in sixty, as
// real text does, so that most messages hold one. The record's fixed fields
// stay ASCII in every kind. typed writes ASCII whose dates are
// all real days, and a settings file that declares a date, a decimal and an
// integer field (the account's digits), for the exporter's typed export.
//   tagstamp_generate SOURCE SETTINGS MEGABYTES [SEED [KIND]]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state(seed) {}
  // splitmix64: small, fast, and the same everywhere.
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // A whole number from low to high, both included.
  int Between(int low, int high) {
    return low + static_cast<int>(Next() %
                                  static_cast<std::uint64_t>(high - low + 1));
  }

 private:
  std::uint64_t state;
};

const char* const kWords[] = {
    "invoice",  "shipment", "the",     "customer", "reported", "delay",
    "please",   "confirm",  "account", "balance",  "order",    "was",
    "received", "on",       "Monday",  "and",      "returned", "damaged",
    "refund",   "pending",  "call",    "back",     "urgent",   "ref",
};

// Words with accents, in UTF-8; CP437 gives each of these letters one byte.
const char* const kAccented[] = {
    "caf\u00e9",        "re\u00e7u",      "\u00e9ch\u00e9ance",
    "M\u00fcller",      "Z\u00fcrich",    "se\u00f1or",
    "na\u00efve",       "d\u00e9j\u00e0", "Gr\u00f6\u00dfe",
    "\u00dcberweisung", "fa\u00e7ade",    "cr\u00e8me",
};

enum class Kind { kAscii, kUtf8, kCp437, kTyped, kCommas };

// The UTF-8 letters of kAccented as CP437 bytes.
std::string ToCp437(const std::string& utf8) {
  static const struct {
    const char* letter;
    char byte;
  } kLetters[] = {{"\u00e9", '\x82'}, {"\u00e7", '\x87'}, {"\u00fc", '\x81'},
                  {"\u00f1", '\xA4'}, {"\u00ef", '\x8B'}, {"\u00e0", '\x85'},
                  {"\u00f6", '\x94'}, {"\u00df", '\xE1'}, {"\u00dc", '\x9A'},
                  {"\u00e8", '\x8A'}};
  std::string out;
  for (std::size_t at = 0; at < utf8.size();) {
    bool found = false;
    for (const auto& [letter, byte] : kLetters) {
      const std::string_view text(letter);
      if (utf8.compare(at, text.size(), text) == 0) {
        out += byte;
        at += text.size();
        found = true;
        break;
      }
    }
    if (!found) {
      out += utf8[at++];
    }
  }
  return out;
}

// Text with a word of accents for about every third word, cut to at most
// `length` bytes at the end of a character.
std::string AccentedText(Random& random, int length, Kind kind) {
  std::string text;
  while (static_cast<int>(text.size()) < length) {
    if (!text.empty()) {
      text += ' ';
    }
    if (random.Between(0, 2) == 0) {
      const std::string word =
          kAccented[random.Next() % (sizeof kAccented / sizeof kAccented[0])];
      text += kind == Kind::kCp437 ? ToCp437(word) : word;
    } else {
      text += kWords[random.Next() % (sizeof kWords / sizeof kWords[0])];
    }
  }
  std::size_t end = static_cast<std::size_t>(length);
  while (kind == Kind::kUtf8 && end > 0 && end < text.size() &&
         (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  text.resize(end);
  return text;
}

std::string Text(Random& random, int length, bool commas = false) {
  std::string text;
  while (static_cast<int>(text.size()) < length) {
    if (!text.empty()) {
      text += commas && random.Between(0, 59) == 0 ? ", " : " ";
    }
    text += kWords[random.Next() % (sizeof kWords / sizeof kWords[0])];
  }
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::string Digits(Random& random, int count) {
  std::string digits;
  for (int i = 0; i < count; ++i) {
    digits += static_cast<char>('0' + random.Between(0, 9));
  }
  return digits;
}

// Columns: 1 account (10), 11 date (8), 19 reference (8), 27 branch (4),
// 31 amount (12), 43 status (6), 49 clerk (12), 61 free text.
std::string RecordLine(Random& random, Kind kind) {
  std::string line = "AC" + Digits(random, 8);
  if (kind == Kind::kTyped) {
    const int day = random.Between(1, 28);
    const int month = random.Between(1, 12);
    line += std::string(1, static_cast<char>('0' + day / 10)) +
            static_cast<char>('0' + day % 10) + "/" +
            static_cast<char>('0' + month / 10) +
            static_cast<char>('0' + month % 10) + "/26";
  } else {
    // One call a statement: the order in which the operands of + are
    // evaluated is the compiler's choice, and the file must not depend on it.
    const std::string second = Digits(random, 2);
    const std::string first = Digits(random, 2);
    line += first + "/" + second + "/26";
  }
  line += "RF" + Digits(random, 6);
  line += "BR" + Digits(random, 2);
  line += Digits(random, 9) + ".00";
  line += random.Between(0, 1) != 0 ? "OPEN  " : "CLOSED";
  line += Text(random, 12);
  const int total = random.Between(60, 120);
  const int rest = total - static_cast<int>(line.size());
  line += kind == Kind::kAscii || kind == Kind::kTyped ? Text(random, rest)
          : kind == Kind::kCommas ? Text(random, rest, true)
                                  : AccentedText(random, rest, kind);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kindName = argc > 5 ? argv[5] : "ascii";
  const Kind kind = kindName == "utf8"     ? Kind::kUtf8
                    : kindName == "cp437"  ? Kind::kCp437
                    : kindName == "typed"  ? Kind::kTyped
                    : kindName == "commas" ? Kind::kCommas
                                           : Kind::kAscii;
  if (argc < 4 || (kind == Kind::kAscii && kindName != "ascii")) {
    std::fprintf(stderr,
                 "usage: %s SOURCE SETTINGS MEGABYTES "
                 "[SEED [ascii|utf8|cp437|typed|commas]]\n",
                 argv[0]);
    return 2;
  }
  const auto target =
      static_cast<std::uint64_t>(std::atof(argv[3]) * 1024 * 1024);
  Random random(argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1);
  const std::string separator(37, '-');

  std::string out;
  out.reserve(1 << 20);
  std::ofstream source(argv[1], std::ios::binary | std::ios::trunc);
  std::uint64_t written = 0;
  while (written < target) {
    out += RecordLine(random, kind) + "\r\n";
    const int bodyLines = random.Between(1, 15);
    for (int i = 0; i < bodyLines; ++i) {
      if (random.Between(0, 9) == 0) {
        out += "\r\n";
      }
      const int length = random.Between(20, 100);
      out += kind == Kind::kAscii || kind == Kind::kTyped ? Text(random, length)
             : kind == Kind::kCommas ? Text(random, length, true)
                                     : AccentedText(random, length, kind);
      if (random.Between(0, 4) == 0) {
        out += std::string(static_cast<std::size_t>(random.Between(1, 8)), ' ');
      }
      out += "\r\n";
    }
    out += separator + "\r\n";
    if (out.size() >= (1 << 20)) {
      source << out;
      written += out.size();
      out.clear();
    }
  }
  source << out;

  std::ofstream settings(argv[2], std::ios::binary | std::ios::trunc);
  if (kind == Kind::kTyped) {
    settings << "; generated for the benchmark, with types\r\n[Fields]\r\n"
                "Account,1,10,N\r\nNumber,3,8,N\r\n;@ integer\r\n"
                "Date,11,8,N\r\n;@ date %d/%m/%y pivot 2000\r\n"
                "Ref,19,8,N\r\nBranch,27,4,Y\r\nAmount,31,12,N\r\n"
                ";@ decimal(12,2) point\r\nStatus,43,6,N\r\n"
                "Clerk,49,12,Y\r\nNote,61,60,Y\r\n";
  } else {
    settings << "; generated for the benchmark\r\n[Fields]\r\n"
                "Account,1,10,N\r\nDate,11,8,N\r\nRef,19,8,N\r\n"
                "Branch,27,4,Y\r\nAmount,31,12,N\r\nStatus,43,6,N\r\n"
                "Clerk,49,12,Y\r\nNote,61,60,Y\r\n";
  }
  return source && settings ? 0 : 1;
}
