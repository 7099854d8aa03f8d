#include "net/download.hpp"

#include <fmt/format.h>

#include "common/stop_wait.hpp"
#include "net/error_text.hpp"
#include "net/http.hpp"
#include "os/fd.hpp"
#include "os/file_system.hpp"
#include "os/os.hpp"

namespace orlune::net {

namespace fs = std::filesystem;

namespace {

std::string path_error(const fs::path& path, const std::error_code& error) {
  return fmt::format("{}: {}", os::path_to_utf8(path), os::error_text(error));
}

// The staging file, made new. A new file in an existing folder costs one call: the folders are made,
// or a staging file left by an earlier run is replaced, only when that call shows the need.
std::expected<os::Fd, DownloadFailure> create_staging_file(const fs::path& staged, const fs::path& target) {
  auto created = os::create_new_file(staged, 0644, false);
  if (!created && os::is_nothing_there(created.error()) && staged.has_parent_path()) {
    std::error_code error;
    fs::create_directories(staged.parent_path(), error);
    if (error) return std::unexpected(DownloadFailure{os::error_text(error)});
    created = os::create_new_file(staged, 0644, false);
  }
  if (!created && !os::is_nothing_there(created.error())) {
    // Never write through a link that lies there. One that is held for good (it was waited for in
    // there) keeps the download from its place.
    if (auto error = os::remove_file(staged); error && !os::is_nothing_there(error)) {
      return std::unexpected(DownloadFailure{path_error(target, error), true});
    }
    created = os::create_new_file(staged, 0644, false);
  }
  if (!created) return std::unexpected(DownloadFailure{os::error_text(created.error())});
  return std::move(*created);
}

DownloadResult attempt_download(std::string_view url, const fs::path& target, const ExpectedDigest* expected,
                                const DownloadProgress& progress, std::stop_token stop) {
  const fs::path staged = part_path(target);
  // The staging file before the request: a folder that cannot be made, or a staging file that cannot
  // go, costs no request. Every attempt starts it anew, so the digest covers exactly the bytes this
  // attempt wrote, in the order it wrote them.
  auto created = create_staging_file(staged, target);
  if (!created) return std::unexpected(std::move(created.error()));
  os::Fd fd = std::move(*created);

  Request request;
  request.url = std::string(url);

  std::optional<DownloadFailure> file_error;
  std::uint64_t total = 0;
  std::uint64_t written = 0;
  std::optional<crypto::Digest> digest;
  if (expected) digest.emplace(expected->algorithm);

  auto on_head = [&](const Response& head) {
    if (!head.ok()) return false;  // the body of a failed answer is not read
    total = head.content_length.value_or(0);
    return true;
  };
  auto on_body = [&](std::string_view chunk) {
    if (auto error = os::write_all(fd, chunk)) {
      file_error = DownloadFailure{os::error_text(error)};
      return false;
    }
    if (digest) digest->update(chunk.data(), chunk.size());
    written += chunk.size();
    if (progress) progress(written, total);
    return true;
  };

  // A staging file that a holder kept through the wait is tried once more, not waited for again;
  // it is no file the game loads, and the next download replaces it.
  auto discard = [&](DownloadFailure failure) -> DownloadResult {
    fd.close();
    if (failure.placement) {
      os::remove_file_at_once(staged);
    } else {
      os::remove_file(staged);
    }
    return std::unexpected(std::move(failure));
  };

  HttpResult<Response> response;
  try {
    response = send_streamed(request, on_head, on_body, stop);
  } catch (...) {
    discard({});  // a throwing progress callback leaves no staging file behind
    throw;
  }
  if (file_error) return discard(std::move(*file_error));
  if (!response) return discard({request_error_text(response.error())});
  if (!response->ok()) return discard({fmt::format("다운로드 실패: HTTP {}", response->status)});
  if (auto error = fd.close()) return discard({os::error_text(error)});
  // A body that is not the expected one never reaches the place where it would be loaded.
  if (digest && !digest_matches(*expected, digest->finish())) {
    return discard({.text = fmt::format("파일 검증 실패: {}", os::path_to_utf8(target)), .mismatch = true});
  }
  // A file that another program holds (a scanner, the running game) is waited for in there.
  if (auto error = os::rename_over(staged, target)) return discard({path_error(target, error), true});
  return {};
}

}  // namespace

fs::path part_path(const fs::path& target) {
  return os::staging_path(target);
}

DownloadResult download_attempt(std::string_view url, const fs::path& target,
                                const DownloadProgress& progress, std::stop_token stop) {
  return attempt_download(url, target, nullptr, progress, stop);
}

DownloadResult download_attempt(std::string_view url, const fs::path& target, const ExpectedDigest& digest,
                                const DownloadProgress& progress, std::stop_token stop) {
  return attempt_download(url, target, &digest, progress, stop);
}

Result<void> download_file(std::string_view url, const fs::path& target, const DownloadProgress& progress,
                           std::stop_token stop) {
  auto downloaded = download_attempt(url, target, progress, stop);
  if (!downloaded) return fail(std::move(downloaded.error().text));
  return {};
}

common::Seam<RetryWait> RETRY_WAIT([] { return RetryWait(wait_before_retry); });

RetryWait retry_wait() {
  return RETRY_WAIT.get();
}

void set_retry_wait_for_test(RetryWait wait) {
  RETRY_WAIT.replace(std::move(wait));
}

void wait_before_retry(std::chrono::seconds wait, std::stop_token stop) {
  common::sleep_or_stop(wait, stop);
}

}  // namespace orlune::net
