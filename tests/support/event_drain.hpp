// What a test's event receiver has been sent so far.
#pragma once
#include <variant>
#include <vector>

#include "events/events.hpp"

namespace orlune::test {

// The events of type E received so far, in order; every other event is dropped.
template <class E>
std::vector<E> drain_events(events::EventReceiver& receiver) {
  std::vector<E> seen;
  while (auto event = receiver.try_receive()) {
    if (auto* wanted = std::get_if<E>(&*event)) seen.push_back(std::move(*wanted));
  }
  return seen;
}

}  // namespace orlune::test
