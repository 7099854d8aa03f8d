// Child processes: an argument vector, never a shell. The Windows form starts piped children with
// CREATE_NO_WINDOW, so no console window appears.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace orlune::os {

// What to start. The program is run as given (made absolute), never looked up or passed to a shell.
struct ProcessSpec {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  // Empty: the launcher's own current folder.
  std::filesystem::path working_dir;
};

// How a child ended. A death by a signal is a failure: code is 128 + the signal number. On Windows
// signal is 0 and code is the 32-bit exit code read as signed (0xC0000005 is -1073741819).
struct ExitStatus {
  int code = 0;
  int signal = 0;
  bool success() const { return code == 0 && signal == 0; }
  bool operator==(const ExitStatus&) const = default;
};

// "exit code N", or "killed by signal N (name)".
std::string exit_status_text(const ExitStatus& status);

// Receives the bytes of one output as they arrive.
using OutputSink = std::function<void(std::string_view)>;

// A started child with its standard output and error on pipes; standard input and the environment
// are the launcher's. Dropping it unwaited closes the pipes and leaves the child running.
class ChildProcess {
 public:
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  int id() const { return pid_; }

  // Drains both pipes and waits for the exit, all at once, so a full pipe never stalls the child.
  // A stop request ends the wait with an error and leaves the child running.
  Result<ExitStatus> wait(const OutputSink& on_stdout, const OutputSink& on_stderr,
                          std::stop_token stop = {});

 private:
  friend Result<ChildProcess> start_process(const ProcessSpec& command);
  // The system's handles: on POSIX two pipe descriptors (process unused, the pid is enough); on
  // Windows the process and the two pipes as HANDLEs. -1 is none.
  using Handle = std::intptr_t;
  ChildProcess(int pid, Handle process, Handle out, Handle err)
      : pid_(pid), process_(process), out_(out), err_(err) {}
  void release();
  int pid_ = -1;
  Handle process_ = -1;
  Handle out_ = -1;
  Handle err_ = -1;
  bool reaped_ = false;
};

// Starts the child. A failure (missing program, bad working folder) gives the system's error text.
Result<ChildProcess> start_process(const ProcessSpec& command);

// The whole output of a child that ran to its end.
struct ProcessOutput {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Starts the child, collects both outputs whole and waits for its exit.
Result<ProcessOutput> run_process(const ProcessSpec& command, std::stop_token stop = {});

// Starts a program that outlives the launcher: its own session, no pipes, standard streams on the
// null device. Succeeds once the program is running; a failed start gives the system's error text.
Result<void> start_detached(const ProcessSpec& command);

}  // namespace orlune::os
