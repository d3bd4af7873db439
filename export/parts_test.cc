// The split rule tried at every byte offset of small files that hold every
// edge the line rules have, against a reader of its own written from those
// rules a byte at a time: each split point ends a separator line of the
// file (or is where its data ends), and the lines before it are counted
// as the whole file's reader counts them.
#include "export/parts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "export/export.h"
#include "testing/files.h"
#include "testing/program.h"

namespace tagstamp {
namespace {

using namespace std::string_literals;

const std::string kSep(37, '-');

// A line as the rules read it, a byte at a time.
struct ReadLine {
  std::string text;
  // Where it begins, and where the next line begins.
  std::size_t begin = 0;
  std::size_t next = 0;
  // It ended at a line end (not at the end of the data).
  bool ended = false;
};

struct ReadFile {
  std::vector<ReadLine> lines;
  // Where the data ends: the first byte 26, or the file's end.
  std::size_t dataEnd = 0;
};

ReadFile ReadByTheRules(const std::string& bytes, bool lineFeedEnds) {
  ReadFile file;
  std::size_t at = 0;
  const std::size_t end = std::min(bytes.find('\x1a'), bytes.size());
  file.dataEnd = end;
  while (at < end) {
    ReadLine line;
    line.begin = at;
    bool afterLineFeed = false;
    for (;;) {
      if (at == end) {
        break;
      }
      const char byte = bytes[at++];
      if (byte == '\0') {
        afterLineFeed = false;
        continue;
      }
      if (byte == '\n' && lineFeedEnds) {
        line.ended = true;
        break;
      }
      if (byte == '\r' && !afterLineFeed) {
        if (at < end && bytes[at] == '\n') {
          ++at;
        }
        line.ended = true;
        break;
      }
      afterLineFeed = byte == '\n';
      line.text += byte;
    }
    line.next = at;
    file.lines.push_back(line);
  }
  return file;
}

// Where a part may begin: at 0, and just after each separator line's end.
std::set<std::size_t> MessageStarts(const ReadFile& file) {
  std::set<std::size_t> starts = {0};
  bool expectRecord = true;
  for (const ReadLine& line : file.lines) {
    if (line.text.empty()) {
      continue;
    }
    if (expectRecord) {
      expectRecord = false;
      continue;
    }
    if (line.text.starts_with(kSep)) {
      expectRecord = true;
      if (line.ended) {
        starts.insert(line.next);
      }
    }
  }
  return starts;
}

// The lines that begin before `offset`.
std::int64_t LinesBefore(const ReadFile& file, std::size_t offset) {
  std::int64_t lines = 0;
  for (const ReadLine& line : file.lines) {
    lines += line.begin < offset ? 1 : 0;
  }
  return lines;
}

// Tries the rule from every byte offset, or every `step`-th.
void CheckEveryOffset(const std::string& bytes, LineEnds ends,
                      std::size_t step = 1) {
  const ReadFile file = ReadByTheRules(bytes, ends == LineEnds::kAlsoLineFeed);
  const std::set<std::size_t> starts = MessageStarts(file);
  MemoryBytes source(bytes);
  std::int64_t last = 0;
  for (std::size_t from = 0; from <= bytes.size(); from += step) {
    SCOPED_TRACE("from " + std::to_string(from));
    const SplitPoint point =
        FindSplitPoint(source, static_cast<std::int64_t>(from), ends);
    ASSERT_EQ(point.error, 0);
    const auto at = static_cast<std::size_t>(point.offset);
    // Further on, never further back.
    EXPECT_GE(point.offset, last);
    last = point.offset;
    // From beyond the end of the data every part is empty, whatever the
    // rule finds there.
    if (from > file.dataEnd) {
      continue;
    }
    if (point.ended) {
      EXPECT_EQ(at, file.dataEnd);
    } else {
      EXPECT_GE(at, from);
      EXPECT_EQ(starts.count(at), 1u) << "no message begins at " << at;
    }
    const std::int64_t size = static_cast<std::int64_t>(bytes.size());
    const LinesBetween before =
        CountLinesBetween(source, 0, point.offset, ends);
    const LinesBetween after =
        CountLinesBetween(source, point.offset, size, ends);
    EXPECT_EQ(before.lines, LinesBefore(file, at));
    EXPECT_EQ(before.lines + after.lines,
              static_cast<std::int64_t>(file.lines.size()));
    EXPECT_FALSE(before.endOfData);
    if (::testing::Test::HasFailure()) {
      return;
    }
  }
}

// Files that hold the edges of the line rules and of the messages: CR LF, a
// lone CR, an LF alone, a CR after an LF (which stays in the line), a NUL
// between an LF and a CR (which parts them), dashes cut by a NUL, 36 and 37
// dashes, a separator with text after it, a separator where a record is
// expected, empty and blank lines, a separator at the end with and without
// its line end, and a byte 26 early, late and never.
const std::vector<std::string>& Fixtures() {
  static const auto* const fixtures = new std::vector<std::string>{
      "R1\r\nbody\r\n" + kSep + "\r\nR2\r\nb\r\n" + kSep + "\r\nR3\r\n",
      "R1\rbody\r" + kSep + "\rR2\r" + kSep + "\r" + kSep + "\rR3\r",
      "R1\r\nb\nc\r\n" + kSep + "\n\r\nR2\n\r" + kSep + "\r\n\n\rx\r\n" + kSep +
          "\r\nR3\r\n",
      "R1\r\nb\n\0\rc\r\n--\0" + kSep.substr(2) + "\r\nR2\r\n\0\r\n" + kSep +
          "\0\r\nR3"s,
      "\r\n\r\n" + kSep + "\r\n" + kSep + "\r\n" + kSep + "\r\nR\r\n" + kSep +
          "\r\n\r\n  \r\n" + kSep + " tail\r\n",
      "R1\r\n" + kSep.substr(1) + "\r\nbody\r\n" + kSep + "  \r\n\r\n\r\nR2" +
          "\r\nb\r\n" + kSep,
      "R1\r\nb\r\n" + kSep + "\r\nR2\r\n\x1a" + "b\r\n" + kSep + "\r\nR3\r\n",
      "R1\r\nb\r\n" + kSep + "\r\nR2\r\nb\r\n" + kSep + "\r\n\x1a",
      // Messages after the byte 26, which no part may export.
      "R1\r\nb\r\n" + kSep + "\r\nR2\x1a\r\nb\r\n" + kSep + "\r\nR3\r\nb\r\n" +
          kSep + "\r\nR4\r\nb\r\n" + kSep + "\r\nR5\r\n",
      "\x1a" + kSep + "\r\nR\r\n" + kSep + "\r\n",
      "R1\nbody\n" + kSep + "\nR2\nb\n" + kSep + "\nR3\n",
      "\r" + kSep + "\r\rR\r" + kSep + "\r",
  };
  return *fixtures;
}

TEST(SplitRule, ExactAtEveryOffsetOfTheEdgeFixtures) {
  for (const LineEnds ends : {LineEnds::kAtReturn, LineEnds::kAlsoLineFeed}) {
    for (const std::string& fixture : Fixtures()) {
      SCOPED_TRACE(::testing::PrintToString(fixture));
      CheckEveryOffset(fixture, ends);
    }
  }
}

// Files drawn from seeds, of the pieces the edges are made of.
TEST(SplitRule, ExactAtEveryOffsetOfDrawnFiles) {
  const std::string kPieces[] = {
      "\r\n",     "\r",       "\n",   "\0"s,          "x",
      " ",        "R1",       kSep,   kSep.substr(1), kSep + "\r\n",
      "\r\n\r\n", "body\r\n", "\x1a",
  };
  std::mt19937 random(30);
  for (int file = 0; file < 400; ++file) {
    std::string bytes;
    const int pieces = 4 + static_cast<int>(random() % 20);
    for (int i = 0; i < pieces; ++i) {
      // A byte 26 is rare, so that most files are read to their end.
      std::size_t piece = random() % std::size(kPieces);
      if (kPieces[piece] == "\x1a" && random() % 4 != 0) {
        piece = 0;
      }
      bytes += kPieces[piece];
    }
    SCOPED_TRACE(::testing::PrintToString(bytes));
    for (const LineEnds ends : {LineEnds::kAtReturn, LineEnds::kAlsoLineFeed}) {
      CheckEveryOffset(bytes, ends);
    }
    if (HasFailure()) {
      return;
    }
  }
}

// Messages whose lines are longer than the rule reads at a time, so that
// the lines it looks at, the separators among them, and their line ends,
// fall across its reads.
TEST(SplitRule, ExactWhereLinesAreLongerThanAReadOfTheRule) {
  std::mt19937 random(4096);
  std::string bytes;
  while (bytes.size() < 60000) {
    bytes += "R" + std::string(random() % 6000, 'r') + "\r\n";
    for (int line = static_cast<int>(random() % 3); line > 0; --line) {
      bytes +=
          std::string(random() % 9000, 'b') + (random() % 2 ? "\r\n" : "\r");
    }
    bytes += kSep + std::string(random() % 5000, '-') + "\r\n";
  }
  for (const LineEnds ends : {LineEnds::kAtReturn, LineEnds::kAlsoLineFeed}) {
    CheckEveryOffset(bytes, ends, 61);
  }
  // A separator whose CR is the last byte of a read, from byte 0 (the reads
  // begin after the record's CR, at byte 2): its LF is the first byte of
  // the next read, and belongs to its line end.
  for (std::size_t cr = 4097; cr <= 4097 * 4; cr += 4096) {
    SCOPED_TRACE("CR at " + std::to_string(cr));
    const std::string edge =
        "R\r\n" + std::string(cr - 42, 'b') + "\r\n" + kSep + "\r\nR2\r\n";
    ASSERT_EQ(edge[cr], '\r');
    MemoryBytes source(edge);
    const SplitPoint point = FindSplitPoint(source, 0, LineEnds::kAtReturn);
    EXPECT_FALSE(point.ended);
    EXPECT_EQ(point.offset, static_cast<std::int64_t>(cr) + 2);
  }
}

// The lines of a range read as a stream of its own, counted 64 bytes at a
// time and a window of 64 KiB at a time, against the reader of the rules:
// files drawn from seeds, long enough that the edges fall on both sides of
// the chunks' and the windows' bounds, counted from many first bytes.
TEST(SplitRule, LinesCountedAcrossChunksAndWindows) {
  const std::string kPieces[] = {
      "\r\n", "\r", "\n", "\0"s, "\n\r", "\r\n\r\n", "x", "text of a line ",
      "\x1a",
  };
  // Files of empty lines only, which hold the most line ends a chunk can.
  std::vector<std::string> files = {std::string(140000, '\r'), ""};
  for (int i = 0; i < 70000; ++i) {
    files[1] += "\r\n";
  }
  std::mt19937 random(64);
  for (int file = 0; file < 60; ++file) {
    // Every tenth file spans a few windows.
    const std::size_t size = file % 10 == 0 ? 140000 : 64 + random() % 700;
    std::string bytes;
    while (bytes.size() < size) {
      std::size_t piece = random() % std::size(kPieces);
      // A byte 26 ends the data, so that most files have none.
      if (kPieces[piece] == "\x1a" && random() % 64 != 0) {
        piece = 0;
      }
      bytes += kPieces[piece];
    }
    files.push_back(bytes);
  }
  for (std::size_t file = 0; file < files.size(); ++file) {
    const std::string& bytes = files[file];
    MemoryBytes source(bytes);
    const auto length = static_cast<std::int64_t>(bytes.size());
    std::vector<std::int64_t> firsts = {0, 1, 2, 63, 64, 65};
    for (int i = 0; i < 12; ++i) {
      firsts.push_back(static_cast<std::int64_t>(random() % bytes.size()));
    }
    for (const LineEnds ends : {LineEnds::kAtReturn, LineEnds::kAlsoLineFeed}) {
      for (const std::int64_t first : firsts) {
        for (const std::int64_t last : {length, length - 1, first + 65537}) {
          const std::int64_t end = std::clamp(last, first, length);
          SCOPED_TRACE("file " + std::to_string(file) + ", bytes " +
                       std::to_string(first) + " to " + std::to_string(end) +
                       (ends == LineEnds::kAtReturn ? ", CR" : ", CR or LF"));
          const std::string range =
              bytes.substr(static_cast<std::size_t>(first),
                           static_cast<std::size_t>(end - first));
          const ReadFile read =
              ReadByTheRules(range, ends == LineEnds::kAlsoLineFeed);
          for (const Lanes lanes : {Lanes::kWidest, Lanes::kSixteen}) {
            SCOPED_TRACE(lanes == Lanes::kWidest ? "widest" : "sixteen");
            const LinesBetween counted =
                CountLinesBetween(source, first, end, ends, lanes);
            EXPECT_EQ(counted.lines,
                      static_cast<std::int64_t>(read.lines.size()));
            EXPECT_EQ(counted.endOfData, read.dataEnd < range.size());
            if (counted.endOfData) {
              EXPECT_EQ(counted.endOfDataAt,
                        first + static_cast<std::int64_t>(read.dataEnd));
            }
          }
          if (HasFailure()) {
            return;
          }
        }
      }
    }
  }
}

// The two cases that cost a split point: a file whose lines end in LF alone
// is one line, and a byte 26 ends the data, after which no split point is
// found from before it.
TEST(SplitRule, LineFeedsAloneAndAnEndOfData) {
  const std::string lineFeeds = "R1\nb\n" + kSep + "\nR2\nb\n" + kSep + "\n";
  MemoryBytes lf(lineFeeds);
  for (std::int64_t from = 0; from <= lf.Size(); ++from) {
    const SplitPoint point = FindSplitPoint(lf, from, LineEnds::kAtReturn);
    EXPECT_TRUE(point.ended);
    EXPECT_EQ(point.offset, lf.Size());
  }
  const std::string ended = "R1\r\nb\r\n\x1a" + kSep + "\r\nR2\r\n";
  MemoryBytes eod(ended);
  const SplitPoint point = FindSplitPoint(eod, 1, LineEnds::kAtReturn);
  EXPECT_TRUE(point.ended);
  EXPECT_EQ(point.offset, 7);
  const LinesBetween lines =
      CountLinesBetween(eod, 0, eod.Size(), LineEnds::kAtReturn);
  EXPECT_EQ(lines.lines, 2);
  EXPECT_TRUE(lines.endOfData);
  EXPECT_EQ(lines.endOfDataAt, 7);
}

// Each record line's offset and number, from the reader of the rules.
std::vector<std::pair<std::int64_t, std::int64_t>> Records(
    const ReadFile& file) {
  std::vector<std::pair<std::int64_t, std::int64_t>> records;
  bool expectRecord = true;
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    const ReadLine& line = file.lines[i];
    if (line.text.empty()) {
      continue;
    }
    if (expectRecord) {
      expectRecord = false;
      records.emplace_back(static_cast<std::int64_t>(i) + 1,
                           static_cast<std::int64_t>(line.begin));
    } else if (line.text.starts_with(kSep)) {
      expectRecord = true;
    }
  }
  return records;
}

class Offsets : public FreshDirectoryTest {};

// --offset gives each record line's first byte (a NUL that the line drops
// too), read in blocks of any size, so that lines cross them, and by either
// rule of line ends.
TEST_F(Offsets, EachRecordLinesFirstByte) {
  WriteBytes("S.INI", "Id,1,2,N\r\n");
  const int quiet = ::open("/dev/null", O_WRONLY);
  for (const std::string& fixture : Fixtures()) {
    SCOPED_TRACE(::testing::PrintToString(fixture));
    WriteBytes("M.TXT", fixture);
    for (const bool lineFeeds : {false, true}) {
      const ReadFile file = ReadByTheRules(fixture, lineFeeds);
      for (const int block : {1, 2, 3, 5, 8, 64, 65536}) {
        SCOPED_TRACE("block " + std::to_string(block));
        const char* argv[] = {"tagstamp-export",
                              "-s",
                              "S.INI",
                              "--offset",
                              "-e",
                              "CP437",
                              "--newline",
                              lineFeeds ? "lf" : "crlf",
                              "-o",
                              "OUT",
                              "M.TXT",
                              nullptr};
        ASSERT_EQ(RunExport(11, const_cast<char**>(argv), quiet,
                            static_cast<std::size_t>(block)),
                  0);
        std::istringstream out(ReadBytes("OUT").value_or(""));
        std::vector<std::pair<std::int64_t, std::int64_t>> exported;
        for (std::string line; std::getline(out, line);) {
          const nlohmann::json message = nlohmann::json::parse(line);
          exported.emplace_back(message["line"], message["offset"]);
        }
        EXPECT_EQ(exported, Records(file));
      }
    }
  }
  ::close(quiet);
}

// The export of a file's part, or of all of it, in this process, with its
// messages in *said when asked for, and large files cut in parts of
// `partBytes` when -j asks for more than one job.
std::string Exported(std::vector<std::string> args, int quiet,
                     std::int64_t partBytes = kPartBytes,
                     std::string* said = nullptr, int status = 0) {
  // A run that fails leaves an output file as it was: the output goes to
  // standard output, put on a file for the while.
  const bool failing = status != 0;
  std::vector<std::string> all = {"tagstamp-export", "-s", "S.INI"};
  if (!failing) {
    all.insert(all.end(), {"-o", "OUT"});
  }
  all.insert(all.end(), args.begin(), args.end());
  int standardOutput = -1;
  if (failing) {
    const int file = ::open("OUT", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    standardOutput = ::dup(1);
    ::dup2(file, 1);
    ::close(file);
  }
  std::vector<char*> argv;
  for (std::string& arg : all) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  const int messages = said != nullptr
                           ? ::open("SAID", O_WRONLY | O_CREAT | O_TRUNC, 0600)
                           : quiet;
  EXPECT_EQ(RunExport(static_cast<int>(all.size()), argv.data(), messages,
                      kReadBlockSize, partBytes),
            status);
  if (failing) {
    ::dup2(standardOutput, 1);
    ::close(standardOutput);
  }
  if (said != nullptr) {
    ::close(messages);
    *said = ReadBytes("SAID").value_or("");
  }
  return ReadBytes("OUT").value_or("(none)");
}

class Parts : public FreshDirectoryTest {};

// Concatenated, the N parts of a file are its export, byte for byte, with
// N up to its size (so that the rule is asked from every byte offset), in
// both formats, with absolute lines and offsets, and only part 1 of a CSV
// with the header; past a byte 26 every part is empty.
TEST_F(Parts, TogetherThePartsAreTheWholeExport) {
  WriteBytes("S.INI", "Id,1,2,N\r\n");
  const int quiet = ::open("/dev/null", O_WRONLY);
  for (const std::string& fixture : Fixtures()) {
    SCOPED_TRACE(::testing::PrintToString(fixture));
    WriteBytes("M.TXT", fixture);
    for (const char* format : {"jsonl", "csv"}) {
      const std::vector<std::string> kAsked = {"-f", format, "--offset", "-e",
                                               "CP437"};
      std::vector<std::string> whole = kAsked;
      whole.push_back("M.TXT");
      const std::string expected = Exported(whole, quiet);
      // With as many parts as bytes, a part is asked for from each offset.
      for (const std::size_t n :
           {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5},
            fixture.size(), fixture.size() + 3}) {
        std::string joined;
        for (std::size_t k = 1; k <= n; ++k) {
          std::vector<std::string> part = kAsked;
          part.push_back("--part=" + std::to_string(k) + "/" +
                         std::to_string(n));
          part.push_back("M.TXT");
          joined += Exported(part, quiet);
        }
        ASSERT_EQ(joined, expected) << format << ", " << n << " parts";
      }
    }
  }
  ::close(quiet);
}

// With several jobs a file is cut in parts, here at every byte offset, and
// exported at once, each part in its turn: what is written and what is said
// is what one job writes and says, with several sources too, whatever part
// of a file --part asks for, and in both formats.
TEST_F(Parts, SeveralJobsWriteAndSayWhatOneDoes) {
  WriteBytes("S.INI", "Id,1,2,N\r\n");
  // A source that mixes line ends, and one whose byte stops it in a part
  // of its own.
  WriteBytes("MIXED.TXT", "R1\r\nb\nc\r\n" + kSep + "\r\nR2\r\nd\ne\r\n" +
                              kSep + "\r\nR3\r\n");
  WriteBytes("BAD.TXT", "R1\r\nb\r\n" + kSep + "\r\nR2\r\nb\r\n" + kSep +
                            "\r\nR3 \xFF\r\nb\r\n" + kSep + "\r\nR4\r\nb\r\n");
  const int quiet = ::open("/dev/null", O_WRONLY);
  for (const std::string& fixture : Fixtures()) {
    SCOPED_TRACE(::testing::PrintToString(fixture));
    WriteBytes("M.TXT", fixture);
    for (const char* format : {"jsonl", "csv"}) {
      SCOPED_TRACE(format);
      const std::vector<std::string> kAsked = {"-f", format, "--offset", "-e",
                                               "CP437"};
      const std::vector<std::vector<std::string>> kRuns = {
          {"M.TXT"},
          {"--part=2/3", "M.TXT"},
          {"M.TXT", "MIXED.TXT", "M.TXT"},
      };
      for (const std::vector<std::string>& sources : kRuns) {
        std::vector<std::string> args = kAsked;
        args.insert(args.end(), sources.begin(), sources.end());
        std::vector<std::string> one = args;
        one.push_back("-j1");
        std::string saidByOne;
        const std::string byOne = Exported(one, quiet, 1, &saidByOne);
        for (const char* jobs : {"-j2", "-j4"}) {
          std::vector<std::string> several = args;
          several.push_back(jobs);
          std::string said;
          ASSERT_EQ(Exported(several, quiet, 1, &said), byOne) << jobs;
          ASSERT_EQ(said, saidByOne) << jobs;
        }
      }
    }
  }
  // A byte that is no text stops its source in whatever part it lies:
  // neither what comes after it in the source, nor what is said of it,
  // changes with the jobs.
  std::string saidByOne;
  const std::string byOne =
      Exported({"-j1", "BAD.TXT", "MIXED.TXT"}, quiet, 1, &saidByOne, 1);
  std::string said;
  EXPECT_EQ(Exported({"-j4", "BAD.TXT", "MIXED.TXT"}, quiet, 1, &said, 1),
            byOne);
  EXPECT_EQ(said, saidByOne);
  EXPECT_NE(saidByOne.find("BAD.TXT:7: byte 0xFF at column 4 is not UTF-8"),
            std::string::npos)
      << saidByOne;
  EXPECT_NE(byOne.find("\"file\":\"MIXED.TXT\""), std::string::npos);
  EXPECT_EQ(byOne.find("\"R4\""), std::string::npos);
  ::close(quiet);
}

// --parts says in one pass where each part begins and its first line, and
// where a byte 26 ends the data; a part told its first line counts nothing
// before it, and exports what it would have with the lines counted.
TEST_F(Parts, ThePartsAndTheirFirstLines) {
  WriteBytes("S.INI", "Id,1,2,N\r\n");
  const std::string kFile = "R1\r\nb\r\n" + kSep + "\r\nR2\r\nb\r\n" + kSep +
                            "\r\nR3\r\n\x1a" + "R4\r\nb\r\n" + kSep +
                            "\r\nR5\r\n";
  WriteBytes("M.TXT", kFile);
  ProgramOptions options;
  options.program = ExporterPath();
  const RunResult parts = RunProgram({"--parts=4", "M.TXT"}, options);
  EXPECT_EQ(parts.exitStatus, 0);
  EXPECT_EQ(parts.stderrBytes, "");
  EXPECT_EQ(
      parts.stdoutBytes,
      "{\"file\":\"M.TXT\",\"size\":" + std::to_string(kFile.size()) +
          // Part 2 is asked from byte 36, in the first separator, and
          // begins after the second; part 3, asked from beyond the byte 26,
          // is empty, as part 4 is.
          ",\"parts\":[{\"part\":1,\"start\":0,\"end\":92,\"firstLine\":1,"
          "\"lines\":6},{\"part\":2,\"start\":92,\"end\":96,\"firstLine\":7,"
          "\"lines\":1},{\"part\":3,\"start\":96,\"end\":96,\"firstLine\":8,"
          "\"lines\":0},{\"part\":4,\"start\":96,\"end\":96,\"firstLine\":8,"
          "\"lines\":0}],\"lines\":7,\"endOfData\":96}\n");
  const nlohmann::json told = nlohmann::json::parse(parts.stdoutBytes);
  const int quiet = ::open("/dev/null", O_WRONLY);
  for (const nlohmann::json& part : told["parts"]) {
    const std::string k =
        "--part=" + std::to_string(part["part"].get<int>()) + "/4";
    SCOPED_TRACE(k);
    EXPECT_EQ(
        Exported(
            {k, "--first-line=" + std::to_string(part["firstLine"].get<int>()),
             "M.TXT"},
            quiet),
        Exported({k, "M.TXT"}, quiet));
  }
  ::close(quiet);
}

// Standard output on a regular file that holds text already: with several
// jobs the export lands where one job's writes put it, whether the file is
// open at its end, to append or at its start, and the file's offset is left
// where one job leaves it, so that the next write follows the export; with
// standard error on the same file, what is said lands among the rows as it
// does with one job.
TEST_F(Parts, StandardOutputOnAFileThatHoldsText) {
  WriteBytes("S.INI", "Id,1,2,N\r\n");
  // Line feeds alone in bodies, which are warned of once each source is read.
  std::string source;
  for (int i = 0; i < 40; ++i) {
    source += "R" + std::to_string(i) + "\r\nb\nc\r\n" + kSep + "\r\n";
  }
  WriteBytes("M.TXT", source);
  const int quiet = ::open("/dev/null", O_WRONLY);
  struct Case {
    const char* name;
    int flags;
    bool atEnd;
    bool saidThere;
  };
  const Case kCases[] = {
      {"open at its end", O_WRONLY, true, false},
      {"open to append", O_WRONLY | O_APPEND, true, false},
      {"open at its start", O_WRONLY, false, false},
      {"with standard error on it", O_WRONLY, true, true},
  };
  // The exit status and the file after the run and one more write.
  const auto run = [&](const Case& c, const char* jobs) {
    WriteBytes("OUT", "text already there\n");
    const int file = ::open("OUT", c.flags);
    if (c.atEnd) {
      ::lseek(file, 0, SEEK_END);
    }
    const int kept = ::dup(1);
    ::dup2(file, 1);
    std::vector<std::string> all = {"tagstamp-export", "-s",   "S.INI", jobs,
                                    "M.TXT",           "M.TXT"};
    std::vector<char*> argv;
    for (std::string& arg : all) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const int status = RunExport(static_cast<int>(all.size()), argv.data(),
                                 c.saidThere ? file : quiet, kReadBlockSize, 1);
    EXPECT_EQ(::write(1, "next\n", 5), 5);
    ::dup2(kept, 1);
    ::close(kept);
    ::close(file);
    return std::to_string(status) + ":" + ReadBytes("OUT").value_or("");
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string byOne = run(c, "-j1");
    EXPECT_EQ(run(c, "-j4"), byOne);
    EXPECT_TRUE(byOne.starts_with("0:")) << byOne;
  }
  ::close(quiet);
}

// A write that fails with several jobs ends the run as with one: the same
// status and words, and the file holds the start of the export, nothing of
// the parts after the failure, though the room for some was found. Each
// part's output is more than memory holds for it, so a part in its turn
// writes straight on, and the others hold theirs in files until then. A full
// file system here is a small one mounted for the test.
TEST_F(Parts, AFailedWriteLeavesOnlyTheStartOfTheExport) {
  WriteBytes("S.INI", "Id,1,2,N\r\n");
  std::string source;
  for (int i = 0; source.size() < (std::size_t{3} << 20); ++i) {
    source +=
        "R" + std::to_string(i) + "\r\nbody of the message\r\n" + kSep + "\r\n";
  }
  WriteBytes("M.TXT", source);
  ProgramOptions options;
  options.program = ExporterPath();
  const RunResult whole = RunProgram({"-s", "S.INI", "-j1", "M.TXT"}, options);
  ASSERT_EQ(whole.exitStatus, 0);
  ASSERT_EQ(::mkdir("SMALL", 0700), 0);
  const bool small = ::system(
                         "mount -t tmpfs -o size=1m tmpfs SMALL "
                         "2>/dev/null") == 0;
  struct Case {
    const char* name;
    std::string output;
    std::optional<std::uint64_t> sizeLimit;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"a limit of file size", "OUT", std::uint64_t{1000000}, "File too large"},
  };
  if (small) {
    cases.push_back({"a full file system", "SMALL/OUT", std::nullopt,
                     "No space left on device"});
  }
  options.program = "/bin/sh";
  // Without a failure, what is written is the whole export.
  const RunResult fine = RunProgram(
      {"-c", "exec \"$0\" -s S.INI -j4 M.TXT > OUT", ExporterPath()}, options);
  EXPECT_EQ(fine.exitStatus, 0);
  EXPECT_TRUE(ReadBytes("OUT") == whole.stdoutBytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options.fileSizeLimit = c.sizeLimit;
    for (const char* jobs : {"-j1", "-j4"}) {
      SCOPED_TRACE(jobs);
      const RunResult run = RunProgram(
          {"-c",
           "exec \"$0\" -s S.INI " + std::string(jobs) + " M.TXT > " + c.output,
           ExporterPath()},
          options);
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.stderrBytes,
                "tagstamp-export: standard output: " + c.reason + "\n");
      const std::string written = ReadBytes(c.output).value_or("(none)");
      EXPECT_GT(written.size(), std::size_t{0});
      EXPECT_LT(written.size(), whole.stdoutBytes.size());
      EXPECT_TRUE(whole.stdoutBytes.starts_with(written)) << written.size();
      ::unlink(c.output.c_str());
    }
  }
  if (small) {
    EXPECT_EQ(::system("umount SMALL"), 0);
  } else {
    GTEST_LOG_(INFO) << "no small file system could be mounted here; "
                        "only the limit of file size was tried";
  }
}

