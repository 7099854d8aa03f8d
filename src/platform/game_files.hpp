// The game's own files: client jar, libraries, natives, asset index and assets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "platform/verified_download.hpp"
#include "version/version.hpp"

namespace orlune::platform {

// The most game files in flight at once.
inline constexpr std::size_t GAME_FILE_CONCURRENCY = 16;

// Progress text of every game-file install.
inline constexpr std::string_view GAME_FILES_PROGRESS_TEXT = "Minecraft 설치 중";

// Asset object host, without a trailing "/".
std::string asset_objects_base_url();

// Where the version's asset index goes and comes from; an error text when its id is not a plain id.
Result<DownloadJob> asset_index_job(const std::filesystem::path& install, const version::VersionInfo& info);

// The jobs in install order: client jar, libraries, logging configuration, then one job per distinct
// asset hash in ascending byte order of the object names (index may be null: no objects).
std::vector<DownloadJob> game_file_jobs(const std::filesystem::path& install,
                                        const version::VersionInfo& info, const nlohmann::json& asset_index);

// Brings every file of the version into the install folder, 16 at a time, reporting progress
// "Minecraft 설치 중" from start to end by declared size. Every job runs to its end; the result is
// the first failure in finishing order.
Result<void> install_game_files(const std::filesystem::path& install, std::string_view id, std::uint8_t start,
                                std::uint8_t end, std::stop_token stop = {});

}  // namespace orlune::platform
