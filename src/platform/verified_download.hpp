// src/platform/verified_download.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/result.hpp"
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

// Makes sure the target is present and, with a digest, matches it: a matching (or, without a digest,
// any existing) file costs no request; otherwise up to DOWNLOAD_ATTEMPTS downloads, each checked.
// A file that still fails its digest after the last attempt is removed from the target.
Result<void> ensure_verified_file(std::string_view url, const std::filesystem::path& target,
                                  const std::optional<std::string>& sha1, std::stop_token stop = {});

}  // namespace orlune::platform
