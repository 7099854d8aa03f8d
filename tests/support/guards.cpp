/*
 * Implements the test guards and file helpers. EnvGuard reads the old value through a per-platform
 * get/set pair and puts it back on exit, and CwdGuard does the same for the current folder; their
 * destructors do not throw, and TempDir's destructor catches failures through error codes. The
 * sandbox root is one global optional that the test main sets around each test, and sandbox_root,
 * sandbox_user_data and launcher_log_lines all depend on it. On Windows the inode and link-count
 * helpers open the file through Win32, and they return 0 when it cannot be read.
 */
#include "support/guards.hpp"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "os/fd.hpp"
#include "os/file_system.hpp"
#include "os/os.hpp"
#include "support/wine.hpp"

namespace orlune::test {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
std::wstring wide(std::string_view utf8) {
  return os::path_from_utf8(utf8).wstring();
}

std::optional<std::string> get_variable(const std::string& name) {
  // _wgetenv reads the C runtime's copy, and the wide value goes back to UTF-8 through a path.
  if (const wchar_t* value = ::_wgetenv(wide(name).c_str())) return os::path_to_utf8(fs::path(value));
  return std::nullopt;
}

// The C runtime's copy and the system's environment both: GetTempPathW and children read the
// system's.
void set_variable(const std::string& name, const std::optional<std::string>& value) {
  // An empty value after "=" makes _wputenv remove the variable, and a null value makes
  // SetEnvironmentVariableW delete it, so nullopt unsets both copies.
  std::wstring entry = wide(name) + L"=" + (value ? wide(*value) : std::wstring());
  ::_wputenv(entry.c_str());
  ::SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}

int process_id() {
  return ::_getpid();
}
#else
std::optional<std::string> get_variable(const std::string& name) {
  if (const char* value = std::getenv(name.c_str())) return std::string(value);
  return std::nullopt;
}

void set_variable(const std::string& name, const std::optional<std::string>& value) {
  // setenv's last argument 1 overwrites a value already there.
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

int process_id() {
  return ::getpid();
}
#endif

}  // namespace

// previous_ is read in the initializer list, before the body sets the new value, so the destructor
// restores the old state; nullopt there means the variable is unset again.
EnvGuard::EnvGuard(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), previous_(get_variable(name_)) {
  set_variable(name_, value);
}

EnvGuard::~EnvGuard() {
  set_variable(name_, previous_);
}

std::vector<std::string> temp_variables() {
#ifdef _WIN32
  return {"TMP", "TEMP"};
#else
  return {"TMPDIR"};
#endif
}

// If current_path(dir) throws, the constructor fails before anything changed, so no restore is
// needed.
CwdGuard::CwdGuard(const fs::path& dir) : previous_(fs::current_path()) {
  fs::current_path(dir);
}

CwdGuard::~CwdGuard() {
  // Errors from the restore are dropped so that the destructor cannot throw.
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

namespace {

// The name joins the process id, a per-process counter and a random number, for example
// "orlune-test-4242-7-318205", so parallel test processes do not collide. create_directories
// returns false when the folder already existed or could not be made; either way a new name is
// tried, up to 100 times.
fs::path fresh_dir_under(const fs::path& base) {
  // The counter is shared by every TempDir in the process and is atomic, so concurrent
  // constructions still get distinct values.
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / ("orlune-test-" + std::to_string(process_id()) + "-" +
                                 std::to_string(counter++) + "-" + std::to_string(seed() % 1000000));
    std::error_code error;
    if (fs::create_directories(candidate, error)) return candidate;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

}  // namespace

// The sandbox changes the temporary folder; fresh folders of a test still live inside it.
TempDir::TempDir() : path_(fresh_dir_under(os::temp_dir())) {}

TempDir::~TempDir() {
  std::error_code error;
  // Owner rights are added to the root first, so a test that took them away does not block the
  // removal.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  // remove_all signals failure with uintmax_t(-1); a result without that value and without an
  // error ends the destructor here.
  if (fs::remove_all(path_, error) != static_cast<std::uintmax_t>(-1) && !error) return;
  // Read-only entries stop the removal on Windows, folders without write access on POSIX.
  for (auto it = fs::recursive_directory_iterator(path_, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code ignored;
    // fs::permissions follows symbolic links, so a link is skipped to leave its target, which may
    // lie outside the folder, untouched.
    if (!it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  // Errors of this last attempt stay in error, and nothing is thrown from the destructor.
  fs::remove_all(path_, error);
}

namespace {
// Holds a value only while set_sandbox_root has one in force, that is, during a test.
std::optional<fs::path> SANDBOX_ROOT;
}  // namespace

void set_sandbox_root(std::optional<fs::path> root) {
  SANDBOX_ROOT = std::move(root);
}

const fs::path& sandbox_root() {
  if (!SANDBOX_ROOT) throw std::logic_error("no sandbox outside a test");
  return *SANDBOX_ROOT;
}

fs::path sandbox_user_data() {
  return sandbox_root() / "user-data";
}

void write_file(const fs::path& file, std::string_view bytes) {
  // A path without a parent, such as "a.txt", writes into the current folder without creating
  // anything.
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A stream that failed to open also fails the write, so this one check covers both cases.
  if (!out) throw std::runtime_error("cannot write " + os::path_to_utf8(file));
}

std::string native_path(fs::path path) {
  // make_preferred changes its object, which is why the path is taken by value.
  return os::path_to_utf8(path.make_preferred());
}

std::string json_path(const fs::path& path) {
  // Dumping a JSON string adds the quotes and escapes backslashes: C:\a becomes "C:\\a".
  return nlohmann::json(os::path_to_utf8(path)).dump();
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A stream that cannot be opened yields no characters, so the result is empty.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint64_t inode_of(const std::filesystem::path& file) {
#ifdef _WIN32
  // FILE_FLAG_BACKUP_SEMANTICS lets folders be opened too, and full sharing with attribute-only
  // access keeps other handles to the file working.
  HANDLE handle = ::CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  // The 64-bit index is built from its two halves: high << 32 | low.
  return known ? (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow : 0;
#else
  struct stat info {};
  // stat follows links, so a link gives its target's inode.
  return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
#endif
}

void copy_over(const fs::path& from, const fs::path& to) {
  std::error_code error;
  // The error is ignored because a missing `to` is fine; copy_file itself throws on failure.
  fs::remove(to, error);
  fs::copy_file(from, to);
}

std::optional<std::string> make_link(const fs::path& target, const fs::path& link) {
  // The target is passed as text, so a relative target stays relative to the link's folder.
  std::error_code error = os::make_symlink(os::path_to_utf8(target), link);
  if (!error) return std::nullopt;
#ifdef _WIN32
  // Under Wine, any failure becomes a reason to skip.
  if (under_wine()) return "Wine: CreateSymbolicLinkW reports success but makes no link";
  if (error.value() == ERROR_PRIVILEGE_NOT_HELD)
    return "Windows: making symbolic links needs developer mode or the right to: " + os::error_text(error);
#endif
  throw std::runtime_error("cannot link " + os::path_to_utf8(link) + ": " + os::error_text(error));
}

bool is_link(const fs::path& path) {
  // The kind is read without following links, so a link is reported as itself; a missing path
  // gives false.
  auto kind = os::kind_without_following(path);
  return kind && *kind == os::FileKind::Link;
}

fs::path link_target(const fs::path& link) {
  auto target = os::symlink_target(link);
  // An empty path stands for "no target", whenever os::symlink_target gives nothing.
  return target ? *target : fs::path();
}

std::optional<std::string> no_links_here() {
  // The probe lives in a TempDir inside the current temporary folder and is removed on return.
  TempDir probe;
  write_file(probe / "target", "");
  // The relative target names the file written just before; the result is make_link's, so failures
  // other than the known platform reasons throw.
  return make_link("target", probe / "link");
}

std::uintmax_t link_count(const fs::path& file) {
#ifdef _WIN32
  HANDLE handle = ::CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  return known ? info.nNumberOfLinks : 0;
#else
  std::error_code error;
  std::uintmax_t count = fs::hard_link_count(file, error);
  // A failed query returns 0 rather than throwing.
  return error ? 0 : count;
#endif
}

std::vector<std::string> launcher_log_lines() {
  // read_file gives empty text when there is no log, and then the loop does not run.
  std::string text = read_file(sandbox_user_data() / "logs" / "launcher.log");
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    // find gives npos on the last line without a newline, and min clamps it to the end. So
    // "a\nb\n" yields "a" and "b" with no empty last entry, because start then equals size.
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string line = text.substr(start, end - start);
    // Everything up to the first "] " is dropped: "[T] [INFO] go" becomes "[INFO] go". A line
    // without "] " is kept whole.
    std::size_t level = line.find("] ");
    lines.push_back(level == std::string::npos ? line : line.substr(level + 2));
    start = end + 1;
  }
  return lines;
}

}  // namespace orlune::test
