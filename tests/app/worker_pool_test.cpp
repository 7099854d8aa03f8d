#include "app/worker_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "auth/device_code.hpp"
#include "common/stop_wait.hpp"
#include "net/digest.hpp"
#include "net/download.hpp"
#include "net/http.hpp"
#include "os/browser.hpp"
#include "support/fake_auth_server.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"
#include "support/latch.hpp"

namespace orlune::app {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPool, AJobThatWaitsDoesNotHoldBackTheNext) {
  WorkerPool pool;
  std::promise<void> second_ran;
  std::promise<void> first_done;
  auto second = second_ran.get_future().share();
  pool.submit("job", [second, &first_done](std::stop_token) {
    second.wait();  // ends only once the job after it has run
    first_done.set_value();
  });
  pool.submit("job", [&second_ran](std::stop_token) { second_ran.set_value(); });
  EXPECT_EQ(first_done.get_future().wait_for(60s), std::future_status::ready);
}

TEST(WorkerPool, ManyJobsAllRunOnce) {
  std::atomic<int> runs{0};
  test::Latch all(200);
  {
    WorkerPool pool;
    for (int i = 0; i < 200; ++i) {
      pool.submit("job", [&](std::stop_token) {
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
    pool.submit("sees its stop", [&stopped](std::stop_token stop) {
      common::sleep_or_stop(std::chrono::hours(1), stop);
      stopped.set_value();
    });
    pool.submit("ignores its stop", [waiting, released, late_done, &pool_gone](std::stop_token) {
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
  // The log names the job that outlived the grace, and only that one.
  auto lines = test::launcher_log_lines();
  auto warning = std::find_if(lines.begin(), lines.end(),
                              [](const std::string& line) { return line.starts_with("[WARN] "); });
  ASSERT_NE(warning, lines.end());
  EXPECT_EQ(*warning, "[WARN] 종료 대기 2000 ms 안에 끝나지 않은 작업 · ignores its stop");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.starts_with("[WARN] "); }),
            1);
}

TEST(WorkerPool, JobsThatEndInTimeLeaveNoWarning) {
  {
    WorkerPool pool;
    test::Latch running(1);
    pool.submit("sleeps", [&running](std::stop_token stop) {
      running.count_down();
      common::sleep_or_stop(std::chrono::hours(1), stop);
    });
    running.wait();
  }
  EXPECT_TRUE(test::launcher_log_lines().empty());
}

// How far one of the launcher's blocking jobs has got.
struct JobProgress {
  std::mutex lock;
  std::condition_variable changed;
  bool blocked = false;  // it is about to wait, or waits
  bool ended = false;

  void mark(bool JobProgress::*flag) {
    std::lock_guard guard(lock);
    this->*flag = true;
    changed.notify_all();
  }
  bool wait_for(bool JobProgress::*flag, std::chrono::seconds longest) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, longest, [&] { return this->*flag; });
  }
};

// The grace is far longer than any stop takes and the bound far below it: a job that misses its
// stop holds the pool's end for the whole grace.
constexpr std::chrono::seconds LONG_GRACE{30};
constexpr std::chrono::seconds WELL_BEFORE_GRACE{10};

// Starts the job on a pool with the long grace, ends the pool once the job waits, and expects the
// end to come well before the grace, with the job over.
void expect_the_pool_ends_it(const std::string& what,
                             const std::function<void(std::stop_token, const std::function<void()>&)>& run) {
  SCOPED_TRACE(what);
  auto progress = std::make_shared<JobProgress>();
  std::optional<WorkerPool> pool(std::in_place, LONG_GRACE);
  pool->submit(what, [&run, progress](std::stop_token stop) {
    run(stop, [&] { progress->mark(&JobProgress::blocked); });
    progress->mark(&JobProgress::blocked);
    progress->mark(&JobProgress::ended);
  });
  ASSERT_TRUE(progress->wait_for(&JobProgress::blocked, std::chrono::seconds(120)));
  ASSERT_FALSE(progress->ended) << "the job ended before its wait";
  auto start = std::chrono::steady_clock::now();
  pool.reset();  // asks the job to stop and waits for it
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, WELL_BEFORE_GRACE);
  EXPECT_TRUE(progress->wait_for(&JobProgress::ended, std::chrono::seconds(120)));
  for (const std::string& line : test::launcher_log_lines())
    EXPECT_FALSE(line.starts_with("[WARN] ")) << line;
}

TEST(WorkerPool, GoingAwayEndsARequestWaitingForItsAnswer) {
  test::FakeServer server;
  std::function<void()> on_arrival;
  std::mutex arrival_lock;
  server.route("GET", "/slow", [&](const test::RecordedRequest&) {
    {
      std::lock_guard guard(arrival_lock);
      if (on_arrival) on_arrival();
    }
    test::FakeResponse response = test::FakeResponse::text("late");
    response.delay = std::chrono::hours(1);  // ends when the server stops
    return response;
  });
  expect_the_pool_ends_it("request", [&](std::stop_token stop, const std::function<void()>& blocked) {
    {
      std::lock_guard guard(arrival_lock);
      on_arrival = blocked;
    }
    auto answer = net::get(server.url("/slow"), stop);
    EXPECT_FALSE(answer);
    std::lock_guard guard(arrival_lock);
    on_arrival = nullptr;
  });
}

TEST(WorkerPool, GoingAwayEndsASignInBetweenItsPolls) {
  test::FakeAuthServer auth;
  auth.on_device_code = [&auth](const test::RecordedRequest&) {
    return auth.device_code_answer("https://www.microsoft.com/link", "600", "900");
  };
  std::function<void()> on_page;
  std::mutex page_lock;
  // The page opens right before the first wait for the player.
  os::set_browser_opener_for_test([&](std::string_view) -> Result<void> {
    std::lock_guard guard(page_lock);
    if (on_page) on_page();
    return {};
  });
  expect_the_pool_ends_it("sign-in poll", [&](std::stop_token stop, const std::function<void()>& blocked) {
    {
      std::lock_guard guard(page_lock);
      on_page = blocked;
    }
    EXPECT_FALSE(auth::sign_in_with_device_code(stop));
    std::lock_guard guard(page_lock);
    on_page = nullptr;
  });
}

TEST(WorkerPool, GoingAwayEndsTheWaitBeforeARetry) {
  expect_the_pool_ends_it("retry wait", [](std::stop_token stop, const std::function<void()>& blocked) {
    blocked();
    net::wait_before_retry(std::chrono::hours(1), stop);
  });
}

TEST(WorkerPool, GoingAwayEndsAHashCheck) {
  // Holes read as zeros at memory speed, yet hashing 32 GiB of them takes far longer than the bound.
  const std::filesystem::path file = test::sandbox_root() / "large.bin";
  test::write_file(file, "");
  std::error_code error;
  std::filesystem::resize_file(file, std::uintmax_t{32} << 30, error);
  if (error) GTEST_SKIP() << "no 32 GiB sparse file here: " << error.message();
  expect_the_pool_ends_it("hash check", [&](std::stop_token stop, const std::function<void()>& blocked) {
    blocked();
    EXPECT_FALSE(net::verify_file_sha1(file, "0000000000000000000000000000000000000000", stop));
  });
}

}  // namespace
}  // namespace orlune::app
