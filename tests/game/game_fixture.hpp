// Every game test: fresh game flags, install steps and events, and fixed server addresses.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "config/config.hpp"
#include "events/events.hpp"
#include "game/install.hpp"
#include "game/status.hpp"
#include "support/event_drain.hpp"
#include "support/fake_server.hpp"

namespace orlune::game {

// Fresh flags and events for each test; the community address is fixed.
class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_game_flags_for_test();
    events::reset_events_for_test();
    receiver_ = events::take_event_receiver();
    config::Endpoints endpoints = config::endpoints();
    endpoints.community_server_address = "play.orlune.net";
    endpoints.development_server_address = "dev.orlune.net:25566";
    config::set_endpoints_for_test(endpoints);
  }
  void TearDown() override {
    reset_game_flags_for_test();
    events::reset_events_for_test();
  }

  // Every event waiting now.
  std::vector<events::AppEvent> drain_events() { return test::drain_events(*receiver_); }

  test::FakeServer host_;
  std::optional<events::EventReceiver> receiver_;
};

}  // namespace orlune::game
