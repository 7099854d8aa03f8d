// A fresh update record and event channel per test, with readers for the events and the log.
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "events/events.hpp"
#include "support/guards.hpp"
#include "updater/update_state.hpp"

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
    while (auto event = receiver_->try_receive()) {
      if (auto* updater = std::get_if<events::Updater>(&*event)) states.push_back(updater->state);
    }
    return states;
  }

  // The log's lines without their time stamps.
  static std::vector<std::string> log_lines() {
    std::string text = test::read_file(test::sandbox_user_data() / "logs" / "launcher.log");
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      auto mark = line.find("] ");
      lines.push_back(mark == std::string::npos ? line : line.substr(mark + 2));
      start = end + 1;
    }
    return lines;
  }

  std::optional<events::EventReceiver> receiver_;
};

inline void PrintTo(const UpdateState& state, std::ostream* out) {
  *out << "{status " << int(state.status) << ", version " << state.version.value_or("none") << ", progress "
       << int(state.progress) << ", message " << state.message.value_or("none") << "}";
}

inline void PrintTo(const StagedUpdate& staged, std::ostream* out) {
  *out << "{" << staged.version << ", " << staged.sha512 << ", " << staged.path << "}";
}

inline UpdateState make_state(UpdateStatus status, std::optional<std::string> version, std::uint8_t progress,
                              std::optional<std::string> message) {
  return UpdateState{std::move(version), std::move(message), status, progress};
}

}  // namespace orlune::updater
