/*
 * Runs submitted jobs on detached threads that all share one State through shared pointers, so a
 * worker still running after the pool is destroyed keeps the state alive. `submit` queues a job
 * and either wakes an idle worker or starts a new thread. Each worker loops: it counts itself idle
 * while waiting, runs one job with the lock released, and ends once closing is set or it has
 * waited IDLE_END with nothing queued. The destructor drops the queue, requests stop, and waits
 * for the worker count to reach zero.
 */
#include "app/worker_pool.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "events/log.hpp"

namespace orlune::app {

// Shared by the pool and every worker; `lock` guards every field, and `changed` is signalled both
// for new jobs and for workers that end.
struct WorkerPool::State {
  struct Queued {
    std::string what;
    std::function<void(std::stop_token)> job;
  };
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Queued> queue;
  // A list, so each worker's iterator stays valid while other workers insert and erase their own
  // names.
  std::list<std::string> running;  // what the busy workers run
  std::stop_source stop;
  std::size_t workers = 0;
  std::size_t idle = 0;
  bool closing = false;
};

void WorkerPool::work(std::shared_ptr<State> state) {
  std::unique_lock guard(state->lock);
  for (;;) {
    // `idle` counts a worker only while it waits, which is what `submit` reads to decide whether a
    // new thread is needed.
    ++state->idle;
    bool woken =
        state->changed.wait_for(guard, IDLE_END, [&] { return state->closing || !state->queue.empty(); });
    --state->idle;
    // `woken` is false only when the wait timed out with an empty queue, which ends an idle
    // worker.
    if (state->closing || !woken) break;
    State::Queued next = std::move(state->queue.front());
    state->queue.pop_front();
    // Erasing through this iterator later removes exactly this entry, even when two jobs share the
    // same name.
    auto mine = state->running.insert(state->running.end(), std::move(next.what));
    guard.unlock();
    next.job(state->stop.get_token());
    guard.lock();
    state->running.erase(mine);
  }
  --state->workers;
  // Wakes the destructor, whose wait checks for zero workers.
  state->changed.notify_all();
}

WorkerPool::WorkerPool(std::chrono::milliseconds stop_grace)
    : state_(std::make_shared<State>()), stop_grace_(stop_grace) {}

WorkerPool::~WorkerPool() {
  std::unique_lock guard(state_->lock);
  state_->closing = true;
  state_->queue.clear();
  state_->stop.request_stop();
  state_->changed.notify_all();
  // Workers own the state too, so one that outlives the wait finds it still there.
  if (state_->changed.wait_for(guard, stop_grace_, [&] { return state_->workers == 0; })) return;
  // Copied under the lock, because once it is released the running workers still change the list.
  std::vector<std::string> left(state_->running.begin(), state_->running.end());
  guard.unlock();
  if (left.empty()) return;  // only a worker that has not taken its first job yet
  events::write_log(events::LOG_WARN, fmt::format("종료 대기 {} ms 안에 끝나지 않은 작업 · {}",
                                                  stop_grace_.count(), fmt::join(left, ", ")));
}

void WorkerPool::submit(std::string what, std::function<void(std::stop_token)> job) {
  std::lock_guard guard(state_->lock);
  if (state_->closing) return;
  state_->queue.push_back({std::move(what), std::move(job)});
  // `idle` drops only when a woken worker runs. With one idle worker, a first job makes queue 1
  // and 1 >= 1 notifies it; a second job queued before it wakes makes queue 2 and 1 >= 2 fails, so
  // a new thread is started.
  if (state_->idle >= state_->queue.size()) {
    state_->changed.notify_one();
    return;
  }
  // Counted before the thread starts, so the destructor also waits for a worker that has not yet
  // run.
  ++state_->workers;
  std::thread(work, state_).detach();
}

}  // namespace orlune::app
