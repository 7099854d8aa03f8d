// How long a path may be. Windows holds a full path to MAX_PATH characters unless the program
// declares itself long-path aware (the launcher's manifest does) and the system's long-path policy
// is on; POSIX has no such limit.
#pragma once
#include <cstddef>
#include <filesystem>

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

}  // namespace orlune::os
