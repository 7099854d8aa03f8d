#include "os/long_path_policy.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "os/file_system.hpp"
#include "os/os.hpp"

namespace orlune::os {

common::Seam<PathLimits> PATH_LIMITS(system_path_limits);

PathLimits path_limits() {
  return PATH_LIMITS.get();
}

void set_path_limits_for_test(PathLimits limits) {
  PATH_LIMITS.replace(limits);
}

bool staged_file_fits(const std::filesystem::path& file, const PathLimits& limits) {
  if (limits.long_paths_enabled) return true;
  // Both limits count the terminating NUL. A staging name shortened to the name limit can be shorter
  // than the file's own name, so both are measured.
  return std::max(path_units(file), path_units(staging_path(file))) < MAX_PATH_UNITS &&
         path_units(file.parent_path()) < MAX_FOLDER_UNITS;
}

std::string install_path_too_long_text(const std::filesystem::path& folder) {
  return fmt::format("{}\n{}", INSTALL_PATH_TOO_LONG_TEXT, path_to_utf8(folder));
}

}  // namespace orlune::os
