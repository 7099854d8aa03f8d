// The event channel from background work to the window: progress, state changes and results, in order.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "events/self_update_state.hpp"

namespace orlune::events {

enum class ProgressPhase : std::uint8_t { Runtime = 0, Platform = 1, Client = 2, Game = 3 };
enum class ProgressState : std::uint8_t { Working = 0, Done = 1, Running = 2, Idle = 3 };

std::string_view phase_word(ProgressPhase phase);
std::string_view state_word(ProgressState state);

struct Progress {
  std::string text;
  ProgressPhase phase = ProgressPhase::Runtime;
  ProgressState state = ProgressState::Working;
  std::uint8_t percent = 0;

  bool operator==(const Progress&) const = default;
};

struct Updater {
  UpdateState state;
  bool operator==(const Updater&) const = default;
};

struct DeveloperAccountsChanged {
  bool operator==(const DeveloperAccountsChanged&) const = default;
};

// true: show the launcher window and focus it; false: hide it.
struct GameWindow {
  bool show = true;
  bool operator==(const GameWindow&) const = default;
};

using AppEvent = std::variant<Progress, Updater, DeveloperAccountsChanged, GameWindow>;

class EventChannel;

// The one receiving end of the event channel. Dropping it makes every later event be discarded.
class EventReceiver {
 public:
  explicit EventReceiver(std::shared_ptr<EventChannel> channel);
  ~EventReceiver();
  EventReceiver(EventReceiver&&) noexcept;
  EventReceiver& operator=(EventReceiver&&) noexcept;

  // Waits for the next event; nullopt when stop was requested.
  std::optional<AppEvent> receive(std::stop_token stop = {});
  // The next event when one is waiting.
  std::optional<AppEvent> try_receive();
  // Hands every event to the sink instead of queueing it, on the sender's thread while the channel's
  // lock is held, so the sink sees the events in the order they were sent; those already queued go
  // first. The window feeds its one message queue this way.
  void forward_to(std::function<void(AppEvent)> sink);

 private:
  std::shared_ptr<EventChannel> channel_;
};

// Sends an event to the window; progress changes are logged first. Never blocks, never fails.
void emit_event(AppEvent event);

// Shorthand for emit_event(Progress{...}).
void emit_progress(ProgressPhase phase, ProgressState state, std::string text, std::uint8_t percent);

// The receiving end on the first call, nullopt on every later call.
std::optional<EventReceiver> take_event_receiver();

// Test-only: a fresh channel and an empty last progress key.
void reset_events_for_test();

}  // namespace orlune::events
