#include <windows.h>
// windows.h first: the headers below need its definitions.
#include <objbase.h>
#include <shellapi.h>

#include <fmt/format.h>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "os/os.hpp"
#include "os/process.hpp"
#include "os/win32.hpp"

namespace orlune::os {

namespace fs = std::filesystem;

namespace {

using win32::Handle;

constexpr DWORD READ_BLOCK = 64 * 1024;
// How long a cancelled read may take to report itself done.
constexpr DWORD CANCEL_WAIT_MS = 5000;
// How often a wait that can be stopped looks at its stop token. MinGW's libstdc++ 12 can lose the
// wake-up of a stop_callback destroyed while its callback runs on the stopping thread (its
// semaphore's release notifies a condition variable without the waiter's lock), which hangs the
// destroying thread for good; so the wait looks at the token itself, between bounded waits.
constexpr DWORD STOP_LOOK_MS = 20;

// Children inherit the handles that are inheritable while CreateProcessW runs; only those of one
// child are, and only under this lock, so a child never holds another child's pipe.
std::mutex SPAWN_LOCK;
std::atomic<unsigned> PIPE_COUNTER{0};

std::intptr_t to_value(HANDLE handle) {
  return reinterpret_cast<std::intptr_t>(handle);
}

HANDLE to_handle(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

bool is_handle(std::intptr_t value) {
  return value != -1 && value != 0;
}

void close_value(std::intptr_t& value) {
  if (is_handle(value)) ::CloseHandle(to_handle(value));
  value = -1;
}

// One argument as CommandLineToArgvW and the C runtime read it back: quoted when it holds blanks or
// quotes or is empty; backslashes doubled only before a quote.
void append_argument(std::wstring& line, std::wstring_view argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

struct Command {
  std::wstring program;
  std::wstring line;
  std::wstring working_dir;
};

// The program runs as given (made absolute); its name is never looked up on PATH.
Command command_of(const ProcessSpec& request) {
  Command command;
  command.program = full_path(request.program).value_or(request.program).wstring();
  // The program's own name cannot hold a quote and is read without backslash rules.
  command.line = L"\"" + command.program + L"\"";
  for (const std::string& argument : request.arguments) append_argument(command.line, win32::widen(argument));
  if (!request.working_dir.empty()) {
    command.working_dir = full_path(request.working_dir).value_or(request.working_dir).wstring();
  }
  return command;
}

// A pipe whose read end allows overlapped reads (anonymous pipes do not); the write end is for the
// child and not yet inheritable.
std::optional<std::pair<Handle, Handle>> make_pipe() {
  std::wstring name = L"\\\\.\\pipe\\orlune-launcher-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                      std::to_wstring(PIPE_COUNTER++);
  Handle read(::CreateNamedPipeW(name.c_str(),
                                 PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                 1, READ_BLOCK, READ_BLOCK, 0, nullptr));
  if (!read.valid()) return std::nullopt;
  Handle write(
      ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!write.valid()) return std::nullopt;
  return std::pair{std::move(read), std::move(write)};
}

// The buffer, event and OVERLAPPED of one read, which the system writes into until the read is done.
struct PendingRead {
  std::vector<char> block = std::vector<char>(READ_BLOCK);
  Handle event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED overlapped{};
};

// Reads one pipe with overlapped reads that the wait loop completes.
class PipeReader {
 public:
  PipeReader(std::intptr_t& pipe, const OutputSink& sink)
      : pipe_(pipe), sink_(sink), read_(std::make_unique<PendingRead>()) {}
  ~PipeReader() { cancel(); }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  bool open() const { return is_handle(pipe_); }
  HANDLE event() const { return read_->event.get(); }

  // Starts a read when none runs; an error text when the pipe fails. Bytes that are there already
  // go to the sink at once, and ready() then says to look again without waiting.
  std::optional<std::string> start() {
    ready_ = false;
    if (!open() || pending_) return std::nullopt;
    if (!read_ || !read_->event.valid()) return error_text(ERROR_NOT_ENOUGH_MEMORY);
    read_->overlapped = OVERLAPPED{};
    read_->overlapped.hEvent = read_->event.get();
    ::ResetEvent(read_->event.get());
    // A read done at once has its count here only: Wine leaves the overlapped count 0.
    DWORD count = 0;
    if (::ReadFile(to_handle(pipe_), read_->block.data(), READ_BLOCK, &count, &read_->overlapped)) {
      deliver(count);
      ready_ = true;
      return std::nullopt;
    }
    DWORD error = ::GetLastError();
    if (error == ERROR_IO_PENDING) {
      pending_ = true;
      return std::nullopt;
    }
    return ended(error);
  }

  bool ready() const { return ready_; }

  // Takes a finished read, when there is one, to the sink.
  std::optional<std::string> finish() {
    if (!pending_ || ::WaitForSingleObject(read_->event.get(), 0) != WAIT_OBJECT_0) return std::nullopt;
    DWORD count = 0;
    BOOL done = ::GetOverlappedResult(to_handle(pipe_), &read_->overlapped, &count, FALSE);
    pending_ = false;
    if (!done) return ended(::GetLastError());
    deliver(count);
    return std::nullopt;
  }

  // Ends a read still under way; bytes it took before the cancel still go to the sink, so a later
  // wait misses nothing. The system writes into the read's memory until it reports the read done:
  // when it does not within a bounded time, that memory is left to it rather than freed.
  void cancel() {
    if (!pending_) return;
    pending_ = false;
    ::CancelIoEx(to_handle(pipe_), &read_->overlapped);
    if (::WaitForSingleObject(read_->event.get(), CANCEL_WAIT_MS) != WAIT_OBJECT_0) {
      static_cast<void>(read_.release());
      return;
    }
    DWORD count = 0;
    if (::GetOverlappedResult(to_handle(pipe_), &read_->overlapped, &count, FALSE)) deliver(count);
  }

 private:
  void deliver(DWORD count) {
    if (count > 0 && sink_) sink_(std::string_view(read_->block.data(), count));
  }

  // The end of the output closes the pipe; anything else is an error.
  std::optional<std::string> ended(DWORD error) {
    close_value(pipe_);
    if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) return std::nullopt;
    return error_text(static_cast<int>(error));
  }

  std::intptr_t& pipe_;
  const OutputSink& sink_;
  std::unique_ptr<PendingRead> read_;
  bool pending_ = false;
  bool ready_ = false;
};

}  // namespace

std::string exit_status_text(const ExitStatus& status) {
  return fmt::format("exit code {}", status.code);
}

ProcessPipe::ProcessPipe(ProcessPipe&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

ProcessPipe& ProcessPipe::operator=(ProcessPipe&& other) noexcept {
  if (this != &other) {
    close_value(handle_);
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

ProcessPipe::~ProcessPipe() {
  close_value(handle_);
}

// The pipe was made for overlapped reads: each read waits for its own event.
Result<std::size_t> ProcessPipe::read(char* buffer, std::size_t size) {
  if (!is_handle(handle_)) return fail(error_text(ERROR_INVALID_HANDLE));
  Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return fail(last_error_text());
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, READ_BLOCK));
  // A read done at once has its count here only: Wine leaves the overlapped count 0.
  DWORD count = 0;
  if (::ReadFile(to_handle(handle_), buffer, want, &count, &overlapped)) return std::size_t{count};
  DWORD error = ::GetLastError();
  if (error == ERROR_IO_PENDING) {
    if (::GetOverlappedResult(to_handle(handle_), &overlapped, &count, TRUE)) return std::size_t{count};
    error = ::GetLastError();
  }
  // The writer's end closed: the end of the stream.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) return std::size_t{0};
  return fail(error_text(static_cast<int>(error)));
}

std::optional<ProcessPipe> ChildProcess::take_stdout() {
  if (!is_handle(out_)) return std::nullopt;
  ProcessPipe pipe(out_);
  out_ = -1;
  return pipe;
}

std::optional<ProcessPipe> ChildProcess::take_stderr() {
  if (!is_handle(err_)) return std::nullopt;
  ProcessPipe pipe(err_);
  err_ = -1;
  return pipe;
}

void ChildProcess::release() {
  close_value(out_);
  close_value(err_);
  close_value(process_);
  pid_ = -1;
}

Result<ExitStatus> ChildProcess::wait(const OutputSink& on_stdout, const OutputSink& on_stderr,
                                      std::stop_token stop) {
  if (!is_handle(process_) || reaped_) return fail("the process has already been waited for");
  PipeReader out(out_, on_stdout);
  PipeReader err(err_, on_stderr);
  std::optional<ExitStatus> status;
  const DWORD idle_wait = stop.stop_possible() ? STOP_LOOK_MS : INFINITE;

  while (out.open() || err.open() || !status) {
    if (stop.stop_requested()) {
      out.cancel();
      err.cancel();
      return fail("waiting for the process was stopped");
    }
    for (PipeReader* reader : {&out, &err}) {
      if (auto error = reader->start()) return fail(*error);
    }
    if (!out.open() && !err.open() && status) break;  // the last bytes came at once
    HANDLE handles[3];
    DWORD count = 0;
    if (out.open()) handles[count++] = out.event();
    if (err.open()) handles[count++] = err.event();
    if (!status) handles[count++] = to_handle(process_);
    DWORD timeout = (out.ready() || err.ready()) ? 0 : idle_wait;
    DWORD woken = ::WaitForMultipleObjects(count, handles, FALSE, timeout);
    if (woken == WAIT_FAILED) return fail(last_error_text());
    for (PipeReader* reader : {&out, &err}) {
      if (auto error = reader->finish()) return fail(*error);
    }
    if (!status && ::WaitForSingleObject(to_handle(process_), 0) == WAIT_OBJECT_0) {
      DWORD code = 0;
      if (!::GetExitCodeProcess(to_handle(process_), &code)) return fail(last_error_text());
      status = ExitStatus{static_cast<int>(code), 0};
    }
  }
  reaped_ = true;
  return *status;
}

namespace {

bool in_a_job() {
  BOOL in_job = FALSE;
  return ::IsProcessInJob(::GetCurrentProcess(), nullptr, &in_job) && in_job;
}

// The launcher's standard input as a handle the child may inherit; none when it has none.
Handle inheritable_stdin() {
  HANDLE own = ::GetStdHandle(STD_INPUT_HANDLE);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return Handle();
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return Handle();
  }
  return Handle(copy);
}

}  // namespace

Result<ChildProcess> start_process(const ProcessSpec& request) {
  Command command = command_of(request);
  std::lock_guard lock(SPAWN_LOCK);
  auto out = make_pipe();
  if (!out) return fail(last_error_text());
  auto err = make_pipe();
  if (!err) return fail(last_error_text());
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle in = request.null_stdin
                  ? Handle(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
                  : inheritable_stdin();
  if (request.null_stdin && !in.valid()) return fail(last_error_text());
  HANDLE inherited[3];
  DWORD inherited_count = 0;
  if (in.valid()) inherited[inherited_count++] = in.get();
  inherited[inherited_count++] = out->second.get();
  inherited[inherited_count++] = err->second.get();
  for (DWORD i = 0; i < inherited_count; ++i) {
    ::SetHandleInformation(inherited[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }

  // Where the system allows it, the child is given exactly these handles.
  SIZE_T list_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<char> list_memory(list_size);
  auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  bool has_list = list_size > 0 && ::InitializeProcThreadAttributeList(list, 1, 0, &list_size);
  if (has_list && !::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                               inherited_count * sizeof(HANDLE), nullptr, nullptr)) {
    ::DeleteProcThreadAttributeList(list);
    has_list = false;
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = has_list ? sizeof(STARTUPINFOEXW) : sizeof(STARTUPINFOW);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in.valid() ? in.get() : nullptr;
  startup.StartupInfo.hStdOutput = out->second.get();
  startup.StartupInfo.hStdError = err->second.get();
  startup.lpAttributeList = has_list ? list : nullptr;
  DWORD flags = CREATE_NO_WINDOW | (has_list ? EXTENDED_STARTUPINFO_PRESENT : 0);
  // A child that outlives the launcher gets no Ctrl+C or Ctrl+Break of the launcher's group, and
  // leaves a job the launcher runs in (a job that closes with its last handle ends all in it).
  bool breakaway = false;
  if (request.outlives_launcher) {
    flags |= CREATE_NEW_PROCESS_GROUP;
    breakaway = in_a_job();
  }
  PROCESS_INFORMATION info{};
  auto create = [&](DWORD creation_flags) {
    // The system may write into the command line: each attempt gets its own copy.
    std::wstring line = command.line;
    return ::CreateProcessW(command.program.c_str(), line.data(), nullptr, nullptr, TRUE, creation_flags,
                            nullptr, command.working_dir.empty() ? nullptr : command.working_dir.c_str(),
                            &startup.StartupInfo, &info);
  };
  BOOL started = create(flags | (breakaway ? CREATE_BREAKAWAY_FROM_JOB : 0));
  DWORD error = ::GetLastError();
  // A job that does not allow leaving it refuses the start: the child then runs inside it.
  if (!started && breakaway && error == ERROR_ACCESS_DENIED) {
    started = create(flags);
    error = ::GetLastError();
  }
  if (has_list) ::DeleteProcThreadAttributeList(list);
  if (!started) return fail(error_text(static_cast<int>(error)));
  ::CloseHandle(info.hThread);
  return ChildProcess(static_cast<int>(info.dwProcessId), to_value(info.hProcess),
                      to_value(out->first.release()), to_value(err->first.release()));
}

Result<void> start_detached(const ProcessSpec& request) {
  Command command = command_of(request);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // No handle is inherited, so holding the lock is not needed.
  if (!::CreateProcessW(
          command.program.c_str(), command.line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
          command.working_dir.empty() ? nullptr : command.working_dir.c_str(), &startup, &info)) {
    return fail(last_error_text());
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return {};
}

namespace {

bool names_a_program_file(const fs::path& program) {
  const std::wstring extension = program.extension().wstring();
  return ::CompareStringOrdinal(extension.c_str(), -1, L".exe", -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

// CreateProcessW refuses a program whose manifest asks for administrator rights
// (ERROR_ELEVATION_REQUIRED); the shell instead lets the system ask the player.
Result<void> start_elevatable(const ProcessSpec& request) {
  Command command = command_of(request);
  // The shell would open anything else by its association: only an existing .exe file goes to it.
  const DWORD attributes = ::GetFileAttributesW(command.program.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail(last_error_text());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !names_a_program_file(command.program)) {
    return fail("only a program file (.exe) can be started this way");
  }
  std::wstring parameters;
  for (const std::string& argument : request.arguments) append_argument(parameters, win32::widen(argument));

  // The shell may use COM; a thread that already has COM keeps its own.
  HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = command.program.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.lpDirectory = command.working_dir.empty() ? nullptr : command.working_dir.c_str();
  info.nShow = SW_SHOWNORMAL;
  const BOOL started = ::ShellExecuteExW(&info);
  DWORD error = ::GetLastError();
  if (SUCCEEDED(com)) ::CoUninitialize();
  if (!started) {
    // Where the shell sets no last error its own code says why; 2, 3, 5, 8 and 11 are the system's.
    if (error == ERROR_SUCCESS) error = static_cast<DWORD>(reinterpret_cast<INT_PTR>(info.hInstApp));
    if (error == ERROR_CANCELLED) {
      return fail(fmt::format("the request for administrator rights was declined (os error {})", error));
    }
    return fail(error_text(static_cast<int>(error)));
  }
  if (info.hProcess != nullptr) ::CloseHandle(info.hProcess);
  return {};
}

}  // namespace orlune::os
