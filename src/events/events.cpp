/*
 * Delivers application events from any thread to one receiver through a process-wide channel
 * created on first use. emit_event logs progress events, then hands each event to the channel,
 * which queues it, passes it to a forwarding sink, or drops it once closed. take_event_receiver
 * gives out the single receiving end once, and dropping that receiver closes the channel. Progress
 * logging skips repeats by a key of phase, state, text and percent rounded down to tens.
 */
#include "events/events.hpp"

#include <fmt/format.h>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "common/stop_wait.hpp"
#include "events/log.hpp"

namespace orlune::events {

// Unbounded FIFO with many senders and one receiver; once the receiver is dropped, sends are discarded.
class EventChannel {
 public:
  void send(AppEvent event) {
    {
      std::lock_guard lock(lock_);
      if (closed_) return;
      // With a sink installed, the event is passed on under the lock, so sink calls never overlap
      // and keep send order.
      if (sink_) {
        sink_(std::move(event));
        return;
      }
      queue_.push_back(std::move(event));
    }
    // Notified after the lock is released, so the woken receiver does not block on it straight
    // away.
    ready_.notify_one();
  }

  std::optional<AppEvent> receive(std::stop_token stop) {
    std::unique_lock lock(lock_);
    // Waits for a queued event; a false result from wait_or_stop gives nullopt.
    if (!common::wait_or_stop(ready_, lock, stop, [&] { return !queue_.empty(); })) return std::nullopt;
    return pop();
  }

  std::optional<AppEvent> try_receive() {
    std::lock_guard lock(lock_);
    if (queue_.empty()) return std::nullopt;
    return pop();
  }

  // Queued events are drained into the sink first, under the lock, so they arrive before any later
  // send.
  void forward_to(std::function<void(AppEvent)> sink) {
    std::lock_guard lock(lock_);
    if (closed_) return;
    while (!queue_.empty()) sink(pop());
    sink_ = std::move(sink);
  }

  // Permanent: later sends and forward_to return at once.
  void close() {
    std::lock_guard lock(lock_);
    closed_ = true;
    queue_.clear();
    sink_ = nullptr;
  }

 private:
  AppEvent pop() {
    AppEvent event = std::move(queue_.front());
    queue_.pop_front();
    return event;
  }

  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<AppEvent> queue_;
  std::function<void(AppEvent)> sink_;
  bool closed_ = false;
};

namespace {

struct ChannelStatic {
  std::mutex lock;  // guards both members
  std::shared_ptr<EventChannel> channel;
  // Holds the receiving end until take_event_receiver moves it out, so only the first taker gets
  // one.
  std::optional<EventReceiver> receiver_slot;
};

ChannelStatic& EVENT_CHANNEL() {
  static ChannelStatic value;
  return value;
}

// Creates the channel once, parking its receiving end in the slot. Caller holds the lock.
std::shared_ptr<EventChannel> init_event_channel(ChannelStatic& slot) {
  // The receiver shares ownership, so the channel outlives a test's reset of this slot while a
  // receiver exists.
  if (!slot.channel) {
    slot.channel = std::make_shared<EventChannel>();
    slot.receiver_slot.emplace(slot.channel);
  }
  return slot.channel;
}

std::mutex LAST_PROGRESS_LOCK;
std::string LAST_PROGRESS_KEY;

void log_progress(const Progress& progress) {
  // Integer division rounds down to tens: 47 becomes 40, so 41 to 49 share one key.
  unsigned rounded = progress.percent / 10 * 10;
  std::string key = fmt::format("{}|{}|{}|{}", phase_word(progress.phase), state_word(progress.state),
                                progress.text, rounded);
  std::lock_guard lock(LAST_PROGRESS_LOCK);
  // Same key as the last logged progress, so this repeat is skipped.
  if (key == LAST_PROGRESS_KEY) return;
  LAST_PROGRESS_KEY = std::move(key);
  // Empty text falls back to the state word; the percent suffix appears only while Working.
  std::string_view detail =
      progress.text.empty() ? state_word(progress.state) : std::string_view(progress.text);
  std::string suffix =
      progress.state == ProgressState::Working ? fmt::format(" · {}%", rounded) : std::string();
  // Held across the write: last-key lock first, log-file lock second, never the other way.
  write_log(LOG_INFO, fmt::format("게임 상태 · {} · {}{}", phase_word(progress.phase), detail, suffix));
}

}  // namespace

std::string_view phase_word(ProgressPhase phase) {
  switch (phase) {
    case ProgressPhase::Runtime:
      return "runtime";
    case ProgressPhase::Platform:
      return "platform";
    case ProgressPhase::Client:
      return "client";
    case ProgressPhase::Game:
      return "game";
  }
  return "";
}

std::string_view state_word(ProgressState state) {
  switch (state) {
    case ProgressState::Working:
      return "working";
    case ProgressState::Done:
      return "done";
    case ProgressState::Running:
      return "running";
    case ProgressState::Idle:
      return "idle";
  }
  return "";
}

EventReceiver::EventReceiver(std::shared_ptr<EventChannel> channel) : channel_(std::move(channel)) {}

// Closing on drop makes later events be discarded instead of piling up unread.
EventReceiver::~EventReceiver() {
  if (channel_) channel_->close();
}

EventReceiver::EventReceiver(EventReceiver&& other) noexcept : channel_(std::move(other.channel_)) {}

EventReceiver& EventReceiver::operator=(EventReceiver&& other) noexcept {
  if (this != &other) {
    // The receiver being replaced closes its own channel first.
    if (channel_) channel_->close();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

std::optional<AppEvent> EventReceiver::receive(std::stop_token stop) {
  return channel_->receive(std::move(stop));
}

std::optional<AppEvent> EventReceiver::try_receive() {
  return channel_->try_receive();
}

void EventReceiver::forward_to(std::function<void(AppEvent)> sink) {
  channel_->forward_to(std::move(sink));
}

void emit_event(AppEvent event) {
  // Logged before sending, so progress reaches the log even after the receiver is gone.
  if (const auto* progress = std::get_if<Progress>(&event)) log_progress(*progress);
  std::shared_ptr<EventChannel> channel;
  {
    auto& slot = EVENT_CHANNEL();
    std::lock_guard lock(slot.lock);
    // Copied under the slot lock; send runs outside it, so a sink never runs while the slot is
    // locked.
    channel = init_event_channel(slot);
  }
  channel->send(std::move(event));
}

void emit_progress(ProgressPhase phase, ProgressState state, std::string text, std::uint8_t percent) {
  emit_event(Progress{std::move(text), phase, state, percent});
}

std::optional<EventReceiver> take_event_receiver() {
  auto& slot = EVENT_CHANNEL();
  std::lock_guard lock(slot.lock);
  init_event_channel(slot);
  // A moved-from optional stays engaged, so reset empties it and a second call returns nullopt.
  std::optional<EventReceiver> taken = std::move(slot.receiver_slot);
  slot.receiver_slot.reset();
  return taken;
}

void reset_events_for_test() {
  // Destroyed at function end, outside both locks, closing the old channel; the next emit creates
  // a fresh one.
  std::optional<EventReceiver> old;
  {
    auto& slot = EVENT_CHANNEL();
    std::lock_guard lock(slot.lock);
    old = std::move(slot.receiver_slot);
    slot.receiver_slot.reset();
    slot.channel.reset();
  }
  std::lock_guard lock(LAST_PROGRESS_LOCK);
  LAST_PROGRESS_KEY.clear();
}

}  // namespace orlune::events
