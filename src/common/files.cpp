/*
 * Thin wrappers that turn the OS layer's whole-file read, write-beside-and-rename and folder
 * creation into the optional and Result forms the rest of common uses, with the system's error
 * text on failure.
 */
#include "common/files.hpp"

#include "os/os.hpp"
#include "os/whole_file.hpp"

namespace orlune::common {

namespace fs = std::filesystem;

std::optional<std::string> read_file(const fs::path& file) {
  auto bytes = os::read_whole_file(file);  // a folder fails its read
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

Result<void> write_file_atomic(const fs::path& file, std::string_view bytes, unsigned mode) {
  if (std::error_code error = os::write_beside_and_rename(file, bytes, mode, false)) {
    return fail(os::error_text(error));
  }
  return {};
}

Result<void> create_folders(const fs::path& dir) {
  // An empty path counts as already present; nothing is created.
  if (dir.empty()) return {};
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return fail(os::error_text(error));
  return {};
}

}  // namespace orlune::common
