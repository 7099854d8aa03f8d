// Runs the tasks that update returns, for the window: jobs on the worker pool, timers and window
// actions on the window's thread. Every message — a job's result, a timer's, an application event —
// goes into the one queue that the window drains into update, in the order it was produced.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include <QObject>

#include "app/message.hpp"
#include "app/task.hpp"
#include "app/worker_pool.hpp"
#include "events/events.hpp"
#include "ui/host.hpp"

namespace orlune::app {

// What the runner does to the window; each is called on the window's thread.
struct WindowControl {
  std::function<void(const WindowAction&)> act;
  std::function<std::optional<ui::Screenshot>(ui::WindowId)> screenshot;
  std::function<void(const std::string&)> copy;
};

// The window's actions on the one host; other ids are ignored.
WindowControl window_control(ui::Host& host);

// Runs one job to its message (run_job unless a test brings its own).
using JobRunner = std::function<Message(const Job&, std::stop_token)>;

class Runner {
 public:
  // `post` puts a message into the window's queue from any thread (the host's Poster).
  Runner(std::function<void(Message)> post, WindowControl window, JobRunner jobs);
  // Jobs still running deliver nothing more.
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Starts every unit of the task; on the window's thread.
  void run(Task task);

  // Sends the application events into the same queue, each from the thread that emits it.
  void forward_events(events::EventReceiver receiver);

 private:
  struct Outlet;
  void start(Background background);
  void start(Timer timer);
  void start(const WindowAction& action);
  void start(const Screenshot& screenshot);
  void start(const CopyText& copy);

  std::shared_ptr<Outlet> outlet_;
  WindowControl window_;
  JobRunner jobs_;
  std::optional<events::EventReceiver> receiver_;
  QObject timers_;  // the context of pending timers: they die with the runner
  WorkerPool pool_;
};

}  // namespace orlune::app
