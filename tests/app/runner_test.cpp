// The runner: jobs on workers, timers and window actions on the window's thread, one queue.
#include "app/runner.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <any>
#include <future>
#include <mutex>
#include <thread>

#include "app_support.hpp"
#include "events/events.hpp"
#include "ui/ui_support.hpp"

namespace orlune::app {
namespace {

using namespace std::chrono_literals;

// The window's queue as a test sees it: every message with the thread that posted it.
struct Queue {
  std::mutex lock;
  // messages and threads grow together, so index i of each belongs to the same post.
  std::vector<Message> messages;
  std::vector<std::thread::id> threads;

  // Returns a poster callable from any thread; the lock keeps the two vectors in step.
  std::function<void(Message)> post() {
    return [this](Message m) {
      std::lock_guard guard(lock);
      messages.push_back(std::move(m));
      threads.push_back(std::this_thread::get_id());
    };
  }
  std::size_t size() {
    // Locked because workers may still be posting while the test polls.
    std::lock_guard guard(lock);
    return messages.size();
  }
};

// Runs the window thread's event loop until `done` holds (or a minute has passed).
void pump_until(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 60000) {
    // The 10 ms bound lets queued timers and cross-thread posts reach this thread, and yield gives
    // workers time to run.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::yield();
  }
}

// Names a message for comparison: Notice and Event give their text, and other kinds use the shared
// name. std::get throws for any event other than Progress, which is the only kind emitted here.
std::string text_of(const Message& message) {
  if (const auto* n = std::get_if<Notice>(&message)) return "notice " + n->text;
  if (const auto* e = std::get_if<Event>(&message))
    return "event " + std::get<events::Progress>(e->event).text;
  return test::message_name(message);
}

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qt_app();
    // The event channel is global, so it is reset before and after each test to keep one test's
    // events out of the next.
    events::reset_events_for_test();
  }
  void TearDown() override { events::reset_events_for_test(); }
  Queue queue;
};

TEST_F(RunnerTest, AnEventSentBeforeAJobsResultArrivesBeforeIt) {
  // Each job reports progress and then ends; many at once, so that workers race each other.
  JobRunner jobs = [](const Job& job, std::stop_token) -> Message {
    // memory_gb carries the job's id, so each job's event and result can be matched.
    std::string id = std::to_string(std::get<jobs::SaveSettings>(job).memory_gb);
    events::emit_progress(events::ProgressPhase::Client, events::ProgressState::Working, id, 0);
    return Notice{id};
  };
  Runner runner(queue.post(), {}, jobs);
  // Forwarding puts events emitted anywhere into the same queue as job results.
  runner.forward_events(*events::take_event_receiver());
  const int count = 200;
  Task task;
  for (int i = 0; i < count; ++i)
    task = batch_tasks(std::move(task), background_task(jobs::SaveSettings{std::uint32_t(i)}));
  ASSERT_EQ(task.size(), std::size_t(count));
  runner.run(std::move(task));
  // Each job posts one event and one result, so 2 × count messages are expected.
  pump_until([&] { return queue.size() == 2 * count; });
  ASSERT_EQ(queue.size(), std::size_t(2 * count));
  std::vector<int> event_at(count, -1), result_at(count, -1);
  for (std::size_t i = 0; i < queue.messages.size(); ++i) {
    std::string text = text_of(queue.messages[i]);
    // Both kinds of text end with the id after the first space.
    int id = std::stoi(text.substr(text.find(' ') + 1));
    (text.starts_with("event") ? event_at : result_at)[id] = static_cast<int>(i);
    EXPECT_NE(queue.threads[i], std::this_thread::get_id()) << "jobs and their events post from their worker";
  }
  for (int id = 0; id < count; ++id) {
    ASSERT_GE(event_at[id], 0);
    // Order holds per job: the event a worker emits before returning must be queued before that
    // job's result.
    EXPECT_LT(event_at[id], result_at[id]) << id;
  }
}

TEST_F(RunnerTest, EventsWaitingBeforeForwardingComeFirst) {
  // Emitted before any runner exists, this event must be held and posted first once forwarding
  // starts. Both are posted without pumping, since the queue is checked at once.
  events::emit_progress(events::ProgressPhase::Game, events::ProgressState::Idle, "early", 0);
  Runner runner(queue.post(), {}, [](const Job&, std::stop_token) -> Message { return Nothing{}; });
  runner.forward_events(*events::take_event_receiver());
  events::emit_progress(events::ProgressPhase::Game, events::ProgressState::Idle, "late", 0);
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(text_of(queue.messages[0]), "event early");
  EXPECT_EQ(text_of(queue.messages[1]), "event late");
}

