// The game's own files: client jar, libraries, natives, asset index and assets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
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

// The client jar (when the version names one), then the libraries in the version's order.
std::vector<DownloadJob> client_and_library_jobs(const std::filesystem::path& install,
                                                 const version::VersionInfo& info);

// The logging configuration, when the version names one with a plain id and an address.
std::optional<DownloadJob> logging_config_job(const std::filesystem::path& install,
                                              const version::VersionInfo& info);

// One job per distinct asset hash of the index, in ascending byte order of the object names (the
// index may be null: no objects).
std::vector<DownloadJob> asset_object_jobs(const std::filesystem::path& install,
                                           const nlohmann::json& asset_index);

// Every file in install order: client jar, libraries, logging configuration, asset objects.
std::vector<DownloadJob> game_file_jobs(const std::filesystem::path& install,
                                        const version::VersionInfo& info, const nlohmann::json& asset_index);

// Reads and parses the asset index file; the system's or the JSON reader's error text.
Result<nlohmann::json> read_asset_index(const std::filesystem::path& file);

// Fetches the jobs through ensure_verified_file, 16 at a time, reporting progress "Minecraft 설치 중"
// from start to end by declared size. Every job runs to its end; the result is the first failure in
// finishing order.
Result<void> fetch_game_files(const std::vector<DownloadJob>& jobs, std::uint8_t start, std::uint8_t end,
                              std::stop_token stop = {});

// Brings every file of the version into the install folder, 16 at a time, reporting progress
// "Minecraft 설치 중" from start to end by declared size. Every job runs to its end; the result is
// the first failure in finishing order.
Result<void> install_game_files(const std::filesystem::path& install, std::string_view id, std::uint8_t start,
                                std::uint8_t end, std::stop_token stop = {});

}  // namespace orlune::platform
