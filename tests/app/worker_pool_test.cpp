#include "app/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "common/stop_wait.hpp"
#include "support/latch.hpp"

namespace orlune::app {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPool, AJobThatWaitsDoesNotHoldBackTheNext) {
  WorkerPool pool;
  std::promise<void> second_ran;
  std::promise<void> first_done;
  auto second = second_ran.get_future().share();
  pool.submit([second, &first_done](std::stop_token) {
    second.wait();  // ends only once the job after it has run
    first_done.set_value();
  });
  pool.submit([&second_ran](std::stop_token) { second_ran.set_value(); });
  EXPECT_EQ(first_done.get_future().wait_for(60s), std::future_status::ready);
}

TEST(WorkerPool, ManyJobsAllRunOnce) {
  std::atomic<int> runs{0};
  test::Latch all(200);
  {
    WorkerPool pool;
    for (int i = 0; i < 200; ++i) {
      pool.submit([&](std::stop_token) {
        ++runs;
        all.count_down();
      });
    }
    all.wait();
  }
  EXPECT_EQ(runs, 200);
}

TEST(WorkerPool, GoingAwayStopsTheJobsAndLeavesOneThatIgnoresIt) {
  std::promise<void> stopped;
  auto waiting = std::make_shared<std::promise<void>>();
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  std::atomic<bool> pool_gone{false};
  auto late_done = std::make_shared<std::promise<bool>>();
  std::future<bool> late = late_done->get_future();
  {
    WorkerPool pool;
    pool.submit([&stopped](std::stop_token stop) {
      common::sleep_or_stop(std::chrono::hours(1), stop);
      stopped.set_value();
    });
    pool.submit([waiting, released, late_done, &pool_gone](std::stop_token) {
      waiting->set_value();
      released.wait();
      late_done->set_value(pool_gone.load());
    });
    waiting->get_future().wait();
  }
  pool_gone = true;
  EXPECT_EQ(stopped.get_future().wait_for(0s), std::future_status::ready);
  release->set_value();
  ASSERT_EQ(late.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(late.get());  // it ran on after the pool had gone, without harm
}

}  // namespace
}  // namespace orlune::app
