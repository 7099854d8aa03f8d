#include "events/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <vector>

#include "common/utf8.hpp"
#include "settings/folders.hpp"

namespace orlune::events {

namespace fs = std::filesystem;

namespace {

std::mutex LOG_FILE_LOCK;

fs::path log_file() {
  return settings::user_data_dir() / "logs" / "launcher.log";
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string timestamp_now() {
  auto now = std::chrono::system_clock::now();
  auto since = now.time_since_epoch();
  auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds).count();
  std::time_t t = static_cast<std::time_t>(seconds.count());
  std::tm utc{};
  if (::gmtime_r(&t, &utc) == nullptr) return {};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
}

void write_log(std::string_view level, std::string_view message) {
  // CR LF and lone CR both end a line.
  std::string text;
  text.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\r') {
      text += '\n';
      if (i + 1 < message.size() && message[i + 1] == '\n') ++i;
    } else {
      text += message[i];
    }
  }
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    std::size_t end = text.find('\n', start);
    lines.push_back(
        std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (lines.back().empty()) lines.pop_back();  // a trailing break (or an empty text) adds no line
  if (lines.empty()) return;

  std::string stamp = timestamp_now();
  std::string buffer;
  buffer.reserve(text.size() + lines.size() * (stamp.size() + level.size() + 6));
  for (std::string_view line : lines)
    fmt::format_to(std::back_inserter(buffer), "[{}] [{}] {}\n", stamp, level, line);

  fs::path file = log_file();
  std::lock_guard lock(LOG_FILE_LOCK);
  std::error_code ignored;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ignored);
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  write_all(fd, buffer);
  ::close(fd);
}

std::string read_launcher_log_tail_blocking() {
  fs::path file = log_file();
  std::lock_guard lock(LOG_FILE_LOCK);
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  off_t start = 0;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) > LOG_TAIL_BYTES) {
    start = info.st_size - static_cast<off_t>(LOG_TAIL_BYTES);
  }
  std::string bytes;
  if (::lseek(fd, start, SEEK_SET) < 0) {
    ::close(fd);
    return {};
  }
  char chunk[65536];
  while (bytes.size() < LOG_TAIL_BYTES) {
    std::size_t want = std::min(sizeof chunk, LOG_TAIL_BYTES - bytes.size());
    ssize_t n = ::read(fd, chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return {};
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::string text = common::to_valid_utf8(bytes);
  if (start != 0) text.insert(0, LOG_CUT_MARKER);
  return text;
}

}  // namespace orlune::events
