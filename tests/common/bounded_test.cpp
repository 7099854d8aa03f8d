/*
 * Tests run_unordered and run_ordered, which run a number of indexed jobs with a limit on how many
 * are in flight at once and pass each index and its result to a callback. run_unordered reports
 * results as jobs finish. run_ordered yields them in index order and returns how many it yielded.
 * It stops starting jobs when yield returns false, when its stop token fires or when yield throws.
 * Sleeps, atomics and a condition variable force the finishing orders and measure how many jobs
 * run at once.
 */
#include "common/bounded.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

namespace orlune::common {
namespace {

using namespace std::chrono_literals;

TEST(RunUnordered, RunsEveryJobOnceWithinTheLimit) {
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  std::vector<int> seen(50, 0);
  run_unordered(
      seen.size(), 4,
      [&](std::size_t i) {
        // now counts this job among those in flight, and the loop below raises peak to it without
        // overwriting a larger value written by another thread.
        int now = ++running;
        int old = peak.load();
        // A failed compare_exchange_weak reloads old, so the loop retries only while now still
        // beats the latest peak.
        while (now > old && !peak.compare_exchange_weak(old, now)) {
        }
        // The sleep keeps jobs in flight long enough to overlap, which is what lets peak reach 2.
        std::this_thread::sleep_for(1ms);
        --running;
        return static_cast<int>(i) * 2;
      },
      [&](std::size_t i, int result) {
        EXPECT_EQ(result, static_cast<int>(i) * 2);
        ++seen[i];
      });
  for (int count : seen) EXPECT_EQ(count, 1);
  EXPECT_LE(peak.load(), 4);
  // A peak of at least 2 shows the jobs ran side by side, not one after another.
  EXPECT_GE(peak.load(), 2);
}

TEST(RunUnordered, DoneCallbacksFollowFinishingOrder) {
  // Job i may only finish after job i + 1 was reported done, so the finishing order is 2, 1, 0.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<bool> reported(3, false);
  std::vector<std::size_t> order;
  run_unordered(
      3, 3,
      [&](std::size_t i) {
        std::unique_lock guard(lock);
        // Job 1 waits for reported[2], and job 0 waits for reported[1], which only the done
        // callback sets. Done callbacks must therefore run as jobs finish, or jobs 1 and 0 would
        // wait forever.
        changed.wait(guard, [&] { return i == 2 || reported[i + 1]; });
        return i;
      },
      [&](std::size_t i, std::size_t) {
        // The chain of waits keeps these callbacks from overlapping, so order needs no lock.
        order.push_back(i);
        std::lock_guard guard(lock);
        reported[i] = true;
        changed.notify_all();
      });
  EXPECT_EQ(order, (std::vector<std::size_t>{2, 1, 0}));
}

TEST(RunOrdered, YieldsInIndexOrderWhateverTheFinishingOrder) {
  std::vector<std::string> out;
  std::size_t yielded = run_ordered(
      6, 3,
      [](std::size_t i) {
        // Job 0 sleeps 30 ms and job 5 only 5 ms, so later indices finish first within the window
        // of 3.
        std::this_thread::sleep_for(std::chrono::milliseconds((6 - static_cast<int>(i)) * 5));
        return std::to_string(i);
      },
      [&](std::size_t i, std::string s) {
        EXPECT_EQ(s, std::to_string(i));
        out.push_back(s);
        return true;
      });
  EXPECT_EQ(yielded, 6u);
  EXPECT_EQ(out, (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
}

TEST(RunOrdered, SlowJobHoldsBackLaterStarts) {
  // Job 0 is slow; with a window of 2, job 2 cannot start before 0 is yielded.
  std::mutex lock;
  std::vector<std::size_t> starts;
  std::atomic<bool> zero_done{false};
  std::atomic<bool> started_two_early{false};
  run_ordered(
      4, 2,
      [&](std::size_t i) {
        {
          std::lock_guard g(lock);
          starts.push_back(i);
        }
        if (i == 2 && !zero_done) started_two_early = true;
        if (i == 0) {
          // The 50 ms gives job 1 time to finish, which frees a slot in the window while job 0 is
          // still unyielded.
          std::this_thread::sleep_for(50ms);
          zero_done = true;
        }
        return i;
      },
      [&](std::size_t, std::size_t) { return true; });
  EXPECT_FALSE(started_two_early.load());
  EXPECT_EQ(starts.size(), 4u);
}

TEST(RunOrdered, FalseFromYieldStopsNewStartsButDrainsStartedOnes) {
  std::atomic<int> ran{0};
  std::vector<std::size_t> got;
  std::size_t yielded = run_ordered(
      100, 3,
      [&](std::size_t i) {
        ++ran;
        return i;
      },
      [&](std::size_t i, std::size_t) {
        got.push_back(i);
        // Yield refuses at index 1. Jobs that had already started still run and are yielded in
        // order.
        return i != 1;
      });
  EXPECT_GE(yielded, 2u);
  EXPECT_LE(yielded, 5u);  // indices 0 and 1 plus at most a full window started meanwhile
  // ran equals yielded, so every started job was handed to yield and none was dropped.
  EXPECT_EQ(static_cast<std::size_t>(ran.load()), yielded);
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i);
}

TEST(RunOrdered, StopEndsTheWaitWithoutStartingMore) {
  std::stop_source source;
  std::atomic<int> ran{0};
  std::size_t yielded = run_ordered(
      1000, 2,
      [&](std::size_t i) {
        // The fifth job asks for a stop. With a window of 2, only a few more jobs can already be
        // running.
        if (++ran == 5) source.request_stop();
        return i;
      },
      [&](std::size_t, std::size_t) { return true; }, source.get_token());
  EXPECT_LT(ran.load(), 1000);
  EXPECT_EQ(static_cast<std::size_t>(ran.load()), yielded);
}

TEST(RunOrdered, ThrowingYieldLeavesWithoutHanging) {
  std::atomic<int> ran{0};
  EXPECT_THROW(run_ordered(
                   50, 4,
                   [&](std::size_t i) {
                     ++ran;
                     return i;
                   },
                   [&](std::size_t i, std::size_t) -> bool {
                     // The throw must leave run_ordered instead of leaving it waiting for the
                     // remaining jobs.
                     if (i == 2) throw std::runtime_error("yield failed");
                     return true;
                   }),
               std::runtime_error);
  EXPECT_LT(ran.load(), 50);
}

TEST(Bounded, EmptyInputRunsNothing) {
  run_unordered(
      0, 4, [](std::size_t) { return 0; }, [](std::size_t, int) { FAIL(); });
  EXPECT_EQ(run_ordered(
                0, 4, [](std::size_t) { return 0; }, [](std::size_t, int) { return true; }),
            0u);
}

}  // namespace
}  // namespace orlune::common