TEST_F(RunnerTest, TimersFireOnTheWindowThreadAndWindowActionsRunAtOnce) {
  std::vector<std::string> acted;
  WindowControl window;
  window.act = [&](const WindowAction& a) { acted.push_back(test::action_name(a.kind)); };
  window.screenshot = [&](ui::WindowId id) -> std::optional<ui::Screenshot> {
    acted.push_back("screenshot " + std::to_string(id));
    return ui::Screenshot{{1, 2, 3, 4}, 1, 1};
  };
  window.copy = [&](const std::string& text) { acted.push_back("copy " + text); };
  Runner runner(queue.post(), window, [](const Job&, std::stop_token) -> Message { return Nothing{}; });
  Task task = batch_tasks(timer_task(30ms, NoticeExpired{4}), window_task(WindowActionKind::Minimize, 2));
  task = batch_tasks(std::move(task), Task{{Screenshot{10ms, 2, true}}});
  task = batch_tasks(std::move(task), copy_text_task("play.orlune.net"));
  task = batch_tasks(std::move(task), exit_task());
  runner.run(std::move(task));
  // Right after run, the window action, copy and exit have already happened in order, while the
  // timer and the 10 ms screenshot are still pending.
  EXPECT_EQ(acted, (std::vector<std::string>{"Minimize", "copy play.orlune.net", "Exit"}));
  pump_until([&] { return queue.size() == 2; });
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(acted.back(), "screenshot 2");
  // Timer and screenshot results are posted from the test's own thread, unlike job results.
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(queue.threads[i], std::this_thread::get_id());
  std::vector<std::string> names{test::message_name(queue.messages[0]),
                                 test::message_name(queue.messages[1])};
  // The 30 ms timer and the 10 ms screenshot are compared without regard to order, so the names
  // are sorted.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"NoticeExpired 4", "QaStep settings=true shot=true"}));
}

TEST_F(RunnerTest, ADelayedJobRunsAfterItsTimerAndAnEmptyPartAddsNothing) {
  Runner runner(queue.post(), {}, [](const Job&, std::stop_token) -> Message { return Notice{"checked"}; });
  // Batching with an empty task leaves only the delayed job.
  Task task = batch_tasks(Task{}, background_task(jobs::UpdateCheck{}, 20ms));
  ASSERT_EQ(test::describe(task), test::Lines{"job UpdateCheck after 20"});
  runner.run(std::move(task));
  // Nothing is posted before the event loop runs the 20 ms timer.
  EXPECT_EQ(queue.size(), 0u);
  pump_until([&] { return queue.size() == 1; });
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(text_of(queue.messages[0]), "notice checked");
}

TEST_F(RunnerTest, AJobThatEndsAfterTheRunnerDeliversNothing) {
  // The promises are shared so they outlive the runner, letting the worker be released after the
  // runner is destroyed.
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  auto ended = std::make_shared<std::promise<void>>();
  auto started = std::make_shared<std::promise<void>>();
  {
    Runner runner(queue.post(), {}, [=](const Job&, std::stop_token) -> Message {
      started->set_value();
      released.wait();
      ended->set_value();
      return Notice{"late"};
    });
    runner.run(background_task(jobs::CopyLog{}));
    // Waiting for the start ensures the job is mid-run when the runner's scope ends.
    started->get_future().wait();
  }
  // Only now does the job return; its result must be dropped because its runner is gone.
  release->set_value();
  ended->get_future().wait();
  std::this_thread::sleep_for(50ms);  // the worker would post right after; nothing may come
  EXPECT_EQ(queue.size(), 0u);
}

TEST_F(RunnerTest, OnTheRealWindowEverythingGoesThroughItsPosterToUpdate) {
  std::vector<std::string> seen;
  std::vector<std::thread::id> threads;
  ui::Program program;
  // The real host's poster routes every message into program.update.
  program.update = [&](ui::Message m) {
    seen.push_back(text_of(std::any_cast<Message&>(m)));
    threads.push_back(std::this_thread::get_id());
  };
  program.view = [] { return ui::Element(); };
  ui::WindowSettings settings;
  settings.size = {300, 200};
  ui::Host host(settings, program);
  ui::Poster poster = host.poster();
  JobRunner jobs = [](const Job& job, std::stop_token) -> Message {
    std::string id = std::to_string(std::get<jobs::SaveSettings>(job).memory_gb);
    events::emit_progress(events::ProgressPhase::Game, events::ProgressState::Working, id, 0);
    return Notice{id};
  };
  // Messages are wrapped in ui::Message for the host poster, and update unwraps them with
  // any_cast.
  Runner runner([poster](Message m) { poster(ui::Message(std::move(m))); }, window_control(host), jobs);
  runner.forward_events(*events::take_event_receiver());
  Task task;
  for (std::uint32_t i = 0; i < 50; ++i)
    task = batch_tasks(std::move(task), background_task(jobs::SaveSettings{i}));
  runner.run(std::move(task));
  pump_until([&] { return seen.size() == 100; });
  ASSERT_EQ(seen.size(), 100u);
  for (std::uint32_t i = 0; i < 50; ++i) {
    auto event = std::find(seen.begin(), seen.end(), "event " + std::to_string(i));
    auto result = std::find(seen.begin(), seen.end(), "notice " + std::to_string(i));
    EXPECT_LT(event, result) << i;
  }
  // Unlike the bare queue, every delivery here runs on the test thread, including worker results.
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());

  host.show();
  runner.run(window_task(WindowActionKind::SetHidden, host.id()));
  EXPECT_TRUE(host.isHidden());
  // An action aimed at another window id is ignored.
  runner.run(window_task(WindowActionKind::SetWindowed, host.id() + 1));  // another window: nothing
  EXPECT_TRUE(host.isHidden());
  runner.run(window_task(WindowActionKind::SetWindowed, host.id()));
  EXPECT_FALSE(host.isHidden());
}

}  // namespace
}  // namespace orlune::app
