#include "net/download.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "net/error_text.hpp"
#include "net/http.hpp"
#include "os/os.hpp"

namespace orlune::net {

namespace fs = std::filesystem;

namespace {

std::atomic<std::int64_t> STALL_OVERRIDE_MS{-1};

}  // namespace

std::chrono::milliseconds stall_timeout() {
  auto ms = STALL_OVERRIDE_MS.load();
  return ms < 0 ? DOWNLOAD_STALL_TIMEOUT : std::chrono::milliseconds(ms);
}

namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace

fs::path part_path(const fs::path& target) {
  if (!target.has_filename()) return target / ".part";
  fs::path staged = target;
  staged += ".part";
  return staged;
}

void set_download_stall_timeout_for_test(std::optional<std::chrono::milliseconds> timeout) {
  STALL_OVERRIDE_MS = timeout ? timeout->count() : -1;
}

Result<void> download_file(std::string_view url, const fs::path& target, const DownloadProgress& progress,
                           std::stop_token stop) {
  if (target.has_parent_path()) {
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) return fail(os::error_text(error));
  }
  const fs::path staged = part_path(target);

  Request request;
  request.url = std::string(url);
  request.stall_timeout = stall_timeout();

  int fd = -1;
  std::optional<std::string> file_error;
  std::uint64_t total = 0;
  std::uint64_t written = 0;

  auto on_head = [&](const Response& head) {
    if (!head.ok()) return false;  // the body of a failed answer is not read
    total = head.content_length.value_or(0);
    // Replace a staging file left by an earlier run; never write through a link that lies there.
    if (::unlink(staged.c_str()) != 0 && errno != ENOENT) {
      file_error = os::last_error_text();
      return false;
    }
    fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      file_error = os::last_error_text();
      return false;
    }
    return true;
  };
  auto on_body = [&](std::string_view chunk) {
    if (!write_all(fd, chunk)) {
      file_error = os::last_error_text();
      return false;
    }
    written += chunk.size();
    if (progress) progress(written, total);
    return true;
  };

  auto discard = [&](std::string text) -> Result<void> {
    if (fd >= 0) ::close(fd);
    fd = -1;
    ::unlink(staged.c_str());
    return fail(std::move(text));
  };

  HttpResult<Response> response;
  try {
    response = send_streamed(request, on_head, on_body, stop);
  } catch (...) {
    discard({});  // a throwing progress callback leaves no staging file behind
    throw;
  }
  if (file_error) return discard(*file_error);
  if (!response)
    return fd >= 0 ? discard(request_error_text(response.error()))
                   : fail(request_error_text(response.error()));
  if (!response->ok()) return fail(fmt::format("다운로드 실패: HTTP {}", response->status));
  if (fd < 0) return discard("the download ended before its body");
  if (::close(fd) != 0) {
    fd = -1;
    return discard(os::last_error_text());
  }
  fd = -1;
  if (::rename(staged.c_str(), target.c_str()) != 0) return discard(os::last_error_text());
  return {};
}

namespace {

std::mutex RETRY_WAIT_LOCK;
std::optional<RetryWait> RETRY_WAIT_OVERRIDE;

}  // namespace

RetryWait retry_wait() {
  std::lock_guard lock(RETRY_WAIT_LOCK);
  return RETRY_WAIT_OVERRIDE.value_or(RetryWait(wait_before_retry));
}

void set_retry_wait_for_test(std::optional<RetryWait> wait) {
  std::lock_guard lock(RETRY_WAIT_LOCK);
  RETRY_WAIT_OVERRIDE = std::move(wait);
}

void wait_before_retry(std::chrono::seconds wait, std::stop_token stop) {
  std::mutex lock;
  std::condition_variable_any woken;
  std::unique_lock guard(lock);
  woken.wait_for(guard, stop, wait, [] { return false; });
}

}  // namespace orlune::net
