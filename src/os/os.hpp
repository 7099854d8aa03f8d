// What the launcher asks of the operating system: known folders, the full-path rule, paths from
// UTF-8 text and the system's error texts. Implemented for Win32 and, as a stand-in, for POSIX.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace orlune::os {

// Roaming application data: the RoamingAppData known folder; POSIX: $XDG_DATA_HOME, else
// ~/.local/share. nullopt when it is not known.
std::optional<std::filesystem::path> roaming_app_data_dir();

// Local application data: the LocalAppData known folder; POSIX: $XDG_CACHE_HOME, else ~/.cache.
// nullopt when it is not known.
std::optional<std::filesystem::path> local_app_data_dir();

// The user's temporary folder: GetTempPath2W, else GetTempPathW; POSIX: $TMPDIR, else /tmp.
// Never the current folder.
std::filesystem::path temp_dir();

// A folder of ours inside the temporary folder, created when missing; refused (nullopt) when it is
// a link (a reparse point) or not a folder, and on POSIX when it is not this user's or open to
// others (it is created 0700).
std::optional<std::filesystem::path> private_temp_subdir(const std::filesystem::path& name);

// UTF-8 text as a path and back. std::filesystem::path(std::string) takes the text in the
// system's narrow encoding, which on Windows is not UTF-8. Invalid sequences become U+FFFD there.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// Lexical absolute form: relative paths resolve against the current folder, "." and ".." fold,
// the file system is not consulted. The empty path has none.
std::optional<std::filesystem::path> full_path(const std::filesystem::path& path);

// Full path of the running program (GetModuleFileNameW; POSIX: /proc/self/exe); nullopt when the system can't
// tell.
std::optional<std::filesystem::path> executable_path();

// "<message> (os error N)" for a system error number (errno; on Windows a Win32 error number).
std::string error_text(int code);

// The same for an error_code of the system or generic category; others give their own message.
std::string error_text(const std::error_code& error);

// The error text of the last failed system call (errno; on Windows GetLastError).
std::string last_error_text();

// Whether this Windows is Wine (its ntdll exports wine_get_version); never on POSIX. Wine falls
// short of Windows in places that the launcher has to work around.
bool under_wine();

}  // namespace orlune::os
