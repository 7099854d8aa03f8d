// The self-update check: throttle and status gate, the development-run rule, the release feed, and
// the download, verification and staging of a newer installer.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string_view>

#include "common/result.hpp"
#include "updater/update_state.hpp"

namespace orlune::updater {

// The least time between two checks that pass the throttle.
inline constexpr std::chrono::milliseconds UPDATE_CHECK_MIN_INTERVAL{30000};

// The release feed's time-out.
inline constexpr std::chrono::milliseconds UPDATE_FEED_TIMEOUT{20000};

// The feed is a few short lines; a longer one is refused unread.
inline constexpr std::size_t UPDATE_FEED_MAX_BYTES = std::size_t{1} << 20;

// "1" makes a development run check like a normal run.
inline constexpr const char* UPDATE_DEV_VARIABLE = "ORLUNE_UPDATE_DEV";

inline constexpr std::string_view FEED_INCOMPLETE_TEXT = "업데이트 정보를 읽지 못했습니다.";
inline constexpr std::string_view BAD_INSTALLER_PATH_TEXT = "업데이트 파일 주소가 올바르지 않습니다.";
inline constexpr std::string_view VERIFY_FAILED_TEXT = "업데이트 파일 검증에 실패했습니다.";

// The one entry of the check; every failure becomes the Failed state. Returns the final snapshot.
UpdateState run_update_check(std::stop_token stop = {});

// The feed, then up to date with the clean-up, or the installer staged: UpToDate or Ready, or the
// error text. Called after the state moved to Checking.
Result<UpdateState> check_and_stage_update(std::stop_token stop = {});

// A run whose program path can't be told, lies in a \target\ folder, or beside a CMakeCache.txt
// (a build tree), unless ORLUNE_UPDATE_DEV is "1".
bool is_development_run();

// Whether the feed's installer path may be fetched and stored: relative, no "..", no scheme, drive
// or query, no backslash or control character, and a plain file name at its end.
bool is_acceptable_installer_path(std::string_view path);

// Whole percent of a download, at most 100; 0 while the length is unknown (0).
std::uint8_t download_percent(std::uint64_t written, std::uint64_t total);

// <user data>/updates; creates nothing.
std::filesystem::path updates_dir();

}  // namespace orlune::updater
