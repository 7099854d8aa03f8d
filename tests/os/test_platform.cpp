/*
 * Answers the OS tests' questions about the platform they run on. It finds the helper child
 * programs beside the test binary, tells whether a process still runs or is an unreaped zombie,
 * counts the handles this process holds, and feeds a file into standard input for a while. Windows
 * uses process handles and the standard-handle slots. Elsewhere the answers come from kill and the
 * /proc files. StdinFromFile swaps standard input in its constructor and restores the old one in
 * its destructor, so its lifetime bounds the swap.
 */
#include "test_platform.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <cstdio>

#include "child/elevation.hpp"
#include "os/os.hpp"
#include "support/guards.hpp"

namespace orlune::test {

namespace fs = std::filesystem;

fs::path child_program() {
#ifdef _WIN32
  return os::executable_path().value().parent_path() / "os_test_child.exe";
#else
  return os::executable_path().value().parent_path() / "os_test_child";
#endif
}

fs::path admin_child_program() {
  return os::executable_path().value().parent_path() / "os_test_admin_child.exe";
}

std::string no_link_reason(const std::error_code& error) {
  if (under_wine()) return "Wine: CreateSymbolicLinkW reports success but makes no link";
  return "cannot make links here: " + os::error_text(error);
}

#ifdef _WIN32

std::optional<int> unreaped_children() {
  return std::nullopt;
}

bool still_running(int pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // A pid that cannot be opened, because it is gone or not accessible, counts as not running.
  if (process == nullptr) return false;
  DWORD code = 0;
  bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  ::CloseHandle(process);
  return running;
}

void end_process(int pid) {
  // SYNCHRONIZE is needed for the wait below, and waiting up to ten seconds lets a caller check
  // still_running right afterwards.
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return;
  ::TerminateProcess(process, 1);
  ::WaitForSingleObject(process, 10000);
  ::CloseHandle(process);
}

bool elevated() {
  return process_is_elevated();
}

// Wine counts none.
std::optional<long> open_handles() {
  DWORD count = 0;
  if (!::GetProcessHandleCount(::GetCurrentProcess(), &count) || count == 0) return std::nullopt;
  return static_cast<long>(count);
}

StdinFromFile::StdinFromFile(const fs::path& file) {
  HANDLE in = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return;
  // The previous handle is kept as an integer so the destructor can put it back; the new file
  // handle now belongs to the standard slot.
  saved_ = reinterpret_cast<long long>(::GetStdHandle(STD_INPUT_HANDLE));
  ok_ = ::SetStdHandle(STD_INPUT_HANDLE, in) != 0;
  // On failure the opened file is closed and ok_ stays false, so the destructor does nothing.
  if (!ok_) ::CloseHandle(in);
}

StdinFromFile::~StdinFromFile() {
  if (!ok_) return;
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  ::SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(saved_));
  ::CloseHandle(in);
}

#else

std::optional<int> unreaped_children() {
  int zombies = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    std::string pid = entry.path().filename().string();
    // Only all-digit entries are processes; names such as self are skipped.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end while it is looked at: a read that fails gives nothing.
    std::string stat = read_file(entry.path() / "stat");
    // The command name in parentheses may hold ')' or spaces, so parsing starts after the last
    // ')'; for "42 (a) b) Z 7" the fields read are state Z and parent 7.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid() &&
        state == 'Z') {
      ++zombies;
    }
  }
  return zombies;
}

// A process that has ended but is not reaped yet (a zombie) runs no more.
bool still_running(int pid) {
  // Signal 0 only checks that the pid exists and can be signalled.
  if (::kill(pid, 0) != 0) return false;
  std::string stat = read_file(fs::path("/proc") / std::to_string(pid) / "stat");
  std::size_t close = stat.rfind(')');
  // The state letter sits two characters past the last ')'; an unreadable or too short stat counts
  // as running, since kill found the pid.
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

void end_process(int pid) {
  ::kill(pid, SIGKILL);
}

std::optional<long> open_handles() {
  long count = 0;
  std::error_code error;
  for (auto it = fs::directory_iterator("/proc/self/fd", error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    ++count;
  }
  if (error) return std::nullopt;
  return count;
}

StdinFromFile::StdinFromFile(const fs::path& file) {
  int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  // The old stdin is copied to a descriptor of 3 or more so it cannot land on 0, 1 or 2; if stdin
  // was closed, saved_ stays -1.
  saved_ = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  // dup2 returns the new descriptor, 0, on success, and that copy does not carry close-on-exec, so
  // children started meanwhile inherit the file.
  ok_ = ::dup2(in, 0) == 0;
  ::close(in);
}

StdinFromFile::~StdinFromFile() {
  // Restoring through dup2 also closes the file at 0; with no saved stdin the file is closed,
  // leaving descriptor 0 closed as it was.
  if (saved_ >= 0) {
    ::dup2(static_cast<int>(saved_), 0);
    ::close(static_cast<int>(saved_));
  } else if (ok_) {
    ::close(0);
  }
}

#endif

}  // namespace orlune::test
