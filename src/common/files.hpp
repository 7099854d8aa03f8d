// src/common/files.hpp
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace orlune::common {

// The whole file, or nullopt when it cannot be read (missing, a folder, no permission).
std::optional<std::string> read_file(const std::filesystem::path& file);

// The file's bytes replaced atomically: written to a new file in the same folder, flushed, then
// renamed over the target, so a crash leaves the old or the new content, never a mix. The folder
// must exist. mode is the new file's permission bits (0600 for secrets). Errors are the system's text.
Result<void> write_file_atomic(const std::filesystem::path& file, std::string_view bytes,
                               unsigned mode = 0644);

// Creates the folder and its missing parents; the system's error text on failure.
Result<void> create_folders(const std::filesystem::path& dir);

}  // namespace orlune::common
