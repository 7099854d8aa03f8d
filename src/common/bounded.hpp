// Bounded concurrency inside one caller: at most `limit` jobs at a time on threads of their own,
// the caller waiting until every started job has ended.
#pragma once
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/stop_wait.hpp"

namespace orlune::common {

// Runs job(i) for every i below count, at most `limit` at once. on_done(i, result) is called once per
// job, one call at a time, in the order the jobs finish. Once stop is requested no further job
// starts; running jobs end on their own. An exception thrown by a job or by on_done ends the program
// (jobs report failures through their results).
template <class Job, class Done>
void run_unordered(std::size_t count, std::size_t limit, Job&& job, Done&& on_done,
                   std::stop_token stop = {}) {
  if (count == 0) return;
  std::size_t workers = std::clamp<std::size_t>(limit, 1, count);
  std::atomic<std::size_t> next{0};
  std::mutex done_lock;
  auto work = [&] {
    for (;;) {
      if (stop.stop_requested()) return;
      std::size_t index = next.fetch_add(1);
      if (index >= count) return;
      auto result = job(index);
      std::lock_guard lock(done_lock);
      on_done(index, std::move(result));
    }
  };
  std::vector<std::jthread> threads;
  threads.reserve(workers - 1);
  for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work);
  work();  // the caller's thread takes a share too
}

// Runs job(i) for every i below count and hands results to yield(i, result) on the caller's
// thread in index order. At most `limit` jobs are running or finished-but-not-yet-yielded, so a
// slow job holds back the start of later ones. yield returning false stops further starts (the jobs
// already started still end and are yielded). An exception from yield stops further starts, waits
// for the running jobs and leaves. Returns how many results were yielded.
template <class Job, class Yield>
std::size_t run_ordered(std::size_t count, std::size_t limit, Job&& job, Yield&& yield,
                        std::stop_token stop = {}) {
  using R = std::decay_t<decltype(job(std::size_t{0}))>;
  if (count == 0) return 0;
  limit = std::max<std::size_t>(limit, 1);
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::optional<R>> results(count);
  std::size_t yielded = 0;  // results handed out so far
  std::size_t started = 0;  // jobs taken by a worker
  bool halted = false;      // no more starts
  // Each wait holds until its predicate does; both ask the token too.
  auto wait_until = [&](std::unique_lock<std::mutex>& guard, auto ready) {
    wait_looking_at(changed, guard, stop, ready);
  };

  auto work = [&] {
    std::unique_lock guard(lock);
    for (;;) {
      wait_until(guard, [&] {
        return halted || started >= count || started < yielded + limit || stop.stop_requested();
      });
      if (halted || started >= count || stop.stop_requested()) return;
      std::size_t index = started++;
      guard.unlock();
      R result = job(index);
      guard.lock();
      results[index].emplace(std::move(result));
      changed.notify_all();
    }
  };
  std::size_t workers = std::min(limit, count);
  std::vector<std::jthread> threads;
  threads.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(work);

  std::unique_lock guard(lock);
  while (yielded < count) {
    wait_until(guard, [&] {
      return results[yielded].has_value() || ((halted || stop.stop_requested()) && yielded >= started);
    });
    if (!results[yielded].has_value()) break;  // halted and every started job yielded
    R result = std::move(*results[yielded]);
    results[yielded].reset();
    std::size_t index = yielded++;
    guard.unlock();
    bool go_on = false;
    try {
      go_on = yield(index, std::move(result));
    } catch (...) {
      // Stop the workers before the exception leaves, or joining them would wait for ever.
      guard.lock();
      halted = true;
      changed.notify_all();
      guard.unlock();
      threads.clear();
      throw;
    }
    guard.lock();
    if (!go_on) halted = true;
    changed.notify_all();
  }
  halted = true;
  changed.notify_all();
  guard.unlock();
  threads.clear();  // join
  return yielded;
}

}  // namespace orlune::common
