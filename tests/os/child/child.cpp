// The program that the OS tests start as a child, built for the platform under test: what it does
// is named by its first argument. On Windows it reads its arguments back with CommandLineToArgvW,
// as Windows programs do. Copied under the name "xdg-open" it records the address it was given.
#ifdef _WIN32
#include <windows.h>
// windows.h first: the headers below need its definitions.
#include <shellapi.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "elevation.hpp"
#include "os/os.hpp"
#include "os/process.hpp"

#ifndef _WIN32
extern char** environ;
#endif

namespace {

namespace fs = std::filesystem;
using orlune::os::path_from_utf8;
using orlune::os::path_to_utf8;

enum class Stream { Out, Err };

#ifdef _WIN32
HANDLE handle_of(Stream stream) {
  return ::GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}
#endif

// Binary writes straight to the standard handle: no C runtime text mode in between.
void write(Stream stream, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 65536);
#ifdef _WIN32
    DWORD wrote = 0;
    if (!::WriteFile(handle_of(stream), bytes.data() + done, static_cast<DWORD>(chunk), &wrote, nullptr))
      return;
#else
    ssize_t wrote = ::write(stream == Stream::Out ? 1 : 2, bytes.data() + done, chunk);
    if (wrote <= 0) return;
#endif
    done += static_cast<std::size_t>(wrote);
  }
}

// One read of standard input: the bytes, or nullopt when the read fails.
std::optional<std::string> read_stdin(std::size_t most) {
  std::string bytes(most, '\0');
#ifdef _WIN32
  DWORD got = 0;
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  if (!::ReadFile(in, bytes.data(), static_cast<DWORD>(most), &got, nullptr)) {
    if (::GetLastError() == ERROR_BROKEN_PIPE) return std::string();
    return std::nullopt;
  }
#else
  ssize_t got = ::read(0, bytes.data(), most);
  if (got < 0) return std::nullopt;
#endif
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

// What a standard stream is: "char" (a device such as the null device), "pipe", "disk" or "none".
std::string stream_kind(int which) {
#ifdef _WIN32
  DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  switch (::GetFileType(::GetStdHandle(ids[which]))) {
    case FILE_TYPE_CHAR:
      return "char";
    case FILE_TYPE_PIPE:
      return "pipe";
    case FILE_TYPE_DISK:
      return "disk";
    default:
      return "none";
  }
#else
  struct stat info {};
  if (::fstat(which, &info) != 0) return "none";
  if (S_ISCHR(info.st_mode)) return "char";
  if (S_ISFIFO(info.st_mode)) return "pipe";
  if (S_ISREG(info.st_mode)) return "disk";
  return "none";
#endif
}

std::vector<std::string> arguments_of(int argc, char** argv) {
  std::vector<std::string> arguments;
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 0; i < count; ++i) arguments.push_back(path_to_utf8(fs::path(wide[i])));
  ::LocalFree(wide);
#else
  arguments.assign(argv, argv + argc);
#endif
  return arguments;
}

fs::path self() {
  return orlune::os::executable_path().value();
}

void sleep_ms(const std::string& ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(ms)));
}

// Writes the file through a temporary name, so a reader never sees it half written.
void mark(const fs::path& file, const std::string& text) {
  fs::path temporary = file;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary);
    out << text;
  }
  std::error_code ignored;
  fs::rename(temporary, file, ignored);
}

// A grandchild "sleep MS" holding this process's standard output and error.
bool start_holder(const std::string& ms) {
#ifdef _WIN32
  std::wstring line = L"\"" + self().wstring() + L"\" sleep " + path_from_utf8(ms).wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
    return false;
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return true;
#else
  std::string program = self().string();
  std::string mode = "sleep";
  std::string time = ms;
  char* argv[] = {program.data(), mode.data(), time.data(), nullptr};
  pid_t pid = 0;
  return ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0;
#endif
}

// Holds the file open as another program would (a virus scanner, the game holding its jars): on
// Windows sharing reading and writing, and deletion too when `share_delete` (as some scanners do).
// Says "open" once it holds it, lets go after MS milliseconds, then ends.
int keep_open(const fs::path& file, const std::string& ms, bool share_delete) {
#ifdef _WIN32
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (share_delete ? FILE_SHARE_DELETE : 0);
  HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
#else
  (void)share_delete;  // POSIX has no sharing modes
  int held = ::open(file.c_str(), O_RDONLY);
  if (held < 0) return 1;
#endif
  write(Stream::Out, "open\n");
  sleep_ms(ms);
#ifdef _WIN32
  ::CloseHandle(held);
#else
  ::close(held);
#endif
  return 0;
}

