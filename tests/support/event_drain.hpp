// What a test's event receiver has been sent so far, all of it or the events of one type.
#pragma once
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

}  // namespace orlune::test
