// The parts of the test support (support/guards.hpp) that the OS tests use, for the Windows build
// until the test support itself builds there.
#include "support/guards.hpp"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "os/os.hpp"

namespace orlune::test {

namespace fs = std::filesystem;

namespace {

// Converts through os::path_from_utf8 so the wide Windows calls below get UTF-16 text.
std::wstring wide(std::string_view utf8) {
  return os::path_from_utf8(utf8).wstring();
}

// The C runtime's copy and the system's environment both: GetTempPathW reads the system's.
void set_variable(const std::string& name, const std::optional<std::string>& value) {
  // For nullopt the entry is "NAME=", which makes _wputenv remove the variable from the C
  // runtime's copy, while the null value passed to SetEnvironmentVariableW removes it from the
  // system's.
  std::wstring entry = wide(name) + L"=" + (value ? wide(*value) : std::wstring());
  ::_wputenv(entry.c_str());
  ::SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}

}  // namespace

EnvGuard::EnvGuard(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Only a variable that exists is remembered; when it is unset, previous_ stays empty and the
  // destructor removes the variable again instead of leaving an empty one behind.
  if (const wchar_t* old = ::_wgetenv(wide(name_).c_str())) previous_ = os::path_to_utf8(fs::path(old));
  set_variable(name_, value);
}

EnvGuard::~EnvGuard() {
  set_variable(name_, previous_);
}

// The old folder is read before the change, so a throwing fs::current_path leaves nothing to
// restore.
CwdGuard::CwdGuard(const fs::path& dir) : previous_(fs::current_path()) {
  fs::current_path(dir);
}

CwdGuard::~CwdGuard() {
  // The error_code overload keeps the destructor from throwing if the old folder has gone.
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  // The process id keeps parallel test processes apart, and the atomic counter keeps threads and
  // earlier TempDirs apart; create_directories returns false for a folder that already exists, so
  // a taken name moves on to the next count.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = os::temp_dir() / ("orlune-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                           std::to_string(counter++));
    std::error_code error;
    if (fs::create_directories(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

namespace {
std::optional<fs::path> SANDBOX_ROOT;
}  // namespace

void set_sandbox_root(std::optional<fs::path> root) {
  SANDBOX_ROOT = std::move(root);
}

const fs::path& sandbox_root() {
  // Only a test run through the sandbox listener has a root set.
  if (!SANDBOX_ROOT) throw std::logic_error("no sandbox outside a test");
  return *SANDBOX_ROOT;
}

fs::path sandbox_user_data() {
  return sandbox_root() / "user-data";
}

void write_file(const fs::path& file, std::string_view bytes) {
  // Missing parent folders are made first; this overload throws if that fails.
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a file that never opened is reported too.
  if (!out) throw std::runtime_error("cannot write " + os::path_to_utf8(file));
}

std::string read_file(const fs::path& file) {
  // A file that is missing or cannot be opened reads as an empty string, with no error.
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace orlune::test

// support/wine.cpp's, for the same reason.
namespace orlune::test {

bool under_wine() {
  return os::under_wine();
}

}  // namespace orlune::test