// A run with several jobs ended by a signal, at any moment, leaves in
// standard output's file the start of the export and nothing else: no part
// lies there ahead of a gap that a part before it would have filled.
TEST_F(Parts, AKilledRunLeavesTheStartOfTheExportOnStandardOutput) {
  ProgramOptions generator;
  generator.program = TAGSTAMP_GENERATE_BINARY;
  ASSERT_EQ(RunProgram({"M.TXT", "S.INI", "40", "3"}, generator).exitStatus, 0);
  ProgramOptions options;
  options.program = ExporterPath();
  const RunResult whole = RunProgram({"-s", "S.INI", "-j1", "M.TXT"}, options);
  ASSERT_EQ(whole.exitStatus, 0);
  options.program = "/bin/sh";
  for (int round = 0; round < 20; ++round) {
    const RunningProgram running = StartProgram(
        {"-c", "exec \"$0\" -s S.INI -j4 M.TXT > OUT", ExporterPath()},
        options);
    ::usleep(static_cast<useconds_t>(5000 + 5000 * round));
    ::kill(running.pid, SIGTERM);
    const RunResult ended = FinishProgram(running);
    SCOPED_TRACE(round);
    // Killed before the shell made the file, there is none.
    const std::string written = ReadBytes("OUT").value_or("");
    EXPECT_TRUE(whole.stdoutBytes.starts_with(written))
        << written.size() << " bytes, ended by signal " << ended.signal;
    ::unlink("OUT");
  }
}

