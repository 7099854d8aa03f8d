#include "net/first_connection.hpp"

#include <algorithm>
#include <utility>

#include "common/stop_wait.hpp"

namespace orlune::net {

using Clock = std::chrono::steady_clock;

std::string gated_origin(const std::vector<std::string>& held_origins, const std::string& origin) {
  // Over plain http a connection costs no handshake worth waiting for.
  if (!origin.starts_with("https://") || std::ranges::find(held_origins, origin) != held_origins.end()) {
    return {};
  }
  return origin;
}

FirstConnectionGate::FirstConnectionGate(std::chrono::milliseconds longest_wait)
    : longest_wait_(longest_wait) {}

FirstConnectionGate::Passage FirstConnectionGate::enter(const std::string& origin,
                                                        std::optional<Clock::time_point> deadline,
                                                        std::stop_token stop) {
  std::unique_lock guard(lock_);
  Origin& state = origins_[origin];
  if (state.warm) return {Turn::Go};
  const auto entered = Clock::now();
  auto until = entered + longest_wait_;
  if (deadline && *deadline < until) until = *deadline;
  const std::uint64_t failures = state.failures;
  // When this hop first saw a connection to the origin made.
  std::optional<Clock::time_point> reached;
  auto note_reached = [&] {
    if (!reached && state.reached) reached = std::max(*state.reached, entered);
  };
  auto passage = [&](Turn turn) { return Passage{turn, reached.value_or(Clock::now()) - entered}; };
  while (state.opening) {
    note_reached();
    // Ends early when the opener answers, connects, fails or leaves; a waiter that then finds
    // another opener (one that woke before it) waits on for that one, within the same bound.
    bool changed = common::wait_for_or_stop(changed_, guard, stop, until - Clock::now(), [&] {
      return state.warm || !state.opening || state.failures != failures || (!reached && state.reached);
    });
    if (stop.stop_requested()) return {Turn::Stopped};
    note_reached();
    // After a failed opener each waiter connects on its own: the next opener would most likely
    // fail the same way, and its waiters only after it.
    if (!changed || state.warm || state.failures != failures) return passage(Turn::Go);
  }
  state.opening = true;
  state.reached.reset();
  return passage(Turn::Open);
}

void FirstConnectionGate::answered(const std::string& origin) {
  {
    std::lock_guard guard(lock_);
    Origin& state = origins_[origin];
    if (state.warm && !state.opening) return;
    state.warm = true;
    state.opening = false;
  }
  changed_.notify_all();
}

void FirstConnectionGate::opener_connected(const std::string& origin) {
  {
    std::lock_guard guard(lock_);
    Origin& state = origins_[origin];
    if (!state.opening || state.reached) return;
    state.reached = Clock::now();
  }
  changed_.notify_all();
}

void FirstConnectionGate::opener_failed(const std::string& origin) {
  {
    std::lock_guard guard(lock_);
    Origin& state = origins_[origin];
    state.opening = false;
    ++state.failures;
  }
  changed_.notify_all();
}

void FirstConnectionGate::opener_left(const std::string& origin) {
  {
    std::lock_guard guard(lock_);
    origins_[origin].opening = false;
  }
  changed_.notify_all();
}

void FirstConnectionGate::connection_failed(const std::string& origin) {
  std::lock_guard guard(lock_);
  origins_[origin].warm = false;
}

void FirstConnectionGate::forget_all() {
  std::lock_guard guard(lock_);
  for (auto& [origin, state] : origins_) state.warm = false;
}

FirstConnectionGate& first_connection_gate() {
  static FirstConnectionGate* gate = new FirstConnectionGate;
  return *gate;
}

FirstConnectionTurn::FirstConnectionTurn(FirstConnectionGate& gate, std::string origin,
                                         std::optional<Clock::time_point> deadline, std::stop_token stop)
    : gate_(gate), origin_(std::move(origin)) {
  if (origin_.empty()) {
    done_ = true;
    return;
  }
  const FirstConnectionGate::Passage passage = gate_.enter(origin_, deadline, stop);
  unreached_ = passage.unreached;
  switch (passage.turn) {
    case FirstConnectionGate::Turn::Go:
      break;
    case FirstConnectionGate::Turn::Open:
      opener_ = true;
      break;
    case FirstConnectionGate::Turn::Stopped:
      stopped_ = true;
      done_ = true;
      break;
  }
}

// A hop that leaves before its end (it never connected, or a handler threw) is no failure of the
// origin's.
FirstConnectionTurn::~FirstConnectionTurn() {
  if (!done_) hop_ended(true);
}

std::chrono::milliseconds FirstConnectionTurn::connect_limit(std::chrono::milliseconds full) const {
  return std::max(full - std::chrono::ceil<std::chrono::milliseconds>(unreached_),
                  std::chrono::milliseconds{1});
}

void FirstConnectionTurn::connected() {
  if (done_ || !opener_ || connected_) return;
  connected_ = true;
  gate_.opener_connected(origin_);
}

void FirstConnectionTurn::answer_began() {
  if (done_ || answered_) return;
  answered_ = true;
  gate_.answered(origin_);
}

void FirstConnectionTurn::hop_ended(bool by_stop) {
  if (done_) return;
  done_ = true;
  if (answered_) return;
  if (opener_ && by_stop) gate_.opener_left(origin_);
  if (opener_ && !by_stop) gate_.opener_failed(origin_);
  if (!by_stop) gate_.connection_failed(origin_);
}

}  // namespace orlune::net
