/*
 * Appends timestamped lines to the launcher log file under the user-data folder and reads back its
 * tail. write_log normalises line breaks, gives every line of one message the same stamp and
 * appends the whole buffer in one write. The tail read takes the same lock, so it never sees half
 * of an append.
 */
#include "events/log.hpp"

#include <fmt/format.h>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <vector>

#include "common/utf8.hpp"
#include "os/fd.hpp"
#include "folders/folders.hpp"

namespace orlune::events {

namespace fs = std::filesystem;

namespace {

// Held around each append and each tail read, so appends from different threads never interleave.
std::mutex LOG_FILE_LOCK;

fs::path log_file() {
  return folders::user_data_dir() / "logs" / "launcher.log";
}

}  // namespace

std::string timestamp_now() {
  // Calendar arithmetic of <chrono>: the same on every system, no C runtime conversion.
  auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  auto day = std::chrono::floor<std::chrono::days>(now);
  std::chrono::year_month_day date{day};
  std::chrono::hh_mm_ss time{now - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count(),
                     time.subseconds().count());
}

void write_log(std::string_view level, std::string_view message) {
  // CR LF and lone CR both end a line.
  std::string text;
  text.reserve(message.size());
  // Example: "a\r\nb\r" becomes "a\nb\n". That splits into "a", "b" and an empty last piece, which
  // is then dropped, leaving two log lines.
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

  // The stamp is taken once, after splitting, so every line of one message carries the same time.
  std::string stamp = timestamp_now();
  std::string buffer;
  buffer.reserve(text.size() + lines.size() * (stamp.size() + level.size() + 6));
  for (std::string_view line : lines)
    fmt::format_to(std::back_inserter(buffer), "[{}] [{}] {}\n", stamp, level, line);

  fs::path file = log_file();
  // The lock is taken only after the text is built, so formatting never holds up other writers.
  std::lock_guard lock(LOG_FILE_LOCK);
  std::error_code ignored;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ignored);
  auto out = os::open_for_appending(file, 0644);
  if (!out) return;
  os::write_all(*out, buffer);  // a log line that cannot be written is dropped
}

std::string read_launcher_log_tail_blocking() {
  fs::path file = log_file();
  std::lock_guard lock(LOG_FILE_LOCK);
  auto in = os::open_for_reading(file);
  if (!in) return {};
  std::uint64_t start = 0;
  // A file no larger than LOG_TAIL_BYTES, or one whose size cannot be read, is read from its
  // start.
  if (auto info = os::info_of(*in); info && info->size > LOG_TAIL_BYTES) start = info->size - LOG_TAIL_BYTES;
  if (os::seek_to(*in, start)) return {};
  std::string bytes(LOG_TAIL_BYTES, '\0');
  auto got = os::read_all(*in, bytes);
  if (!got) return {};
  bytes.resize(*got);
  std::string text = common::to_valid_utf8(bytes);
  if (start != 0) text.insert(0, LOG_CUT_MARKER);
  return text;
}

}  // namespace orlune::events
