// How long a path may be. Windows holds a full path to MAX_PATH characters unless the program
// declares itself long-path aware (the launcher's manifest does) and the system's long-path policy
// is on; POSIX has no such limit.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/seam.hpp"

namespace orlune::os {

// Windows' MAX_PATH: UTF-16 units of a full path, its terminating NUL included.
inline constexpr std::size_t MAX_PATH_UNITS = 260;

// What limits the paths of the launcher and of the Java it starts.
struct PathLimits {
  // The launcher's own paths may pass MAX_PATH: on Windows when the long-path policy is on
  // (RtlAreLongPathsEnabled, else the LongPathsEnabled registry value); always on POSIX.
  bool long_paths_enabled = true;
  // Java's launcher declares no long-path awareness, so a path that the JVM hands to the system as
  // it is (a native library that it loads) stays within MAX_PATH whatever the policy: on Windows.
  bool java_held_to_max_path = false;

  bool operator==(const PathLimits&) const = default;
};

// The system's limits, asked once per process: the system reads its policy at a program's start.
PathLimits system_path_limits();

// The limits in force: the system's unless a test replaced them.
extern common::Seam<PathLimits> PATH_LIMITS;
PathLimits path_limits();

// Test-only: these limits until the test ends.
void set_path_limits_for_test(PathLimits limits);

// The path's length as Windows counts it: UTF-16 units, no NUL (on POSIX those of its UTF-8 text).
std::size_t path_units(const std::filesystem::path& path);

// Without the long-path policy CreateDirectoryW refuses a folder path that leaves no room for an 8.3
// name: MAX_PATH minus 12 units, its terminating NUL included.
inline constexpr std::size_t MAX_FOLDER_UNITS = MAX_PATH_UNITS - 12;

// Whether the launcher can write a file of this full path under these limits, by way of its staging
// file (staging_path: ".part" appended, as downloads and extracted files first land) in folders it
// may have to make: always where its own paths may pass MAX_PATH, else when the file and its staging
// file fit MAX_PATH and the file's folder (the longest of those above it) fits MAX_FOLDER_UNITS.
bool staged_file_fits(const std::filesystem::path& file, const PathLimits& limits);

// The refusal of a folder whose path is too long for the files below it, with the folder on a line
// of its own.
inline constexpr std::string_view INSTALL_PATH_TOO_LONG_TEXT =
    "설치 폴더의 경로가 너무 깁니다. 더 짧은 경로의 폴더를 선택해 주세요.";
std::string install_path_too_long_text(const std::filesystem::path& folder);

}  // namespace orlune::os
