/*
 * Reads the running program's path from the /proc/self/exe link; nullopt when that link cannot be
 * read.
 */
#include "os/executable_path.hpp"

namespace orlune::os {

std::optional<std::filesystem::path> executable_path() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || self.empty()) return std::nullopt;
  return self;
}

}  // namespace orlune::os
