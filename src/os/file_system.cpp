#include "os/file_system.hpp"

#include "os/os.hpp"

namespace orlune::os {

namespace fs = std::filesystem;

Result<void> create_folders(const fs::path& dir) {
  if (dir.empty()) return {};
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return fail(error_text(error));
  return {};
}

}  // namespace orlune::os