// Runs `tagstamp-export -s S.INI -j4 M.TXT > OUT` kRounds times, M.TXT
// written afresh as `source` before each, and calls `change` once in each
// run, at moments spread over the time a whole run takes in this build; then
// `check` with what the run came to and wrote.
constexpr int kRounds = 20;
void RunsChangedMidway(
    const std::string& source, const std::function<void()>& change,
    const std::function<void(const RunResult&, const std::string&)>& check) {
  ProgramOptions options;
  options.program = "/bin/sh";
  const std::vector<std::string> command = {
      "-c", "exec \"$0\" -s S.INI -j4 M.TXT > OUT", ExporterPath()};
  WriteBytes("M.TXT", source);
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram(command, options).exitStatus, 0);
  const auto span = std::chrono::steady_clock::now() - began;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    WriteBytes("M.TXT", source);
    const RunningProgram running = StartProgram(command, options);
    std::this_thread::sleep_for(span * (2 * round + 1) / (2 * kRounds));
    change();
    const RunResult ended = FinishProgram(running);
    check(ended, ReadBytes("OUT").value_or(""));
  }
}

// The export of the generated source of `megabytes` and `seed` as M.TXT,
// with -j1; the source itself in *source.
std::string GeneratedExport(const std::string& megabytes,
                            const std::string& seed, std::string* source) {
  ProgramOptions generator;
  generator.program = TAGSTAMP_GENERATE_BINARY;
  EXPECT_EQ(
      RunProgram({"M.TXT", "S.INI", megabytes, seed}, generator).exitStatus, 0);
  *source = ReadBytes("M.TXT").value_or("");
  ProgramOptions options;
  options.program = ExporterPath();
  const RunResult whole = RunProgram({"-s", "S.INI", "-j1", "M.TXT"}, options);
  EXPECT_EQ(whole.exitStatus, 0);
  return whole.stdoutBytes;
}

