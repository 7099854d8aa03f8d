// The one rule that keeps archive entries inside the folder they are unpacked into, and the
// file-system steps that follow it without ever passing through a link.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "os/fd.hpp"

namespace orlune::archive {

// The parts of an entry name below the destination ("." and empty parts dropped; no parts means the
// destination itself). Refused: absolute names, "..", backslashes and colons (drive roots, streams).
Result<std::vector<std::string>> entry_parts(std::string_view name);

// True when a link at `link_parts` with this relative target resolves inside the destination:
// leading ".." steps no higher than the destination, then plain names only, and no NUL.
bool link_target_inside(const std::vector<std::string>& link_parts, std::string_view target);

// Creates the folders of the first `count` parts below the destination. A part that is a link or
// not a folder is refused, so nothing is ever written through a link. Gives the joined path.
Result<std::filesystem::path> make_folders(const std::filesystem::path& destination,
                                           const std::vector<std::string>& parts, std::size_t count,
                                           std::string_view entry_name);

// Removes a file or link at `path` (nothing there, as os::is_nothing_there tells it, is fine); a
// folder there is refused.
Result<void> clear_place(const std::filesystem::path& path);

// Opens a new file for writing at `path`, first removing a file or link that is there (a link is
// replaced, never followed). `mode` is applied exactly, without the umask. Gives the descriptor.
Result<os::Fd> create_replacing(const std::filesystem::path& path, unsigned mode);

// Makes a symbolic link at `path`, replacing a file or link that is there.
Result<void> link_replacing(const std::filesystem::path& path, std::string_view target);

// Writes all bytes to the descriptor; the error names the path.
Result<void> write_all(const os::Fd& fd, const char* data, std::size_t size,
                       const std::filesystem::path& path);

// Closes a written file; a late write failure (a full disk) shows here, naming the path.
Result<void> close_written(os::Fd& fd, const std::filesystem::path& path);

}  // namespace orlune::archive
