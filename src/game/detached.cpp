#include "game/detached.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace orlune::game {

namespace {

std::mutex RUNNING_LOCK;
std::condition_variable RUNNING_CHANGED;
int RUNNING = 0;

}  // namespace

bool run_detached(std::function<void()> task) {
  {
    std::lock_guard guard(RUNNING_LOCK);
    ++RUNNING;
  }
  try {
    std::thread([task = std::move(task)] {
      task();
      std::lock_guard guard(RUNNING_LOCK);
      --RUNNING;
      RUNNING_CHANGED.notify_all();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    std::lock_guard guard(RUNNING_LOCK);
    --RUNNING;
    RUNNING_CHANGED.notify_all();
    return false;
  }
}

void wait_detached_tasks_for_test() {
  std::unique_lock guard(RUNNING_LOCK);
  RUNNING_CHANGED.wait(guard, [] { return RUNNING == 0; });
}

}  // namespace orlune::game
