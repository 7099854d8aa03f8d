// The one rule for paths that come from documents and archives, checked before any join.
#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace orlune::common {

// True when the text can name one entry inside a folder and nothing else: not empty, not "." or
// "..", and free of "/", "\", ":" (a drive or a stream on Windows) and NUL. In the Windows build
// also not a name that Windows reads as another (is_misread_by_windows).
bool is_plain_id(std::string_view id);

// A reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, in any case, with or without an
// extension) or a name ending in "." or " ", which Windows drops: such a part does not name the
// entry it says.
bool is_misread_by_windows(std::string_view part);

// The "/"-separated relative text as a path when every part is a plain id (so no absolute path,
// root name, "..", empty part or backslash); nullopt otherwise. Text is read as UTF-8.
std::optional<std::filesystem::path> safe_relative_path(std::string_view relative);

// base / relative when the relative text passes safe_relative_path; nullopt otherwise.
std::optional<std::filesystem::path> join_if_plain(const std::filesystem::path& base,
                                                   std::string_view relative);

}  // namespace orlune::common
