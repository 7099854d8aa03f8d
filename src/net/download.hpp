// Whole-file downloads through a `.part` staging file, hashed as they are written where a digest is
// known, and the retry wrapper around them.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/result.hpp"
#include "common/seam.hpp"
#include "net/digest.hpp"
#include "net/http.hpp"

namespace orlune::net {

// Attempts of every retried download.
inline constexpr int DOWNLOAD_ATTEMPTS = 3;

// Bytes written so far and the announced body length (0 when none). Called between chunks.
using DownloadProgress = std::function<void(std::uint64_t written, std::uint64_t total)>;

// The staging file of a target: its name with ".part" appended, in the same folder; a name too long
// for that is shortened as os::staging_name says.
std::filesystem::path part_path(const std::filesystem::path& target);

// Why a download failed: the text, and whether the failure lies in putting the file in place.
struct DownloadFailure {
  std::string text;
  // The transfer went well, but the file could not take the target's place, or an old staging file
  // could not go (another program holds it for good, a folder is in the way): fetching it again
  // changes nothing. The text names the target, the system's text after it.
  bool placement = false;
  // The body arrived whole with another digest than the one expected: it never took the target's
  // place. The text is "파일 검증 실패: <target>"; callers that have their own put it instead.
  bool mismatch = false;
};
using DownloadResult = std::expected<void, DownloadFailure>;

// GETs the address into part_path(target) chunk by chunk and renames it onto the target once the
// body is complete. The staging file (and the folders it needs) is made before the request, so one
// that cannot be made ends the download with the system's text and nothing sent. On any failure the
// staging file is removed and the target is left as it was; after a placement failure the removal is
// tried once, without a second wait for the holder. A download that receives no byte for the
// client's stall limit ends like a time-out.
DownloadResult download_attempt(std::string_view url, const std::filesystem::path& target,
                                const DownloadProgress& progress = {}, std::stop_token stop = {});

// download_attempt that hashes the body as it is written and compares the digest before the staging
// file replaces the target: a body with another digest fails as a mismatch, its staging file removed
// and the target left as it was. Nothing is read back.
DownloadResult download_attempt(std::string_view url, const std::filesystem::path& target,
                                const ExpectedDigest& digest, const DownloadProgress& progress = {},
                                std::stop_token stop = {});

// download_attempt with the failure's text alone.
Result<void> download_file(std::string_view url, const std::filesystem::path& target,
                           const DownloadProgress& progress = {}, std::stop_token stop = {});

// Whether a failure ends the retries at once: another attempt would fail the same way.
inline bool ends_retries(const std::string&) {
  return false;
}
inline bool ends_retries(const DownloadFailure& failure) {
  return failure.placement;
}

// How the retry waits: the real one sleeps, ending early when stop is requested.
using RetryWait = std::function<void(std::chrono::seconds wait, std::stop_token stop)>;

// Sleeps for `wait` unless stop is requested first.
void wait_before_retry(std::chrono::seconds wait, std::stop_token stop);

// The wait between attempts in force: wait_before_retry unless a test replaced it.
extern common::Seam<RetryWait> RETRY_WAIT;
RetryWait retry_wait();

// Test-only: the wait between attempts of every retried download until the test ends.
void set_retry_wait_for_test(RetryWait wait);

// The failures that end the retries unless a caller names others: those of ends_retries.
struct EndsRetries {
  template <class Failure>
  bool operator()(const Failure& failure) const {
    return ends_retries(failure);
  }
};

// Runs `attempt` (returning a Result or a DownloadResult) up to `attempts` times, waiting n seconds
// after the n-th failure; the first success, or the last failure. A stop request, or a failure for
// which `ends` holds, ends the retries.
template <class Attempt, class Ends = EndsRetries>
std::invoke_result_t<Attempt&> download_with_retry(int attempts, Attempt&& attempt, std::stop_token stop = {},
                                                   const RetryWait& wait = retry_wait(),
                                                   const Ends& ends = {}) {
  std::invoke_result_t<Attempt&> result = attempt();
  for (int n = 1; n < attempts && !result && !ends(result.error()) && !stop.stop_requested(); ++n) {
    wait(std::chrono::seconds(n), stop);
    if (stop.stop_requested()) break;
    result = attempt();
  }
  return result;
}

// download_with_retry for a download of `url`: `attempts` times, or a single attempt when the client
// refuses the address, which fails the same way every time. The address is judged after a failure
// only: the request judges it anyway.
template <class Attempt, class Ends = EndsRetries>
std::invoke_result_t<Attempt&> download_with_retry(std::string_view url, int attempts, Attempt&& attempt,
                                                   std::stop_token stop = {},
                                                   const RetryWait& wait = retry_wait(),
                                                   const Ends& ends = {}) {
  std::optional<bool> allowed;
  auto ends_or_refused = [&](const auto& failure) {
    if (ends(failure)) return true;
    if (!allowed) allowed = is_allowed_url(url);
    return !*allowed;
  };
  return download_with_retry(attempts, std::forward<Attempt>(attempt), stop, wait, ends_or_refused);
}

}  // namespace orlune::net
