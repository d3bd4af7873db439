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
#include <map>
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

// Where each unit's output lies in a regular file that units write at their
// own places rather than in turn: the output's offset, then each unit's
// bytes in the units' order. A unit learns its place when it is finished, if
// every unit before it is finished by then and none of them stops what
// comes after it, and writes at once, from the thread that made the bytes;
// otherwise it is placed in its turn, after what is committed before it.
//
// The file takes one write at a time, and a thread that waits for it spins
// in the kernel, on a core that other work could use. So beside the unit in
// its turn, one unit at a time writes when finished; a unit that finds
// another doing so is left to its turn, and its thread goes on.
class Places {
 public:
  // Units are placed from `start`, the output's offset.
  explicit Places(std::int64_t start) : resolvedEnd(start), committed(start) {}

  // Unit `index` is finished with `bytes` to write; `stops` when units after
  // it may be dropped (it stopped its source or the run, or wrote nothing).
  // Its place when it is known now, or -1.
  std::int64_t Finished(std::int64_t index, std::int64_t bytes, bool stops);
  // In a unit's turn: where the bytes committed so far end, which is where
  // the unit's bytes go, or went when it was placed when finished.
  std::int64_t Next();
  // In a unit's turn: `bytes` of it were written, from Next on.
  void Committed(std::int64_t bytes);

  // Whether a unit placed when finished may write now; EndWrite once it
  // has.
  bool BeginWrite() {
    return !writing.exchange(true, std::memory_order_acquire);
  }
  void EndWrite() { writing.store(false, std::memory_order_release); }

 private:
  struct Size {
    std::int64_t bytes = 0;
    bool stops = false;
  };

  std::mutex mutex;
  // The units before `resolved` are finished, and the bytes of all of them
  // end at `resolvedEnd`; `stopped` when one of them stops those after it,
  // whose places are then only known in their turns.
  std::int64_t resolved = 0;
  std::int64_t resolvedEnd;
  bool stopped = false;
  // Units finished after one that is not yet.
  std::map<std::int64_t, Size> waiting;
  std::int64_t committed;
  std::atomic<bool> writing{false};
};

// Ends a run written at places: the file is cut to `end`, where the bytes
// committed end (units written at their places after a failure are not
// kept), and its offset set there, as writes in turn would have left it.
// The errno of a call that failed, or 0.
int EndPlacedOutput(int fd, std::int64_t end);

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
  // turn of unit `index` or Release. With `places`, the target is written
  // at places: what is held goes to the unit's place (PlaceAt, or Release
  // at Next), and what memory does not hold goes to a file, unless the
  // turn has come, when it goes to the target at its offset, set to the
  // unit's place.
  HeldOutput(OutputStream* stream, int target, bool direct, const Turns* turns,
             std::int64_t index, Places* places = nullptr);
  ~HeldOutput();
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

  OutputStream& Stream() { return out; }

  // In the unit's turn: what is held goes to the target, and what is
  // written from now on goes straight to it. The errno of the first write
  // that failed, or 0.
  int Release();
  bool Released() const { return released; }

  // The bytes held, in memory and in the file.
  std::int64_t Held() const;
  // Written at places, before the unit's turn: what is held goes to
  // `offset` of the target, and nothing more is written, unless another
  // unit is writing when finished (false): it then waits for its turn.
  bool PlaceAt(std::int64_t offset);

 private:
  // Where what memory does not hold goes: a descriptor, or -errno.
  static int Spill(void* output);
  // A file without a name for it: its descriptor, or -errno.
  static int Scratch(HeldOutput* self);
  // Written at places from the file's offset: the bytes written so far.
  std::int64_t DirectBytes() const;
  // Writes what is held at `offset` of the target, the file's part first;
  // the errno of a write that failed, or 0, with the bytes written in
  // `placedBytes`.
  int WriteHeldAt(std::int64_t offset);

  OutputStream& out;
  int target;
  bool released;
  const Turns* turns;
  std::int64_t index;
  Places* places;
  int spilled = -1;
  // Written at places, from the file's offset: where it began.
  std::int64_t directFrom = -1;
  // Written at places: whether it was placed, what it wrote there, and the
  // errno of the write that failed.
  bool placed = false;
  std::int64_t placedBytes = 0;
  int placedError = 0;
};

// The directory for files that hold output until its turn: TMPDIR, or /tmp.
std::string ScratchDirectory();

}  // namespace tagstamp
