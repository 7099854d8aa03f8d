// Waits that a stop request ends. Each asks its token at a short interval instead of registering a
// stop_callback (as condition_variable_any's stop_token waits do): with MinGW's libstdc++ 12 a
// stop_callback destroyed while its callback runs on the stopping thread can hang the destroying
// thread for good, as its atomic wait can miss the wake-up.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace orlune::common {

// How often a stoppable wait looks at its token; also the longest a stop request waits to be seen.
inline constexpr std::chrono::milliseconds STOP_LOOK{20};

// Waits until done() holds, looking again every STOP_LOOK where a stop is possible: a stop request
// notifies no condition variable, so a done() that asks the token sees it this way.
template <class Done>
void wait_looking_at(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                     std::stop_token stop, Done done) {
  if (!stop.stop_possible()) return changed.wait(lock, done);
  while (!changed.wait_for(lock, STOP_LOOK, done)) {
  }
}

// Waits until ready() holds or a stop is requested; returns ready().
template <class Ready>
bool wait_or_stop(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, std::stop_token stop,
                  Ready ready) {
  wait_looking_at(changed, lock, stop, [&] { return ready() || stop.stop_requested(); });
  return ready();
}

// As wait_or_stop, but for at most `timeout`; returns ready().
template <class Ready, class Rep, class Period>
bool wait_for_or_stop(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                      std::stop_token stop, std::chrono::duration<Rep, Period> timeout, Ready ready) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ready()) {
    if (stop.stop_requested()) return false;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    auto left = deadline - now;
    if (stop.stop_possible() && left > STOP_LOOK) left = STOP_LOOK;
    changed.wait_for(lock, left);
  }
  return true;
}

// Sleeps for `duration` or until a stop is requested; returns true when no stop was requested.
template <class Rep, class Period>
bool sleep_or_stop(std::chrono::duration<Rep, Period> duration, std::stop_token stop) {
  std::mutex lock;
  std::condition_variable never;
  std::unique_lock guard(lock);
  wait_for_or_stop(never, guard, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace orlune::common
