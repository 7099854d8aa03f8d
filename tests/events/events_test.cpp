/*
 * Checks the launcher's event channel, whose state is global to the process. Every `emit_event`
 * queues its event for one receiver, which `take_event_receiver` hands out only once. Progress
 * events are also written to the launcher log as they are emitted. The receiver can poll with
 * `try_receive`, block with `receive` (optionally until a stop is requested), or switch to a sink
 * with `forward_to`. The fixture clears that global state around each test so queued events and a
 * taken receiver never carry over.
 */
#include "events/events.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "events/log.hpp"
#include "support/guards.hpp"

namespace orlune::events {
namespace {

class Events : public ::testing::Test {
 protected:
  // Resetting both before and after matters because the queue, the taken receiver and any sink
  // would otherwise leak into the next test.
  void SetUp() override { reset_events_for_test(); }
  void TearDown() override { reset_events_for_test(); }

  static std::vector<std::string> log_lines() { return test::launcher_log_lines(); }
};

// Takes its arguments in a different order from the fields of `Progress`, which begins with the
// text.
Progress progress(ProgressPhase phase, ProgressState state, std::string text, std::uint8_t percent) {
  return Progress{std::move(text), phase, state, percent};
}

TEST_F(Events, ProgressLogLines) {
  using P = ProgressPhase;
  using S = ProgressState;
  struct Case {
    Progress event;
    std::string line;  // empty: nothing logged
  };
  // Traced through the table: a working event logs its percent rounded down to tens (47 gives 40%,
  // 9 gives 0%), and a repeat of the same phase, text and tens logs nothing (48 after 47). A
  // change of text logs again, so A 49 after B 49 is logged. Done logs its text without a percent,
  // while Idle and Running log the state name.
  const std::vector<Case> cases = {
      {progress(P::Runtime, S::Working, "게임 실행 환경 다운로드 중", 47),
       "[INFO] 게임 상태 · runtime · 게임 실행 환경 다운로드 중 · 40%"},
      {progress(P::Runtime, S::Working, "게임 실행 환경 다운로드 중", 48), ""},
      {progress(P::Runtime, S::Working, "x", 9), "[INFO] 게임 상태 · runtime · x · 0%"},
      {progress(P::Runtime, S::Working, "x", 100), "[INFO] 게임 상태 · runtime · x · 100%"},
      {progress(P::Platform, S::Done, "완료", 100), "[INFO] 게임 상태 · platform · 완료"},
      {progress(P::Game, S::Idle, "", 0), "[INFO] 게임 상태 · game · idle"},
      {progress(P::Client, S::Working, "A", 41), "[INFO] 게임 상태 · client · A · 40%"},
      {progress(P::Client, S::Working, "A", 49), ""},
      {progress(P::Client, S::Working, "B", 49), "[INFO] 게임 상태 · client · B · 40%"},
      {progress(P::Client, S::Working, "A", 49), "[INFO] 게임 상태 · client · A · 40%"},
      {progress(P::Game, S::Running, "", 30), "[INFO] 게임 상태 · game · running"},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    emit_event(c.event);
    if (!c.line.empty()) expected.push_back(c.line);
    // Checked after every emit, so a missing or late line points at the case that caused it.
    EXPECT_EQ(log_lines(), expected) << c.event.text << " " << int(c.event.percent);
  }
  // Every event reached the channel, logged or not, in order.
  auto receiver = take_event_receiver();
  ASSERT_TRUE(receiver);
  for (const auto& c : cases) {
    // Unlogged events must be queued too, so this walks all the cases, not only the logged lines.
    auto event = receiver->try_receive();
    ASSERT_TRUE(event);
    EXPECT_EQ(std::get<Progress>(*event), c.event);
  }
  EXPECT_FALSE(receiver->try_receive());
}

// Events emitted before anyone takes the receiver wait in the queue and come out in emission
// order.
TEST_F(Events, EventsBeforeTheReceiverWaitAndASecondTakeGetsNothing) {
  emit_event(GameWindow{false});
  emit_event(DeveloperAccountsChanged{});
  UpdateState state;
  state.status = UpdateStatus::Downloading;
  state.version = "0.4.0";
  state.progress = 37;
  emit_event(Updater{state});

  auto receiver = take_event_receiver();
  ASSERT_TRUE(receiver);
  EXPECT_FALSE(take_event_receiver());
  EXPECT_EQ(receiver->receive(), AppEvent(GameWindow{false}));
  EXPECT_EQ(receiver->receive(), AppEvent(DeveloperAccountsChanged{}));
  EXPECT_EQ(receiver->receive(), AppEvent(Updater{state}));
  EXPECT_TRUE(log_lines().empty());  // only progress is logged
}

TEST_F(Events, DroppedReceiverDiscardsButStillLogs) {
  { auto receiver = take_event_receiver(); }
  emit_event(progress(ProgressPhase::Game, ProgressState::Done, "게임 종료", 100));
  EXPECT_EQ(log_lines(), std::vector<std::string>{"[INFO] 게임 상태 · game · 게임 종료"});
}

TEST_F(Events, ReceiveWaitsForASenderOnAnotherThreadAndHonoursStop) {
  auto receiver = take_event_receiver();
  std::jthread sender([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    emit_event(GameWindow{true});
  });
  // Blocks until the sender thread emits after its 20 ms sleep.
  EXPECT_EQ(receiver->receive(), AppEvent(GameWindow{true}));

  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.request_stop();
  });
  // Nothing is ever sent here, so only the stop request can end the wait; the result is then
  // empty.
  EXPECT_FALSE(receiver->receive(stop.get_token()));
}