// A file cut shorter while its parts are exported, at any moment, gives the
// start of its export and no part after a gap: the part that finds the file
// ended before its own end stops the source, says so, and the exit status is
// 1. Only the last message may be cut short, as the file was.
TEST_F(Parts, AFileCutShorterWhileReadGivesTheStartOfItsExport) {
  std::string source;
  const std::string whole = GeneratedExport("16", "3", &source);
  ASSERT_GT(source.size(), std::size_t{12} * 1000 * 1000);
  int shrank = 0;
  RunsChangedMidway(
      source, [] { ASSERT_EQ(::truncate("M.TXT", 4 * 1000 * 1000), 0); },
      [&](const RunResult& ended, const std::string& written) {
        // Without its last message, which the cut may have shortened.
        const std::size_t last = written.size() < 2
                                     ? std::string::npos
                                     : written.rfind('\n', written.size() - 2);
        const std::string kept =
            last == std::string::npos ? "" : written.substr(0, last + 1);
        EXPECT_TRUE(whole.starts_with(kept))
            << written.size() << " bytes, exit status " << ended.exitStatus;
        if (ended.exitStatus == 1) {
          ++shrank;
          EXPECT_NE(ended.stderrBytes.find(": it shrank while it was read\n"),
                    std::string::npos)
              << ended.stderrBytes;
        } else {
          EXPECT_EQ(ended.exitStatus, 0) << ended.stderrBytes;
        }
      });
  GTEST_LOG_(INFO) << shrank << " of " << kRounds
                   << " runs found the file cut shorter";
}

