// The game's own files: client jar, libraries, natives, asset index and assets.
#pragma once
#include <array>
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

// What an install or a check that was stopped ends with.
inline constexpr std::string_view INSTALL_CANCELLED_TEXT = "설치가 취소되었습니다.";

// The asset index of 1.21.1 is about 400 KiB; a longer one is refused unread.
inline constexpr std::size_t ASSET_INDEX_MAX_BYTES = std::size_t{16} << 20;

// An asset object's hash: 40 lower-case hexadecimal digits.
using AssetHash = std::array<char, 40>;

// One asset object of an index, as small as it can be held: an index of 16 MiB lists about 200,000
// of them, and a download job each (address, path and digest) took 26 times the index's size.
struct AssetObject {
  AssetHash hash{};
  std::uint64_t size = 0;  // declared length; only weighs the object in the progress
};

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

// One entry per distinct asset hash of the index, in ascending byte order of the object names, a
// hash named twice under its first name (the index may be null: no objects).
std::vector<AssetObject> asset_objects(const nlohmann::json& asset_index);

// Where an object lies in the install folder: assets/objects/<first two digits>/<hash>.
std::filesystem::path asset_object_path(const std::filesystem::path& install, const AssetObject& object);

// The download of one object from the object host (without a trailing "/").
DownloadJob asset_object_job(const std::filesystem::path& install, std::string_view base_url,
                             const AssetObject& object);

// One job per entry of asset_objects.
std::vector<DownloadJob> asset_object_jobs(const std::filesystem::path& install,
                                           const nlohmann::json& asset_index);

// Every file in install order: client jar, libraries, logging configuration, asset objects.
std::vector<DownloadJob> game_file_jobs(const std::filesystem::path& install,
                                        const version::VersionInfo& info, const nlohmann::json& asset_index);

// The asset index file's text, refused unread when longer than ASSET_INDEX_MAX_BYTES; the system's
// error text when it cannot be read. The one reader of the index, for the install and the check.
Result<std::string> read_asset_index_text(const std::filesystem::path& file);

// Reads and parses the asset index file; the system's or the JSON reader's error text.
Result<nlohmann::json> read_asset_index(const std::filesystem::path& file);

// The asset objects of an index's text. The text goes once it is parsed, and the parsed index once
// the list is made, so the three never live at once.
Result<std::vector<AssetObject>> parse_asset_objects(std::string text);

// read_asset_index_text, then parse_asset_objects.
Result<std::vector<AssetObject>> read_asset_objects(const std::filesystem::path& file);

// Fetches the jobs, then the asset objects from the object host, through ensure_verified_file, 16 at
// a time, reporting progress "Minecraft 설치 중" from start to end by declared size. An object's
// download is made only while it runs, so a long object list never exists as downloads. Every job
// runs to its end; the result is the first failure in finishing order, or INSTALL_CANCELLED_TEXT
// once a stop was requested.
Result<void> fetch_game_files(const std::filesystem::path& install, const std::vector<DownloadJob>& jobs,
                              const std::vector<AssetObject>& objects, std::uint8_t start, std::uint8_t end,
                              std::stop_token stop = {});

// Brings every file of the version into the install folder, 16 at a time, reporting progress
// "Minecraft 설치 중" from start to end by declared size. Every job runs to its end; the result is
// the first failure in finishing order, or INSTALL_CANCELLED_TEXT once a stop was requested.
Result<void> install_game_files(const std::filesystem::path& install, std::string_view id, std::uint8_t start,
                                std::uint8_t end, std::stop_token stop = {});

}  // namespace orlune::platform
