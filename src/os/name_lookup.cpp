/*
 * Answers whether a host resolves through a replaceable lookup, the system resolver by default. A
 * stoppable call runs the lookup on a detached thread, which posts its answer into shared state
 * while the caller waits for that answer or a stop.
 */
#include "os/name_lookup.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/stop_wait.hpp"

namespace orlune::os {

common::Seam<NameLookup> NAME_LOOKUP([] { return NameLookup(system_resolves); });

void set_name_lookup_for_test(NameLookup lookup) {
  NAME_LOOKUP.replace(std::move(lookup));
}

namespace {

struct Answer {
  std::mutex lock;
  std::condition_variable changed;
  std::optional<bool> resolves;
};

}  // namespace

std::optional<bool> host_resolves(const std::string& host, std::stop_token stop) {
  std::string name = host;
  // An IPv6 literal such as "[::1]" loses its brackets; "[]" (size 2) is left as it is.
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  NameLookup lookup = NAME_LOOKUP.get();
  if (stop.stop_requested()) return std::nullopt;
  // With no stop source a stop can never come, so the lookup runs on this thread.
  if (!stop.stop_possible()) return lookup(name);
  auto answer = std::make_shared<Answer>();
  try {
    // The thread holds its own copies and a share of the answer, so it can finish after a stop has
    // returned.
    std::thread([answer, lookup, name] {
      bool resolves = lookup(name);
      std::lock_guard hold(answer->lock);
      answer->resolves = resolves;
      answer->changed.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to ask on: asked here, past a stop.
    return lookup(name);
  }
  std::unique_lock hold(answer->lock);
  if (!common::wait_or_stop(answer->changed, hold, stop, [&] { return answer->resolves.has_value(); })) {
    return std::nullopt;
  }
  return answer->resolves;
}

}  // namespace orlune::os
