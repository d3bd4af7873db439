// Units finished in any order are committed in theirs, one at a time, with
// no more in flight than the bound, and a thread that finishes a unit before
// its turn goes on to the next instead of waiting for it.
#include "export/jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>
#include <vector>

namespace tagstamp {
namespace {

struct Log {
  std::mutex mutex;
  std::vector<std::int64_t> committed;
  // Units entered and not yet committed, and the most there were at once.
  std::atomic<std::int64_t> inFlight{0};
  std::atomic<std::int64_t> mostInFlight{0};
  // A Commit that began while another was under way.
  std::atomic<bool> overlapped{false};
  std::atomic<bool> committing{false};
};

class Recorded : public Finished {
 public:
  Recorded(Log* to, std::int64_t unit) : log(*to), index(unit) {}
  void Commit() override {
    if (log.committing.exchange(true)) {
      log.overlapped = true;
    }
    {
      const std::lock_guard<std::mutex> hold(log.mutex);
      log.committed.push_back(index);
    }
    --log.inFlight;
    log.committing = false;
  }

 private:
  Log& log;
  std::int64_t index;
};

TEST(InOrderCommits, UnitsFinishedInAnyOrderAreCommittedInTheirs) {
  struct Case {
    const char* name;
    int threads;
    std::int64_t most;
  };
  const Case kCases[] = {
      {"one thread", 1, 1},
      {"four threads, two ahead", 4, 6},
      {"eight threads, none ahead", 8, 8},
      {"more threads than may be in flight", 6, 2},
  };
  constexpr std::int64_t kUnits = 400;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Turns turns;
    InOrderCommits commits(&turns, c.most);
    Log log;
    std::mutex handing;
    std::int64_t next = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < c.threads; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 random(static_cast<unsigned>(30 + t));
        for (;;) {
          commits.Enter();
          std::int64_t unit = 0;
          {
            const std::lock_guard<std::mutex> hold(handing);
            if (next == kUnits) {
              commits.Leave();
              return;
            }
            unit = next++;
          }
          const std::int64_t now = ++log.inFlight;
          for (std::int64_t most = log.mostInFlight;
               now > most &&
               !log.mostInFlight.compare_exchange_weak(most, now);) {
          }
          std::this_thread::sleep_for(
              std::chrono::microseconds(random() % 200));
          // Every seventh unit is lost on the way (as when memory ran out),
          // and its turn passes all the same.
          if (unit % 7 == 3) {
            --log.inFlight;
            commits.Finish(unit, nullptr);
          } else {
            commits.Finish(unit, std::make_unique<Recorded>(&log, unit));
          }
        }
      });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
    std::vector<std::int64_t> expected;
    for (std::int64_t unit = 0; unit < kUnits; ++unit) {
      if (unit % 7 != 3) {
        expected.push_back(unit);
      }
    }
    EXPECT_EQ(log.committed, expected);
    EXPECT_TRUE(turns.IsTurnOf(kUnits));
    EXPECT_LE(log.mostInFlight, c.most);
    EXPECT_FALSE(log.overlapped);
  }
}

// Unit 0 is slow; the other thread finishes units 1 and 2 meanwhile, without
// waiting for their turns, and the thread that ends unit 0's turn commits
// them after it.
TEST(InOrderCommits, AThreadDoesNotWaitForItsTurn) {
  Turns turns;
  InOrderCommits commits(&turns, 3);
  Log log;
  std::promise<void> laterDone;
  std::thread later([&] {
    for (const std::int64_t unit : {1, 2}) {
      commits.Enter();
      ++log.inFlight;
      commits.Finish(unit, std::make_unique<Recorded>(&log, unit));
    }
    laterDone.set_value();
  });
  commits.Enter();
  ++log.inFlight;
  const bool finishedFirst =
      laterDone.get_future().wait_for(std::chrono::seconds(20)) ==
      std::future_status::ready;
  EXPECT_TRUE(finishedFirst) << "the thread of units 1 and 2 waited";
  {
    const std::lock_guard<std::mutex> hold(log.mutex);
    EXPECT_TRUE(log.committed.empty());
  }
  commits.Finish(0, std::make_unique<Recorded>(&log, 0));
  later.join();
  EXPECT_EQ(log.committed, (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_TRUE(turns.IsTurnOf(3));
}

}  // namespace
}  // namespace tagstamp