// A file whose name comes to name another while its parts are exported (as
// a log is rotated) is read whole, as it was when the run began to split
// it: the output is the export of the one file or of the other, never of a
// mixture.
TEST_F(Parts, AFileReplacedWhileReadIsReadAsItWas) {
  std::string other;
  const std::string otherWhole = GeneratedExport("16", "7", &other);
  std::string source;
  const std::string whole = GeneratedExport("16", "3", &source);
  int replaced = 0;
  WriteBytes("NEW.TXT", other);
  RunsChangedMidway(
      source, [] { ASSERT_EQ(::rename("NEW.TXT", "M.TXT"), 0); },
      [&](const RunResult& ended, const std::string& written) {
        WriteBytes("NEW.TXT", other);
        EXPECT_EQ(ended.exitStatus, 0) << ended.stderrBytes;
        EXPECT_TRUE(written == whole || written == otherWhole)
            << written.size() << " bytes";
        replaced += written == otherWhole;
      });
  GTEST_LOG_(INFO) << kRounds - replaced << " of " << kRounds
                   << " runs read the file that was replaced";
}

TEST_F(Parts, WhatAPartCannotBe) {
  WriteBytes("S.INI", "Id,1,2,N\r\n");
  WriteBytes("M.TXT", "R1\r\n");
  ASSERT_EQ(::mkfifo("FIFO", 0600), 0);
  const std::string kTry = "\nTry 'tagstamp-export --help'.\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case kCases[] = {
      {{"--part=1/2", "FIFO"},
       "FIFO: not a regular file, and --part reads parts of one; give a "
       "file, or read the stream whole\n"},
      {{"--parts=2", "FIFO"},
       "FIFO: not a regular file, and --parts reads parts of one; give a "
       "file, or read the stream whole\n"},
      {{"--part=1/2", "-"},
       "--part reads one regular file; name one SOURCE" + kTry},
      {{"--part=1/2", "M.TXT", "M.TXT"},
       "--part reads one regular file; name one SOURCE" + kTry},
      {{"--part=1/2", "--output-dir=D", "M.TXT"},
       "a part is one stream: --part and --parts take no --output-dir" + kTry},
      {{"--first-line=3", "M.TXT"},
       "--first-line is the first line of a --part; give --part too" + kTry},
      {{"--part=1/2", "--parts=2", "M.TXT"},
       "--parts says where the parts are, --part exports one; give one" + kTry},
      {{"--part=3/2", "M.TXT"},
       "--part takes K/N, the K-th of N parts (1 <= K <= N <= 1000000), not "
       "'3/2'" +
           kTry},
      {{"--part=0/2", "M.TXT"},
       "--part takes K/N, the K-th of N parts (1 <= K <= N <= 1000000), not "
       "'0/2'" +
           kTry},
      {{"--part=2", "M.TXT"},
       "--part takes K/N, the K-th of N parts (1 <= K <= N <= 1000000), not "
       "'2'" +
           kTry},
      {{"--parts=0", "M.TXT"},
       "--parts takes a number of parts from 1 to 1000000, not '0'" + kTry},
      {{"--first-line=-1", "--part=1/1", "M.TXT"},
       "--first-line takes the number of a line, from 1, not '-1'" + kTry},
      {{"-j", "0", "M.TXT"},
       "-j takes a number of jobs from 1 to 4096, not '0'" + kTry},
      {{"--jobs=+2", "M.TXT"},
       "-j takes a number of jobs from 1 to 4096, not '+2'" + kTry},
  };
  ProgramOptions options;
  options.program = ExporterPath();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> args = {"-s", "S.INI"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = RunProgram(args, options);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stdoutBytes, "");
    EXPECT_EQ(run.stderrBytes, "tagstamp-export: " + c.err);
    EXPECT_FALSE(run.timedOut);
  }
}

TEST(SplitRule, NominalStarts) {
  EXPECT_EQ(NominalStart(10, 1, 3), 0);
  EXPECT_EQ(NominalStart(10, 2, 3), 3);
  EXPECT_EQ(NominalStart(10, 3, 3), 6);
  EXPECT_EQ(NominalStart(2, 3, 5), 0);
  // A size whose product with a part would not fit in 64 bits.
  const std::int64_t huge = std::int64_t{1} << 62;
  EXPECT_EQ(NominalStart(huge, kMostParts, kMostParts),
            huge - huge / kMostParts - 1);
}

}  // namespace
}  // namespace tagstamp
