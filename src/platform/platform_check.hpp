// The check of an installed platform's files that runs on every install pass, also behind a valid
// marker: damaged or missing game files are found before the game would load them.
#pragma once
#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/game_files.hpp"
#include "platform/verified_download.hpp"

namespace orlune::platform {

// Files checked at a time, as many as the client pack's quick check.
inline constexpr std::size_t PLATFORM_CHECK_CONCURRENCY = 8;

// Progress text while the files are checked.
inline constexpr std::string_view PLATFORM_CHECK_TEXT = "게임 파일 확인 중";

// What the check found wanting.
struct PlatformDamage {
  // The version files do not load: nothing can be checked, the whole platform is installed anew.
  bool versions_unreadable = false;
  // The asset index was missing or damaged and has been fetched again (its objects are checked
  // against the new one).
  bool asset_index_fetched = false;
  // Files to fetch again from their own addresses, in install order: the client jar and libraries,
  std::vector<DownloadJob> to_fetch;
  // then the asset objects, held as small as the install holds them (a download job each would take
  // some 1 KiB an object, 18.9 times an index of short names when every object is missing).
  std::vector<AssetObject> objects_to_fetch;
  // The loader's own files that name no address: only its installer makes them.
  std::vector<DownloadJob> loader_made;

  bool intact() const {
    return !versions_unreadable && !asset_index_fetched && to_fetch.empty() && objects_to_fetch.empty() &&
           loader_made.empty();
  }
};

// Checks the files of the merged version `loader_id`: the client jar and every library with a digest
// by size and SHA-1, every other library by existence, every asset object by existence and size
// (the game starts without its logging configuration, so that is left to the full install). Runs
// PLATFORM_CHECK_CONCURRENCY checks at a time. Fails only when a damaged asset index cannot be fetched again,
// or when stopped.
Result<PlatformDamage> check_platform_files(const std::filesystem::path& install, std::string_view loader_id,
                                            std::stop_token stop = {});

}  // namespace orlune::platform
