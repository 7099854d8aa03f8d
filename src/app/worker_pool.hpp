// The threads that run the window's background jobs. A job may block for long (a sign-in waits for
// the browser), so the pool grows while every worker is busy, and idle workers end after a while.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace orlune::app {

class WorkerPool {
 public:
  explicit WorkerPool(std::chrono::milliseconds stop_grace = STOP_GRACE);
  // Asks every job to stop and waits at most the stop grace for them; a job still running then is
  // named in the log and left to end with the process.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  static constexpr std::chrono::milliseconds STOP_GRACE{2000};
  static constexpr std::chrono::seconds IDLE_END{30};

  // Runs the job on an idle worker, or on a new one when none is idle; `what` names it in the log.
  void submit(std::string what, std::function<void(std::stop_token)> job);

 private:
  struct State;
  static void work(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
  std::chrono::milliseconds stop_grace_;
};

}  // namespace orlune::app
