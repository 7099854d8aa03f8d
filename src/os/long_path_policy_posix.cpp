#include "os/long_path_policy.hpp"

namespace orlune::os {

PathLimits system_path_limits() {
  return {.long_paths_enabled = true, .java_held_to_max_path = false};
}

// A lead byte starts a character; one of four bytes needs two UTF-16 units.
std::size_t path_units(const std::filesystem::path& path) {
  std::size_t units = 0;
  for (char c : path.native()) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

}  // namespace orlune::os