// Stands in for the launcher: on Windows it puts itself in a job that ends everything in it when
// the job's last handle closes (at this process's end), as a job a launcher may be started in;
// then it starts "later MS FILE", says "started <its id>" and ends without waiting for it.
int launch(const std::string& job, bool outlives, const std::string& ms, const std::string& file) {
#ifdef _WIN32
  if (job != "none") {
    HANDLE own_job = ::CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job == "job") limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (own_job == nullptr ||
        !::SetInformationJobObject(own_job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !::AssignProcessToJobObject(own_job, ::GetCurrentProcess())) {
      write(Stream::Out, "no job");
      return 1;
    }
  }
#else
  (void)job;
#endif
  orlune::os::ProcessSpec request{self(), {"later", ms, file}, {}};
  request.null_stdin = true;
  request.outlives_launcher = outlives;
  auto child = orlune::os::start_process(request);
  write(Stream::Out, child ? "started " + std::to_string(child->id()) : child.error());
  return child ? 0 : 1;
}

// The stand-in for xdg-open: its arguments, one per line, into "<itself>.args".
int record_browser_call(const std::vector<std::string>& arguments) {
  std::string lines;
  for (std::size_t i = 1; i < arguments.size(); ++i) lines += arguments[i] + "\n";
  fs::path record = self();
  record += ".args";
  mark(record, lines);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = arguments_of(argc, argv);
  if (self().filename() == "xdg-open") return record_browser_call(args);
  const std::string mode = args.size() > 1 ? args[1] : "";
  auto arg = [&](std::size_t i) { return args.at(i); };

  if (mode == "args") {  // each argument after the mode, each ended by a NUL; the folder on stderr
    for (std::size_t i = 2; i < args.size(); ++i) write(Stream::Out, args[i] + '\0');
    std::error_code error;
    write(Stream::Err, path_to_utf8(fs::current_path(error)));
    return 0;
  }
  // For a start without pipes: into FILE, each ended by a NUL, whether it runs elevated, its
  // folder, then each argument after FILE.
  if (mode == "record") {
    std::error_code error;
    std::string record = std::string(orlune::test::process_is_elevated() ? "elevated" : "limited") + '\0' +
                         path_to_utf8(fs::current_path(error)) + '\0';
    for (std::size_t i = 3; i < args.size(); ++i) record += args[i] + '\0';
    mark(path_from_utf8(arg(2)), record);
    return 0;
  }
  if (mode == "exit") return static_cast<int>(std::stoul(arg(2)));
  if (mode == "output") {  // err bytes first, then out bytes: both pipes must be read at once
    write(Stream::Err, std::string(std::stoul(arg(3)), 'e'));
    write(Stream::Out, std::string(std::stoul(arg(2)), 'o'));
    return 0;
  }
  if (mode == "streams") {  // what the three standard streams are, and how many bytes stdin gives
    auto read = read_stdin(1);
    write(Stream::Out, stream_kind(0) + " " + stream_kind(1) + " " + stream_kind(2) + " read " +
                           (read ? std::to_string(read->size()) : "failed"));
    return 0;
  }
  if (mode == "echo") {  // standard input to standard output, up to its end
    while (auto read = read_stdin(4096)) {
      if (read->empty()) break;
      write(Stream::Out, *read);
    }
    return 0;
  }
  if (mode == "report") {  // a line on each output, then exit code 3
    auto read = read_stdin(1);
    write(Stream::Out, "read " + (read ? std::to_string(read->size()) : std::string("failed")) + "\n");
    write(Stream::Err, "warn\n");
    return 3;
  }
  if (mode == "sleep") {
    sleep_ms(arg(2));
    return 0;
  }
  if (mode == "mark") {  // leaves a trace, as a program started on its own would
    mark(path_from_utf8(arg(2)), "started");
    return 0;
  }
  if (mode == "later") {  // the same after a while
    sleep_ms(arg(2));
    mark(path_from_utf8(arg(3)), "started");
    return 0;
  }
  if (mode == "hold") return start_holder(arg(2)) ? 0 : 1;
  if (mode == "keep") return keep_open(path_from_utf8(arg(2)), arg(3), false);
  if (mode == "keep-sharing-delete") return keep_open(path_from_utf8(arg(2)), arg(3), true);
  if (mode == "early") {  // closes its standard output, then writes the bytes on standard error
#ifdef _WIN32
    ::CloseHandle(handle_of(Stream::Out));
#else
    ::close(1);
#endif
    write(Stream::Err, std::string(std::stoul(arg(2)), 'e'));
    return static_cast<int>(std::stoul(arg(3)));
  }
#ifndef _WIN32
  if (mode == "signal") {  // a line, then death by the signal
    write(Stream::Out, "before\n");
    ::kill(::getpid(), std::stoi(arg(2)));
    return 0;
  }
  if (mode == "session") {  // whether it leads a session of its own
    write(Stream::Out, ::getsid(0) == ::getpid() ? "own session" : "launcher's session");
    return 0;
  }
#endif
  if (mode == "launch") return launch(arg(2), arg(3) == "outlives", arg(4), arg(5));
  return 64;
}