TEST_F(Events, ManyProducersKeepTheirOwnOrder) {
  auto receiver = take_event_receiver();
  // Each producer's percents run 0 to 100 and wrap (i % 101), so matching them against a
  // per-producer count shows each producer's own order survived, however the threads interleaved.
  const int producers = 4, each = 500;
  std::vector<std::jthread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([p] {
      for (int i = 0; i < each; ++i) {
        emit_event(progress(ProgressPhase::Client, ProgressState::Working, std::to_string(p),
                            static_cast<std::uint8_t>(i % 101)));
      }
    });
  }
  // Clearing the vector joins every jthread, so all 2000 events are queued before the drain
  // starts.
  threads.clear();
  std::vector<int> last(producers, -1), count(producers, 0);
  while (auto event = receiver->try_receive()) {
    const auto& p = std::get<Progress>(*event);
    // The text carries the producer's index, 0 to 3.
    int who = std::stoi(p.text);
    int index = count[who]++;
    EXPECT_EQ(p.percent, index % 101);
  }
  for (int c : count) EXPECT_EQ(c, each);
}

TEST_F(Events, ForwardingHandsQueuedEventsFirstThenEachOnTheSendersThreadUntilTheReceiverGoes) {
  emit_event(GameWindow{false});
  auto receiver = take_event_receiver();
  std::vector<std::pair<AppEvent, std::thread::id>> seen;
  // The one already-queued event reaches the sink synchronously, inside this call, on the test
  // thread.
  receiver->forward_to(
      [&](AppEvent event) { seen.emplace_back(std::move(event), std::this_thread::get_id()); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, AppEvent(GameWindow{false}));

  std::thread::id sender_id;
  std::jthread([&] {
    sender_id = std::this_thread::get_id();
    emit_event(DeveloperAccountsChanged{});
  }).join();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].first, AppEvent(DeveloperAccountsChanged{}));
  // Later events go straight to the sink on the thread that emits them.
  EXPECT_EQ(seen[1].second, sender_id);
  EXPECT_FALSE(receiver->try_receive());  // nothing is queued beside the sink

  // Once the receiver is gone, the sink is no longer called.
  receiver.reset();
  emit_event(GameWindow{true});
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace orlune::events
