// Work done at once, written in order: units of work (sources, or exact
// parts of a file) are numbered in the order their output goes, and each
// writes only in its turn. What a unit makes before its turn is held, in
// memory up to a bound and beyond it in a file without a name, so that
// output that cannot go out yet never piles up in memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "companion/output.h"

namespace tagstamp {

class Turns {
 public:
  // Whether it is the turn of unit `index`; asked from any thread.
  bool IsTurnOf(std::int64_t index) const {
    return current.load(std::memory_order_acquire) == index;
  }
  // Waits until it is the turn of unit `index`.
  void Await(std::int64_t index);
  // Ends the turn of `index`, which it must be; the next one's begins.
  void Pass(std::int64_t index);

 private:
  std::atomic<std::int64_t> current{0};
  std::mutex mutex;
  std::condition_variable passed;
};

// The most a unit holds in memory before its turn.
inline constexpr std::size_t kHeldInMemory = std::size_t{1} << 20;

// A unit's share of one output: a stream, which the unit's thread lends it,
// that writes to the output's descriptor in the unit's turn and before it
// holds what is written. When more is written than memory holds, it goes
// straight to the output if the turn has come meanwhile, and to a file
// without a name otherwise.
class HeldOutput {
 public:
  // Writes to `target` at once when `direct`; otherwise holds, until the
  // turn of unit `index` or Release.
  HeldOutput(OutputStream* stream, int target, bool direct, const Turns* turns,
             std::int64_t index);
  ~HeldOutput();
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

  OutputStream& Stream() { return out; }

  // In the unit's turn: what is held goes to the target, and what is
  // written from now on goes straight to it. The errno of the first write
  // that failed, or 0.
  int Release();
  bool Released() const { return released; }

 private:
  // Where what memory does not hold goes: a descriptor, or -errno.
  static int Spill(void* output);

  OutputStream& out;
  int target;
  bool released;
  const Turns* turns;
  std::int64_t index;
  int spilled = -1;
};

// The directory for files that hold output until its turn: TMPDIR, or /tmp.
std::string ScratchDirectory();

}  // namespace tagstamp
