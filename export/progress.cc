/*
 * Keeps a one-line status on the message descriptor, redrawn in place with a carriage return. No
 * timer runs: Read and SourceDone add to the counts and then draw if the next draw time has come,
 * so a stalled run keeps its old line. One mutex guards the counts, the draw time and the drawn
 * width, which Clear uses to blank the line.
 */
#include "export/progress.h"

#include <cstdio>

#include "companion/wording.h"
#include "textfile/os_file.h"

namespace tagstamp {
namespace {

// A run that ends sooner shows nothing; one that goes on is drawn this often.
constexpr auto kFirstDraw = std::chrono::seconds(2);
constexpr auto kDrawEvery = std::chrono::milliseconds(500);

}  // namespace

std::string BytesOfTotal(std::uint64_t bytes, std::int64_t total) {
  struct Unit {
    double size;
    const char* name;
    // Digits after the point.
    int decimals;
  };
  static constexpr Unit kUnits[] = {{1e12, "TB", 1},
                                    {1e9, "GB", 1},
                                    {1e6, "MB", 0},
                                    {1e3, "kB", 0},
                                    {1, "B", 0}};
  // A negative total must not reach the cast, where -1 would become a huge unsigned number and
  // force TB.
  const double larger = static_cast<double>(
      total >= 0 && static_cast<std::uint64_t>(total) > bytes
          ? static_cast<std::uint64_t>(total)
          : bytes);
  // Bytes serve as the fallback because a larger value of 0 matches no entry. Otherwise the first
  // fit from the top wins: 350000000 of 800000000 fails 1e9, passes 1e6 and gives "350 of 800 MB".
  Unit unit = kUnits[4];
  for (const Unit& candidate : kUnits) {
    if (larger >= candidate.size) {
      unit = candidate;
      break;
    }
  }
  char text[64];
  if (total < 0) {
    std::snprintf(text, sizeof text, "%.*f %s", unit.decimals,
                  static_cast<double>(bytes) / unit.size, unit.name);
  } else {
    std::snprintf(text, sizeof text, "%.*f of %.*f %s", unit.decimals,
                  static_cast<double>(bytes) / unit.size, unit.decimals,
                  static_cast<double>(total) / unit.size, unit.name);
  }
  return text;
}

Progress::Progress(const Program& frame, std::int64_t sourceCount,
                   std::int64_t totalBytes)
    : program(frame),
      terminal(IsTerminal(frame.MessageDescriptor())),
      sources(sourceCount),
      knownBytes(totalBytes),
      started(std::chrono::steady_clock::now()),
      nextDraw(started + kFirstDraw) {
  if (terminal) {
    program.ClearBeforeMessages(this);
  }
}

Progress::~Progress() {
  if (terminal) {
    Clear();
    // Unregisters this object, so that the program keeps no pointer to it once it is destroyed.
    program.ClearBeforeMessages(nullptr);
  }
}

void Progress::Read(std::uint64_t bytes) {
  if (!terminal) {
    return;
  }
  const std::lock_guard<std::mutex> hold(mutex);
  read += bytes;
  DrawWhenDue();
}

void Progress::SourceDone() {
  if (!terminal) {
    return;
  }
  const std::lock_guard<std::mutex> hold(mutex);
  ++done;
  DrawWhenDue();
}

void Progress::DrawWhenDue() {
  const auto now = std::chrono::steady_clock::now();
  if (now < nextDraw) {
    return;
  }
  // Counted from now rather than from the missed time, so a long gap brings one draw and no burst.
  nextDraw = now + kDrawEvery;
  std::string line = std::string(program.Name()) + ": " + std::to_string(done) +
                     " of " + Counted(sources, "source", "sources") +
                     " done, " + BytesOfTotal(read, knownBytes) + " read";
  // The line is drawn over the one before, and blanks cover what is left
  // of a longer one.
  const std::size_t width = line.size();
  // With 40 columns drawn and a new line of 37, three blanks are added, yet 37 is what gets
  // remembered.
  if (drawn > width) {
    line.append(drawn - width, ' ');
  }
  drawn = width;
  (void)WriteAll(program.MessageDescriptor(), "\r" + line);
}

void Progress::Clear() {
  // Called from Program::Say, which the drawing never calls, so the mutex
  // is not held here already.
  const std::lock_guard<std::mutex> hold(mutex);
  if (drawn == 0) {
    return;
  }
  (void)WriteAll(program.MessageDescriptor(),
                 "\r" + std::string(drawn, ' ') + "\r");
  drawn = 0;
}

}  // namespace tagstamp
