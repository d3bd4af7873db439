// Writes a realistic message file of about the given size, the same bytes for
// the same seed, and a settings file to go with it.
//   tagstamp_generate SOURCE SETTINGS MEGABYTES [SEED]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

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

std::string Text(Random& random, int length) {
  std::string text;
  while (static_cast<int>(text.size()) < length) {
    if (!text.empty()) {
      text += ' ';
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
std::string RecordLine(Random& random) {
  std::string line = "AC" + Digits(random, 8);
  line += Digits(random, 2) + "/" + Digits(random, 2) + "/" + "26";
  line += "RF" + Digits(random, 6);
  line += "BR" + Digits(random, 2);
  line += Digits(random, 9) + ".00";
  line += random.Between(0, 1) != 0 ? "OPEN  " : "CLOSED";
  line += Text(random, 12);
  const int total = random.Between(60, 120);
  line += Text(random, total - static_cast<int>(line.size()));
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s SOURCE SETTINGS MEGABYTES [SEED]\n",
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
    out += RecordLine(random) + "\r\n";
    const int bodyLines = random.Between(1, 15);
    for (int i = 0; i < bodyLines; ++i) {
      if (random.Between(0, 9) == 0) {
        out += "\r\n";
      }
      out += Text(random, random.Between(20, 100));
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
  settings << "; generated for the benchmark\r\n[Fields]\r\n"
              "Account,1,10,N\r\nDate,11,8,N\r\nRef,19,8,N\r\n"
              "Branch,27,4,Y\r\nAmount,31,12,N\r\nStatus,43,6,N\r\n"
              "Clerk,49,12,Y\r\nNote,61,60,Y\r\n";
  return source && settings ? 0 : 1;
}
