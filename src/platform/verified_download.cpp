#include "platform/verified_download.hpp"

#include <mutex>

#include <fmt/format.h>

#include "net/digest.hpp"
#include "net/download.hpp"
#include "net/http.hpp"
#include "os/os.hpp"

namespace orlune::platform {

namespace fs = std::filesystem;

namespace {

bool is_present(const fs::path& target) {
  std::error_code error;
  auto status = fs::status(target, error);
  return !error && fs::exists(status);
}

}  // namespace

Result<void> ensure_verified_file(std::string_view url, const fs::path& target,
                                  const std::optional<std::string>& sha1, std::stop_token stop,
                                  const VerifiedDownloadRules& rules) {
  if (sha1 ? net::verify_file_sha1(target, *sha1) : is_present(target)) return {};
  if (url.empty()) {
    if (!rules.no_address_text.empty()) return fail(rules.no_address_text);
    return fail(fmt::format("다운로드 주소가 없습니다: {}", os::path_to_utf8(target)));
  }

  auto check = [&]() -> net::DownloadResult {
    if (!sha1 || net::verify_file_sha1(target, *sha1)) return {};
    // No unverified file stays where the game would load it.
    std::error_code ignored;
    fs::remove(target, ignored);
    if (!rules.mismatch_text.empty()) return std::unexpected(net::DownloadFailure{rules.mismatch_text});
    return std::unexpected(net::DownloadFailure{fmt::format("파일 검증 실패: {}", os::path_to_utf8(target))});
  };
  // A file that arrived and could not be put in place is not fetched again (ends_retries).
  net::DownloadResult result = net::download_with_retry(
      url, rules.attempts,
      [&] {
        auto downloaded = net::download_attempt(url, target, rules.progress, stop);
        if (!downloaded || !rules.retry_mismatch) return downloaded;
        return check();
      },
      stop);
  if (result && !rules.retry_mismatch) result = check();
  if (!result) return fail(std::move(result.error().text));
  return {};
}

}  // namespace orlune::platform
