// What a test's event receiver has been sent so far, all of it, the events of one type or the
// percents of one phase's progress.
#pragma once
#include <gtest/gtest.h>

#include <string_view>
#include <variant>
#include <vector>

#include "events/events.hpp"

namespace orlune::test {

// Every event received so far, in order.
inline std::vector<events::AppEvent> drain_events(events::EventReceiver& receiver) {
  std::vector<events::AppEvent> seen;
  while (auto event = receiver.try_receive()) seen.push_back(std::move(*event));
  return seen;
}

// The events of type E received so far, in order; every other event is dropped.
template <class E>
std::vector<E> drain_events(events::EventReceiver& receiver) {
  std::vector<E> seen;
  for (events::AppEvent& event : drain_events(receiver)) {
    if (auto* wanted = std::get_if<E>(&event)) seen.push_back(std::move(*wanted));
  }
  return seen;
}

// The percents of the progress events received so far, in order; each must be a Working event of
// this phase with this text.
inline std::vector<int> working_percents(events::EventReceiver& receiver, events::ProgressPhase phase,
                                         std::string_view text) {
  std::vector<int> percents;
  for (const events::Progress& progress : drain_events<events::Progress>(receiver)) {
    EXPECT_EQ(progress.text, text);
    EXPECT_EQ(progress.phase, phase);
    EXPECT_EQ(progress.state, events::ProgressState::Working);
    percents.push_back(progress.percent);
  }
  return percents;
}

}  // namespace orlune::test
