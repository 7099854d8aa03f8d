// The file steps that the Win32 forms of this module share. Included only by the *_win32.cpp files.
#pragma once
#include <windows.h>

#include <filesystem>
#include <system_error>

namespace orlune::os::win32 {

// MoveFileExW with MOVEFILE_REPLACE_EXISTING and the extra flags, tried again for about 2 s while
// another program holds one of the files (see rename_over).
std::error_code move_over(const std::filesystem::path& from, const std::filesystem::path& to,
                          DWORD extra_flags);

}  // namespace orlune::os::win32
