// One download checked against its SHA-1, so no unverified file stays where it would be loaded.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/digest.hpp"
#include "net/download.hpp"

namespace orlune::platform {

// One file that must be present in the install folder.
struct DownloadJob {
  // Empty when the source names no address.
  std::string url;
  std::filesystem::path target;
  // Expected SHA-1 (hex, any case); none when the source gives none.
  std::optional<std::string> sha1;
  // Declared length; only weighs the job in the progress (0 counts as 1).
  std::uint64_t size = 0;
};

// What a caller changes in a verified download; the defaults are those of the game files.
struct VerifiedDownloadRules {
  // Called with the bytes written so far and the declared total of each download.
  net::DownloadProgress progress;
  // The failure texts; empty for "다운로드 주소가 없습니다: <target>" and "파일 검증 실패: <target>".
  // The mismatch text is given as it stands, so a caller can tell it from the others.
  std::string no_address_text;
  std::string mismatch_text;
  // Downloads tried at most; a refused address is tried once.
  int attempts = net::DOWNLOAD_ATTEMPTS;
  // Whether a download that fails its digest is tried again, or ends the attempts at once.
  bool retry_mismatch = true;
};

// Makes sure the target is present and, with a digest, matches it: a matching (or, without a digest,
// any existing) file costs no request; otherwise downloads as the rules say. Each download is hashed
// as it is written and checked before it replaces the target, so a body that fails its digest never
// stands where it would be loaded: the target stays as it was (absent, or the old file). A body that
// arrived and could not take its place (a held target, a folder there) is not fetched again; the text
// names the target, the system's text after it.
Result<void> ensure_verified_file(std::string_view url, const std::filesystem::path& target,
                                  const std::optional<std::string>& sha1, std::stop_token stop = {},
                                  const VerifiedDownloadRules& rules = {});

// ensure_verified_file with a digest of any algorithm and form.
Result<void> ensure_verified_file(std::string_view url, const std::filesystem::path& target,
                                  const net::ExpectedDigest& digest, std::stop_token stop = {},
                                  const VerifiedDownloadRules& rules = {});

}  // namespace orlune::platform
