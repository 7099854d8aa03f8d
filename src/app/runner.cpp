/*
 * Carries out each unit of a Task. Background jobs go to the worker pool, delays run on Qt
 * single-shot timers parented to timers_, and window actions, screenshots and clipboard copies go
 * through WindowControl. Every result reaches the window through a shared Outlet, which jobs and
 * event forwarders hold by copy, so closing it in the destructor silences them all even when they
 * outlive the runner.
 */
#include "app/runner.hpp"

#include <QTimer>
#include <array>
#include <mutex>
#include <string_view>

namespace orlune::app {

// The queue's entry as the jobs hold it; closed when the runner goes.
struct Runner::Outlet {
  std::mutex lock;
  std::function<void(Message)> post;

  // Posting under the lock means close waits for any send in progress; after close, messages are
  // dropped.
  void send(Message message) {
    std::lock_guard guard(lock);
    if (post) post(std::move(message));
  }
  void close() {
    std::lock_guard guard(lock);
    post = nullptr;
  }
};

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

int timer_ms(std::chrono::milliseconds duration) {
  // QTimer takes an int: a negative delay becomes 0, and anything over INT32_MAX ms (about 24.8
  // days) is capped.
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(duration.count(), 0, INT32_MAX));
}

}  // namespace

WindowControl window_control(ui::Host& host) {
  WindowControl control;
  // The host is captured by reference and must outlive the returned control.
  control.act = [&host](const WindowAction& action) {
    // Exit is handled before the id check, so it ends the application whichever window it names.
    if (action.kind == WindowActionKind::Exit) {
      ui::exit_application();
      return;
    }
    if (action.window != host.id()) return;
    switch (action.kind) {
      case WindowActionKind::Drag:
        host.start_drag();
        break;
      case WindowActionKind::Minimize:
        host.minimize();
        break;
      case WindowActionKind::Close:
        host.close();
        break;
      case WindowActionKind::SetWindowed:
        host.set_mode(ui::WindowMode::Windowed);
        break;
      case WindowActionKind::SetHidden:
        host.set_mode(ui::WindowMode::Hidden);
        break;
      case WindowActionKind::Focus:
        host.gain_focus();
        break;
      case WindowActionKind::Exit:
        break;
    }
  };
  control.screenshot = [&host](ui::WindowId window) -> std::optional<ui::Screenshot> {
    if (window != host.id()) return std::nullopt;
    return host.screenshot();
  };
  control.copy = [](const std::string& text) { ui::set_clipboard_text(text); };
  return control;
}

Runner::Runner(std::function<void(Message)> post, WindowControl window, JobRunner jobs)
    : outlet_(std::make_shared<Outlet>()), window_(std::move(window)), jobs_(std::move(jobs)) {
  outlet_->post = std::move(post);
}

Runner::~Runner() {
  // Closing before dropping the receiver stops any event forwarded during its teardown, and any
  // job that finishes later, from reaching post.
  outlet_->close();
  receiver_.reset();
}

void Runner::forward_events(events::EventReceiver receiver) {
  receiver_.emplace(std::move(receiver));
  receiver_->forward_to(
      [outlet = outlet_](events::AppEvent event) { outlet->send(Event{std::move(event)}); });
}

void Runner::run(Task task) {
  for (Unit& unit : task.units) {
    std::visit([this](auto& u) { start(std::move(u)); }, unit);
  }
}

void Runner::start(Background background) {
  auto submit = [this, job = std::move(background.job)]() mutable {
    // The kind's name is taken before the job is moved into the pool's closure.
    std::string what(job_kind_name(job));
    pool_.submit(std::move(what),
                 [outlet = outlet_, jobs = jobs_, job = std::move(job)](std::stop_token stop) {
                   // jobs is a copy of jobs_, so the worker never reaches into the runner.
                   Message message = jobs(job, stop);
                   // The job's own events were sent from this thread before, so they stand before it.
                   if (!stop.stop_requested()) outlet->send(std::move(message));
                 });
  };
  if (background.delay.count() <= 0) {
    submit();
  } else {
    // A delayed submit is tied to timers_, so a runner destroyed before the delay never submits
    // the job.
    QTimer::singleShot(timer_ms(background.delay), &timers_, std::move(submit));
  }
}

void Runner::start(Timer timer) {
  QTimer::singleShot(
      timer_ms(timer.duration), &timers_,
      [outlet = outlet_, message = std::move(timer.message)]() mutable { outlet->send(std::move(message)); });
}

void Runner::start(const WindowAction& action) {
  if (window_.act) window_.act(action);
}

void Runner::start(const Screenshot& screenshot) {
  QTimer::singleShot(timer_ms(screenshot.settle), &timers_, [this, screenshot] {
    std::optional<ui::Screenshot> shot;
    if (window_.screenshot) shot = window_.screenshot(screenshot.window);
    // A window that can't be pictured gives an empty shot: the sequence still ends.
    outlet_->send(QaStep{screenshot.settings, shot ? std::move(shot) : ui::Screenshot{}});
  });
}

void Runner::start(const CopyText& copy) {
  if (window_.copy) window_.copy(copy.text);
}

}  // namespace orlune::app
