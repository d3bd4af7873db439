#include "export/jobs.h"

#include <algorithm>
#include <utility>

namespace tagstamp {

InOrderCommits::InOrderCommits(Turns* order, std::int64_t bound)
    : turns(*order), most(std::max<std::int64_t>(1, bound)) {}

void InOrderCommits::Enter() {
  std::unique_lock<std::mutex> hold(mutex);
  left.wait(hold, [&] { return inFlight < most; });
  ++inFlight;
}

void InOrderCommits::Leave() {
  {
    const std::lock_guard<std::mutex> hold(mutex);
    --inFlight;
  }
  left.notify_one();
}

void InOrderCommits::Finish(std::int64_t index,
                            std::unique_ptr<Finished> unit) {
  {
    // Whether it is the unit's turn is asked under the lock that its turn
    // passes under, so that a unit left here is always found.
    const std::lock_guard<std::mutex> hold(mutex);
    if (!turns.IsTurnOf(index)) {
      waiting.emplace(index, std::move(unit));
      return;
    }
  }
  for (;;) {
    if (unit != nullptr) {
      unit->Commit();
      unit.reset();
    }
    {
      const std::lock_guard<std::mutex> hold(mutex);
      --inFlight;
      turns.Pass(index);
      ++index;
      const auto next = waiting.find(index);
      if (next == waiting.end()) {
        break;
      }
      unit = std::move(next->second);
      waiting.erase(next);
    }
    left.notify_one();
  }
  left.notify_one();
}

}  // namespace tagstamp
