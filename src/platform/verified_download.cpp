#include "platform/verified_download.hpp"

#include <mutex>

#include <fmt/format.h>

#include "net/digest.hpp"
#include "net/download.hpp"
#include "net/http.hpp"

namespace orlune::platform {

namespace fs = std::filesystem;

namespace {

std::string path_text(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool is_present(const fs::path& target) {
  std::error_code error;
  auto status = fs::status(target, error);
  return !error && fs::exists(status);
}

}  // namespace

Result<void> ensure_verified_file(std::string_view url, const fs::path& target,
                                  const std::optional<std::string>& sha1, std::stop_token stop) {
  if (sha1 ? net::verify_file_sha1(target, *sha1) : is_present(target)) return {};
  if (url.empty()) return fail(fmt::format("다운로드 주소가 없습니다: {}", path_text(target)));

  auto attempt = [&]() -> Result<void> {
    if (auto downloaded = net::download_file(url, target, {}, stop); !downloaded) return downloaded;
    if (sha1 && !net::verify_file_sha1(target, *sha1)) {
      // No unverified file stays where the game would load it.
      std::error_code ignored;
      fs::remove(target, ignored);
      return fail(fmt::format("파일 검증 실패: {}", path_text(target)));
    }
    return {};
  };
  return net::download_with_retry(url, attempt, stop);
}

}  // namespace orlune::platform
