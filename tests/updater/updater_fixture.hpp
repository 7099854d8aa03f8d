// A fresh update record and event channel per test, with readers for the events and the log.
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "events/events.hpp"
#include "support/event_drain.hpp"
#include "support/guards.hpp"
#include "updater/update_state.hpp"

namespace orlune::events {

// Beside the type, where the test framework looks for it.
inline void PrintTo(const UpdateState& state, std::ostream* out) {
  *out << "{status " << int(state.status) << ", version " << state.version.value_or("none") << ", progress "
       << int(state.progress) << ", message " << state.message.value_or("none") << "}";
}

}  // namespace orlune::events

namespace orlune::updater {

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events::reset_events_for_test();
    reset_updater_for_test();
    receiver_ = events::take_event_receiver();
  }
  void TearDown() override {
    reset_updater_for_test();
    events::reset_events_for_test();
  }

  // The Updater events sent since the last call, in order.
  std::vector<UpdateState> updater_events() {
    std::vector<UpdateState> states;
    for (events::Updater& event : test::drain_events<events::Updater>(*receiver_))
      states.push_back(std::move(event.state));
    return states;
  }

  // The log's lines without their time stamps.
  static std::vector<std::string> log_lines() { return test::launcher_log_lines(); }

  std::optional<events::EventReceiver> receiver_;
};

inline void PrintTo(const StagedUpdate& staged, std::ostream* out) {
  *out << "{" << staged.version << ", " << staged.sha512 << ", " << staged.path << "}";
}

inline UpdateState make_state(UpdateStatus status, std::optional<std::string> version, std::uint8_t progress,
                              std::optional<std::string> message) {
  return UpdateState{std::move(version), std::move(message), status, progress};
}

}  // namespace orlune::updater
