/*
 * Starts and watches child processes through posix_spawn. SpawnSetup gathers the spawn's file
 * actions and attributes, and start_process adds the two output pipes. ChildProcess::wait polls
 * those pipes, a process descriptor and a wake pipe until both pipes end and the child is reaped.
 * A child that nobody waits for is reaped on a background thread.
 */
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "os/os.hpp"
#include "os/process.hpp"

// The launcher's environment, passed to every child as it is.
extern char** environ;

namespace orlune::os {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t READ_BLOCK = 64 * 1024;

template <class Descriptor>
void close_fd(Descriptor& fd) {
  // Negative means none, so closing twice is harmless; the variable ends as -1 either way.
  if (fd >= 0) ::close(static_cast<int>(fd));
  fd = -1;
}

// A normal exit keeps its code, and a signal gives 128 plus its number, so SIGKILL (9) gives 137.
// Any other status gives -1.
ExitStatus decode_status(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) {
    status.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status.signal = WTERMSIG(raw);
    status.code = 128 + status.signal;
  } else {
    status.code = -1;
  }
  return status;
}

// Reaps a child that nobody waits for any more, so it leaves no zombie.
void reap_in_background(int pid) {
  std::thread([pid] {
    int raw = 0;
    // Retried only when interrupted; any other failure ends the thread.
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
    // The child starts with no blocked signals and every signal at its default action, whatever
    // the launcher blocked or ignored.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setsigdefault(&attributes_, &all);
    flags_ = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }
  void add_flags(short flags) { flags_ = static_cast<short>(flags_ | flags); }

  // Runs the program; the system's error number, or 0.
  int spawn(const ProcessSpec& command, int& pid) {
    if (command.null_stdin) {
      ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    // Only gathers the flag; setflags on the next line applies every flag gathered so far.
    if (command.outlives_launcher) add_flags(POSIX_SPAWN_SETSID);
    ::posix_spawnattr_setflags(&attributes_, flags_);
    // Made absolute against the launcher's current folder; when that fails, the path is used as
    // given.
    fs::path program = full_path(command.program).value_or(command.program);
    if (!command.working_dir.empty()) {
      working_dir_ = full_path(command.working_dir).value_or(command.working_dir).string();
      ::posix_spawn_file_actions_addchdir_np(&actions_, working_dir_.c_str());
    }
    ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    std::string program_text = program.string();
    std::vector<char*> argv;
    argv.push_back(program_text.data());
    // Copied so that data() gives the writable char* that argv needs; argv ends with the null
    // pointer that posix_spawn requires.
    std::vector<std::string> arguments = command.arguments;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    // posix_spawn returns the error number itself instead of setting errno.
    int code = ::posix_spawn(&child, program_text.c_str(), &actions_, &attributes_, argv.data(), environ);
    if (code == 0) pid = child;
    return code;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  short flags_ = 0;
  std::string working_dir_;
};

int open_pidfd(int pid) {
#ifdef SYS_pidfd_open
  // The descriptor becomes readable when the child exits. Without it (-1), wait falls back to
  // polling waitpid.
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  (void)pid;
  return -1;
}

}  // namespace

std::string exit_status_text(const ExitStatus& status) {
  if (status.signal != 0) {
    const char* name = ::strsignal(status.signal);
    return fmt::format("killed by signal {} ({})", status.signal, name != nullptr ? name : "unknown");
  }
  return fmt::format("exit code {}", status.code);
}

ProcessPipe::ProcessPipe(ProcessPipe&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

ProcessPipe& ProcessPipe::operator=(ProcessPipe&& other) noexcept {
  if (this != &other) {
    close_fd(handle_);
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

ProcessPipe::~ProcessPipe() {
  close_fd(handle_);
}

Result<std::size_t> ProcessPipe::read(char* buffer, std::size_t size) {
  // A pipe that was moved from or closed reads as EBADF.
  if (handle_ < 0) return fail(error_text(EBADF));
  for (;;) {
    ssize_t count = ::read(static_cast<int>(handle_), buffer, size);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return fail(last_error_text());
  }
}

std::optional<ProcessPipe> ChildProcess::take_stdout() {
  if (out_ < 0) return std::nullopt;
  ProcessPipe pipe(out_);
  out_ = -1;
  return pipe;
}

std::optional<ProcessPipe> ChildProcess::take_stderr() {
  if (err_ < 0) return std::nullopt;
  ProcessPipe pipe(err_);
  err_ = -1;
  return pipe;
}

void ChildProcess::release() {
  close_fd(out_);
  close_fd(err_);
  // A child not yet reaped goes to a background reaper, so dropping an unwaited ChildProcess
  // leaves no zombie.
  if (pid_ > 0 && !reaped_) reap_in_background(pid_);
  pid_ = -1;
}

Result<ExitStatus> ChildProcess::wait(const OutputSink& on_stdout, const OutputSink& on_stderr,
                                      std::stop_token stop) {
  // Once reaped, the pid may belong to another process, so a second wait is refused.
  if (pid_ <= 0 || reaped_) return fail("the process has already been waited for");
  int wake[2] = {-1, -1};
  // Non-blocking, so the stop callback's write never blocks; a byte in the read end wakes poll.
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail(last_error_text());
  int pidfd = -1;
  // Declared before the stop callback, so the callback is unregistered before the wake pipe
  // closes: a late stop request must never write into a descriptor number reused elsewhere.
  struct Cleanup {
    int* wake;
    int& pidfd;
    ~Cleanup() {
      close_fd(wake[0]);
      close_fd(wake[1]);
      close_fd(pidfd);
    }
  } cleanup{wake, pidfd};
  // If a stop was already requested, this runs at once, and the loop's stop check returns before
  // poll.
  std::stop_callback on_stop(stop, [&wake] {
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wake[1], &byte, 1);
  });
  pidfd = open_pidfd(pid_);

  std::vector<char> block(READ_BLOCK);
  std::optional<ExitStatus> status;
  auto try_reap = [&]() -> Result<void> {
    int raw = 0;
    // WNOHANG returns 0 while the child runs; EINTR counts as not yet.
    pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done < 0 && errno != EINTR) return fail(last_error_text());
    if (done == pid_) {
      reaped_ = true;
      status = decode_status(raw);
    }
    return {};
  };
  // EAGAIN counts as no data yet. A read of 0 closes the descriptor, which drops it from the next
  // poll round.
  auto drain = [&](Handle& fd, const OutputSink& sink) -> Result<void> {
    ssize_t count = ::read(static_cast<int>(fd), block.data(), block.size());
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN) return {};
      return fail(last_error_text());
    }
    if (count == 0) {
      close_fd(fd);
      return {};
    }
    if (sink) sink(std::string_view(block.data(), static_cast<std::size_t>(count)));
    return {};
  };

  // Ends only when both outputs have reached their end and the status is known, so output still in
  // the pipes after the exit is read too.
  while (out_ >= 0 || err_ >= 0 || !status) {
    if (stop.stop_requested()) return fail("waiting for the process was stopped");
    pollfd fds[4];
    int count = 0;
    int out_slot = -1, err_slot = -1, pid_slot = -1;
    // Each slot is recorded, so its revents is read back from the entry it filled; the wake pipe
    // always takes the last slot.
    if (out_ >= 0) out_slot = count, fds[count++] = {static_cast<int>(out_), POLLIN, 0};
    if (err_ >= 0) err_slot = count, fds[count++] = {static_cast<int>(err_), POLLIN, 0};
    if (!status && pidfd >= 0) pid_slot = count, fds[count++] = {pidfd, POLLIN, 0};
    fds[count++] = {wake[0], POLLIN, 0};
    // Without a process descriptor the exit is looked for between short sleeps.
    int timeout = (!status && pidfd < 0) ? 20 : -1;
    // With both pipes quiet and no pidfd, poll returns 0 after 20 ms, and the round still reaches
    // try_reap.
    int ready = ::poll(fds, static_cast<nfds_t>(count), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(last_error_text());
    }
    // Any revents, POLLHUP included, leads to a read, which returns 0 at the end of the stream and
    // closes the pipe.
    if (out_slot >= 0 && fds[out_slot].revents != 0) {
      if (auto read = drain(out_, on_stdout); !read) return fail(read.error());
    }
    if (err_slot >= 0 && fds[err_slot].revents != 0) {
      if (auto read = drain(err_, on_stderr); !read) return fail(read.error());
    }
    // Without a pidfd the child is checked every round; with one, only when the pidfd reports the
    // exit.
    if (!status && (pidfd < 0 || (pid_slot >= 0 && fds[pid_slot].revents != 0))) {
      if (auto reaped = try_reap(); !reaped) return fail(reaped.error());
    }
  }
  return *status;
}

Result<ChildProcess> start_process(const ProcessSpec& command) {
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  // O_CLOEXEC keeps the launcher's ends out of other children; the dup2 actions give this child
  // copies without the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(last_error_text());
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    // errno is saved before the closes can change it.
    int code = errno;
    close_fd(out_pipe[0]);
    close_fd(out_pipe[1]);
    return fail(error_text(code));
  }
  SpawnSetup setup;
  ::posix_spawn_file_actions_adddup2(setup.actions(), out_pipe[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(setup.actions(), err_pipe[1], STDERR_FILENO);
  int pid = -1;
  int code = setup.spawn(command, pid);
  // The launcher closes its write ends once the spawn is done, so only the child's copies keep the
  // read ends from reaching end of stream.
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  if (code != 0) {
    close_fd(out_pipe[0]);
    close_fd(err_pipe[0]);
    return fail(error_text(code));
  }
  // No process handle on POSIX: the pid is enough.
  return ChildProcess(pid, -1, out_pipe[0], err_pipe[0]);
}

Result<void> start_detached(const ProcessSpec& command) {
  SpawnSetup setup;
  // All three standard streams go to /dev/null: input read-only, output and error write-only.
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    ::posix_spawn_file_actions_addopen(setup.actions(), fd, "/dev/null",
                                       fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  setup.add_flags(POSIX_SPAWN_SETSID);
  int pid = -1;
  int code = setup.spawn(command, pid);
  if (code != 0) return fail(error_text(code));
  // The detached program is still the launcher's child, so a thread waits for it to leave no
  // zombie.
  reap_in_background(pid);
  return {};
}

// Nothing here asks for rights on a program's behalf.
Result<void> start_elevatable(const ProcessSpec& command) {
  return start_detached(command);
}

}  // namespace orlune::os
