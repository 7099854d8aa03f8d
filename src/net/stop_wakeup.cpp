#include "net/stop_wakeup.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/stop_wait.hpp"

namespace orlune::net {

namespace {

class StopWatcher {
 public:
  std::uint64_t add(CURLM* multi, std::stop_token stop) {
    std::lock_guard hold(lock_);
    if (!started_) {
      std::thread([this] { run(); }).detach();
      started_ = true;
    }
    const std::uint64_t id = ++last_id_;
    // Only a watcher with nothing to look at sleeps for good; one that looks sees the new wait anyway.
    if (waits_.empty()) changed_.notify_one();
    waits_.push_back(Wait{id, multi, std::move(stop), false});
    return id;
  }

  // Once this returns the watcher never touches the multi handle again: it wakes under the lock.
  void remove(std::uint64_t id) {
    std::lock_guard hold(lock_);
    std::erase_if(waits_, [id](const Wait& wait) { return wait.id == id; });
  }

 private:
  struct Wait {
    std::uint64_t id;
    CURLM* multi;
    std::stop_token stop;
    bool woken;
  };

  void run() {
    std::unique_lock hold(lock_);
    while (true) {
      changed_.wait(hold, [this] { return !waits_.empty(); });
      for (Wait& wait : waits_) {
        if (wait.woken || !wait.stop.stop_requested()) continue;
        curl_multi_wakeup(wait.multi);
        wait.woken = true;
      }
      changed_.wait_for(hold, common::STOP_LOOK);
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Wait> waits_;
  std::uint64_t last_id_ = 0;
  bool started_ = false;
};

// Never destroyed: its thread runs for as long as the process does.
StopWatcher& stop_watcher() {
  static StopWatcher* watcher = new StopWatcher();
  return *watcher;
}

}  // namespace

StopWakeup::StopWakeup(CURLM* multi, std::stop_token stop) {
  if (stop.stop_possible()) id_ = stop_watcher().add(multi, std::move(stop));
}

StopWakeup::~StopWakeup() {
  if (id_ != 0) stop_watcher().remove(id_);
}

}  // namespace orlune::net
