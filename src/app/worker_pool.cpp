#include "app/worker_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace orlune::app {

struct WorkerPool::State {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::function<void(std::stop_token)>> queue;
  std::stop_source stop;
  std::size_t workers = 0;
  std::size_t idle = 0;
  bool closing = false;
};

void WorkerPool::work(std::shared_ptr<State> state) {
  std::unique_lock guard(state->lock);
  for (;;) {
    ++state->idle;
    bool woken =
        state->changed.wait_for(guard, IDLE_END, [&] { return state->closing || !state->queue.empty(); });
    --state->idle;
    if (state->closing || !woken) break;
    auto job = std::move(state->queue.front());
    state->queue.pop_front();
    guard.unlock();
    job(state->stop.get_token());
    guard.lock();
  }
  --state->workers;
  state->changed.notify_all();
}

WorkerPool::WorkerPool() : state_(std::make_shared<State>()) {}

WorkerPool::~WorkerPool() {
  std::unique_lock guard(state_->lock);
  state_->closing = true;
  state_->queue.clear();
  state_->stop.request_stop();
  state_->changed.notify_all();
  // Workers own the state too, so one that outlives the wait finds it still there.
  state_->changed.wait_for(guard, STOP_GRACE, [&] { return state_->workers == 0; });
}

void WorkerPool::submit(std::function<void(std::stop_token)> job) {
  std::lock_guard guard(state_->lock);
  if (state_->closing) return;
  state_->queue.push_back(std::move(job));
  if (state_->idle >= state_->queue.size()) {
    state_->changed.notify_one();
    return;
  }
  ++state_->workers;
  std::thread(work, state_).detach();
}

}  // namespace orlune::app
