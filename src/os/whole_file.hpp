// src/os/whole_file.hpp
// Whole-file reads and replacements for files that belong to the player: a failed write must leave
// the old content in place.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace orlune::os {

// The file's bytes, or the system's error (no_such_file_or_directory when it is missing).
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& file);

// Replaces the file's content with the bytes: written to a new file beside it, flushed to disk and
// renamed over it, so that a failure leaves the old content. An existing file keeps its mode; a
// symbolic link keeps pointing at its target, which gets the new content. Creates no folder.
std::error_code replace_whole_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace orlune::os
