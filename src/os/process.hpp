// Child processes: an argument vector, never a shell. The Windows form starts piped children with
// CREATE_NO_WINDOW, so no console window appears.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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
  // Standard input from the null device instead of the launcher's.
  bool null_stdin = false;
  // Not stopped together with the launcher. POSIX: a session of its own. Windows: a process group
  // of its own, and outside a job the launcher runs in when that job allows leaving it.
  bool outlives_launcher = false;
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

// The launcher's end of one output pipe of a child, taken out of it to be read on its own.
class ProcessPipe {
 public:
  ProcessPipe(ProcessPipe&&) noexcept;
  ProcessPipe& operator=(ProcessPipe&&) noexcept;
  ~ProcessPipe();

  // Waits for bytes and gives how many were read into the buffer; 0 at the end of the stream. An
  // interrupted read is retried.
  Result<std::size_t> read(char* buffer, std::size_t size);

 private:
  friend class ChildProcess;
  // The system's handle of the pipe (a descriptor on POSIX, a HANDLE on Windows); -1 is none.
  explicit ProcessPipe(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

// A started child with its standard output and error on pipes; the environment is the launcher's.
// Dropping it unwaited closes the pipes it still holds and leaves the child running.
class ChildProcess {
 public:
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  int id() const { return pid_; }

  // The output pipes, once each; nullopt when already taken.
  std::optional<ProcessPipe> take_stdout();
  std::optional<ProcessPipe> take_stderr();

  // Drains the pipes it still holds and waits for the exit, all at once, so a full pipe never
  // stalls the child. A stop request ends the wait with an error and leaves the child running.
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

// The same for a program whose manifest may ask for administrator rights (an installer), so the
// system can ask the player for them. Windows: the shell starts it (ShellExecuteExW), and only an
// existing .exe file, never a document by its association; a declined prompt fails with a text of
// its own. POSIX: start_detached.
Result<void> start_elevatable(const ProcessSpec& command);

}  // namespace orlune::os
