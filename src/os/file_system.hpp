// Single file-system steps on a path, each one system call, for the callers that must not follow links
// or must know exactly which step failed (archive unpacking, downloads).
#pragma once
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "common/result.hpp"
#include "os/fd.hpp"

namespace orlune::os {

// What is at the path itself (a link is reported as a link); no_such_file_or_directory when nothing.
std::expected<FileKind, std::error_code> kind_without_following(const std::filesystem::path& path);

// Whether the system can report on the path, following links.
bool has_metadata(const std::filesystem::path& path);

// Whether this user may run the file (never a folder).
bool is_executable(const std::filesystem::path& file);

// One new folder (its parent must exist); file_exists when something is there already.
std::error_code make_folder(const std::filesystem::path& dir, unsigned mode);

// Whether the error says that nothing is at the path: it is missing, or a folder on its way is
// missing or is no folder (ENOENT, ENOTDIR; ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND).
bool is_nothing_there(const std::error_code& error);

// Removes a file or a link (not what it points at); never a folder. On Windows a file that another
// program holds open is tried again as in rename_over.
std::error_code remove_file(const std::filesystem::path& file);

// remove_file tried once, for a file whose holder was just waited for in vain.
std::error_code remove_file_at_once(const std::filesystem::path& file);

// Moves `from` over `to` in one step; a file at `to` is replaced. On Windows the rename with POSIX
// semantics comes first, which replaces a file that others hold while sharing its deletion (Windows 10
// 1607 and later, NTFS); while another program (a virus scanner, the running game) holds either file
// without sharing its deletion, the step is tried again with growing pauses for about 2 s in all;
// POSIX never waits.
std::error_code rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes an empty folder (not a link); on Windows tried again as in rename_over.
std::error_code remove_folder(const std::filesystem::path& dir);

// Removes the path with everything inside, never following a link; nothing there (is_nothing_there)
// is no failure.
// The first entry that cannot go ends it with "<its path>: <the system's text>".
Result<void> remove_tree(const std::filesystem::path& path);

// A symbolic link at `link` holding `target` as it is (on Windows with "/" written as "\\", and
// refused where the system cannot make one).
std::error_code make_symlink(std::string_view target, const std::filesystem::path& link);

// The target that the symbolic link at `link` holds; an error when the path is no link.
std::expected<std::filesystem::path, std::error_code> symlink_target(const std::filesystem::path& link);

// A second name `link` for the file at `existing`.
std::error_code make_hard_link(const std::filesystem::path& existing, const std::filesystem::path& link);

// Sets the permission bits, following links.
std::error_code set_mode(const std::filesystem::path& path, unsigned mode);

// Creates the folder and its missing parents; the system's error text on failure.
Result<void> create_folders(const std::filesystem::path& dir);

// The most that one name in a folder may hold: 255 UTF-16 units on NTFS, long paths or not; 255
// bytes on ext4.
inline constexpr std::size_t MAX_NAME_UNITS = 255;

// The length of a UTF-8 name as this system counts it against MAX_NAME_UNITS: bytes on POSIX, UTF-16
// units on Windows.
std::size_t name_units(std::string_view name);

// The name of the staging file beside a file of this UTF-8 name: the name and ".part". Where that
// would pass MAX_NAME_UNITS, the name cut at a character boundary, then "~", 12 hex digits of the
// whole name's SHA-256 and ".part": unique in the folder, and the same at every run, so that a later
// run replaces a stale one.
std::string staging_name(std::string_view name);

// The staging file of a file, in its folder under staging_name; a path without a file name gives
// the path joined with ".part".
std::filesystem::path staging_path(const std::filesystem::path& file);

}  // namespace orlune::os
