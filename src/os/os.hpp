// src/os/os.hpp
// What the launcher asks of the operating system: known folders, the full-path rule and the
// system's error texts. This build implements it on POSIX; a Win32 form implements the same.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace orlune::os {

// Roaming application data: $XDG_DATA_HOME, else ~/.local/share; nullopt when neither is known.
std::optional<std::filesystem::path> roaming_app_data_dir();

// Local application data: $XDG_CACHE_HOME, else ~/.cache; nullopt when neither is known.
std::optional<std::filesystem::path> local_app_data_dir();

// The user's temporary folder: $TMPDIR, else /tmp. Never the current folder.
std::filesystem::path temp_dir();

// A folder of ours inside the temporary folder: created 0700 when missing, refused (nullopt) when
// it is a link, not a folder, not owned by this user or open to others.
std::optional<std::filesystem::path> private_temp_subdir(const std::filesystem::path& name);

// Lexical absolute form: relative paths resolve against the current folder, "." and ".." fold,
// the file system is not consulted. The empty path has none.
std::optional<std::filesystem::path> full_path(const std::filesystem::path& path);

// Full path of the running program; nullopt when the system can't tell.
std::optional<std::filesystem::path> executable_path();

// "<message> (os error N)" for a system error number.
std::string error_text(int code);

// The same for an error_code of the system category; other categories give their own message.
std::string error_text(const std::error_code& error);

// The error text of errno as it stands now.
std::string last_error_text();

}  // namespace orlune::os
