/*
 * POSIX keeps no short names, so short_path gives none for any path.
 */
#include "os/child_path.hpp"

namespace orlune::os {

std::optional<std::filesystem::path> short_path(const std::filesystem::path&) {
  return std::nullopt;
}

}  // namespace orlune::os
