// Whole-file reads and replacements for files that belong to the player: a failed write must leave
// the old content in place.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "common/result.hpp"

namespace orlune::os {

// The file's bytes, or the system's error (no_such_file_or_directory when it is missing).
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& file);

// Writes the bytes to a new file beside `target`, flushes it and renames it over `target` (a link
// there is replaced, not followed), so a failure leaves the old content. On POSIX `mode` is the new
// file's permission bits: set exactly with exact_mode, else narrowed by the umask (Windows has no
// modes). Creates no folder. On Windows a target held open by another program is tried again as in
// rename_over.
std::error_code write_beside_and_rename(const std::filesystem::path& target, std::string_view bytes,
                                        unsigned mode, bool exact_mode);

// Replaces the file's content with the bytes: written to a new file beside it, flushed to disk and
// renamed over it, so that a failure leaves the old content. On POSIX an existing file keeps its
// mode and a symbolic link keeps pointing at its target, which gets the new content; on Windows a
// link is replaced like any file. Creates no folder.
std::error_code replace_whole_file(const std::filesystem::path& file, std::string_view bytes);

// The launcher's own files: write_beside_and_rename with `mode` narrowed by the umask (0600 for
// secrets), so a crash leaves the old or the new content, never a mix. The folder must exist.
// Errors are "<file>: <the system's text>".
Result<void> write_file_atomic(const std::filesystem::path& file, std::string_view bytes,
                               unsigned mode = 0644);

}  // namespace orlune::os
