// Units of work finished in any order and committed in theirs. A thread
// that finishes a unit before its turn leaves it and takes more work; the
// thread that ends a turn commits the next unit when it is already
// finished, and the one after it, and so on. So no thread waits for a turn
// while there is work to take, and what is in flight stays bounded.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "export/turns.h"

namespace tagstamp {

// A unit finished and waiting for its turn to be committed.
class Finished {
 public:
  virtual ~Finished() = default;
  // In the unit's turn, on whichever thread has it.
  virtual void Commit() = 0;
};

class InOrderCommits {
 public:
  // At most `most` units (at least 1) in flight at once, their turns
  // numbered by `turns`.
  InOrderCommits(Turns* turns, std::int64_t most);

  // Waits until fewer than the most units are in flight; then one more is,
  // until Finish or Leave.
  void Enter();
  // Ends an Enter that took no unit.
  void Leave();
  // Unit `index` is finished: commits it now when it is its turn, and then
  // each finished unit whose turn comes next; otherwise leaves it for the
  // thread that ends the turn before it. A null unit commits nothing, and
  // its turn passes. Each unit's turn ends once, after its Commit, which is
  // destroyed before the next one's begins.
  void Finish(std::int64_t index, std::unique_ptr<Finished> unit);

 private:
  Turns& turns;
  std::int64_t most;
  std::mutex mutex;
  std::condition_variable left;
  std::int64_t inFlight = 0;
  std::map<std::int64_t, std::unique_ptr<Finished>> waiting;
};

}  // namespace tagstamp
