/*
 * Runs tasks on detached threads while counting how many are still running. Tests can wait for all
 * of them and can make thread creation fail on purpose.
 */
#include "game/detached.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace orlune::game {

namespace {

std::mutex RUNNING_LOCK;
std::condition_variable RUNNING_CHANGED;
int RUNNING = 0;
std::atomic<bool> FAIL_STARTS{false};

}  // namespace

Result<void> run_detached(std::function<void()> task) {
  {
    // Counted before the thread exists, so its decrement can never come first and a waiter never
    // misses it.
    std::lock_guard guard(RUNNING_LOCK);
    ++RUNNING;
  }
  try {
    if (FAIL_STARTS.load())
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    std::thread([task = std::move(task)] {
      task();
      std::lock_guard guard(RUNNING_LOCK);
      --RUNNING;
      RUNNING_CHANGED.notify_all();
    }).detach();
    return {};
  } catch (const std::system_error& error) {
    // Creation failed: the count is undone and waiters are woken, and the system's error text is
    // returned.
    std::lock_guard guard(RUNNING_LOCK);
    --RUNNING;
    RUNNING_CHANGED.notify_all();
    return fail(error.code().message());
  }
}

void wait_detached_tasks_for_test() {
  std::unique_lock guard(RUNNING_LOCK);
  RUNNING_CHANGED.wait(guard, [] { return RUNNING == 0; });
}

void fail_detached_starts_for_test(bool fail) {
  FAIL_STARTS = fail;
}

}  // namespace orlune::game
