/*
 * Makes sure a file lies at a target path, fetching it when it does not. Both public overloads
 * lead into ensure_file: a SHA-1 that may be absent becomes an ExpectedDigest or no digest, and a
 * given digest is passed as it is. ensure_file checks the file on disk first, refuses an empty
 * address, then downloads with retries. The attempt count, progress, texts and whether a mismatch
 * is retried all come from the rules.
 */
#include "platform/verified_download.hpp"

#include <fmt/format.h>

#include "net/digest.hpp"
#include "net/download.hpp"
#include "net/http.hpp"
#include "os/os.hpp"

namespace orlune::platform {

namespace fs = std::filesystem;

namespace {

// Follows links, so a broken link or a failed stat counts as absent and leads to a download.
bool is_present(const fs::path& target) {
  std::error_code error;
  auto status = fs::status(target, error);
  return !error && fs::exists(status);
}

Result<void> ensure_file(std::string_view url, const fs::path& target, const net::ExpectedDigest* digest,
                         std::stop_token stop, const VerifiedDownloadRules& rules) {
  // With a digest the file on disk must match it; without one, anything at the path, even a
  // folder, is accepted unread.
  if (digest ? net::verify_file(target, *digest) : is_present(target)) return {};
  if (url.empty()) {
    // A caller's own text takes the place of the default one, which names the target.
    if (!rules.no_address_text.empty()) return fail(rules.no_address_text);
    return fail(fmt::format("다운로드 주소가 없습니다: {}", os::path_to_utf8(target)));
  }
  auto attempt = [&] {
    return digest ? net::download_attempt(url, target, *digest, rules.progress, stop)
                  : net::download_attempt(url, target, rules.progress, stop);
  };
  // A file that arrived and could not be put in place is not fetched again, nor, where the rules say
  // so, one that arrived whole but wrong.
  auto ends = [&](const net::DownloadFailure& failure) {
    return net::ends_retries(failure) || (failure.mismatch && !rules.retry_mismatch);
  };
  net::DownloadResult result =
      net::download_with_retry(url, rules.attempts, attempt, stop, net::retry_wait(), ends);
  if (!result) {
    // A wrong file gives the rules' text when one is set; otherwise the failure's own text.
    if (result.error().mismatch && !rules.mismatch_text.empty()) return fail(rules.mismatch_text);
    return fail(std::move(result.error().text));
  }
  return {};
}

}  // namespace

Result<void> ensure_verified_file(std::string_view url, const fs::path& target,
                                  const std::optional<std::string>& sha1, std::stop_token stop,
                                  const VerifiedDownloadRules& rules) {
  // Without a SHA-1 only presence is checked, and a download is not verified.
  if (!sha1) return ensure_file(url, target, nullptr, stop, rules);
  const net::ExpectedDigest digest{crypto::DigestAlgorithm::Sha1, *sha1};
  return ensure_file(url, target, &digest, stop, rules);
}

Result<void> ensure_verified_file(std::string_view url, const fs::path& target,
                                  const net::ExpectedDigest& digest, std::stop_token stop,
                                  const VerifiedDownloadRules& rules) {
  return ensure_file(url, target, &digest, stop, rules);
}

}  // namespace orlune::platform
