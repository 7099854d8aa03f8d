#include "support/guards.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace orlune::test {

namespace fs = std::filesystem;

EnvGuard::EnvGuard(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

EnvGuard::~EnvGuard() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

CwdGuard::CwdGuard(const fs::path& dir) : previous_(fs::current_path()) {
  fs::current_path(dir);
}

CwdGuard::~CwdGuard() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

namespace {

fs::path fresh_dir_under(const fs::path& base) {
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / ("orlune-test-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter++) + "-" + std::to_string(seed() % 1000000));
    std::error_code error;
    if (fs::create_directories(candidate, error)) return candidate;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

fs::path base_temp() {
  // The sandbox changes TMPDIR; fresh folders of a test still live inside it.
  const char* tmp = std::getenv("TMPDIR");
  return (tmp != nullptr && *tmp != '\0') ? fs::path(tmp) : fs::path("/tmp");
}

}  // namespace

TempDir::TempDir() : path_(fresh_dir_under(base_temp())) {}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

namespace {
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
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint64_t inode_of(const std::filesystem::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::vector<std::string> launcher_log_lines() {
  std::string text = read_file(sandbox_user_data() / "logs" / "launcher.log");
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string line = text.substr(start, end - start);
    std::size_t level = line.find("] ");
    lines.push_back(level == std::string::npos ? line : line.substr(level + 2));
    start = end + 1;
  }
  return lines;
}

}  // namespace orlune::test
