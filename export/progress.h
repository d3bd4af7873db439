// The progress line of a long run, on a terminal: how many sources are done
// and how much has been read, shown once the run has taken a few seconds and
// drawn again a few times a second, on standard error. It is cleared before
// each message and at the end, so that it never stands in the way of one.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "companion/program.h"

namespace tagstamp {

class Progress : public StatusLine {
 public:
  // Draws on the program's standard error only when that is a terminal.
  // `knownBytes` is the size of all sources, when each is a regular file;
  // -1 when a pipe or a device is among them.
  Progress(const Program& program, std::int64_t sources,
           std::int64_t knownBytes);
  ~Progress() override;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Whether it draws at all.
  bool Shown() const { return terminal; }

  // More bytes read, and a source done; either may draw the line.
  void Read(std::uint64_t bytes);
  void SourceDone();

  void Clear() override;

 private:
  void DrawWhenDue();

  const Program& program;
  bool terminal;
  std::int64_t sources;
  std::int64_t knownBytes;
  std::int64_t done = 0;
  std::uint64_t read = 0;
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point nextDraw;
  // The width of the line drawn, 0 while none is.
  std::size_t drawn = 0;
  std::mutex mutex;
};

// `bytes` and `total` in one decimal unit that suits the larger:
// "350 of 800 MB", "1.2 of 5.0 GB"; "1.2 GB" without a total (-1).
std::string BytesOfTotal(std::uint64_t bytes, std::int64_t total);

}  // namespace tagstamp
