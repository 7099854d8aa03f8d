// The file steps that the Win32 forms of this module share. Included by the *_win32.cpp files, and by
// the Windows tests for the seam and the counts.
#pragma once
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "common/seam.hpp"

namespace orlune::os::win32 {

// The rename with POSIX semantics first (see rename_over), else MoveFileExW with
// MOVEFILE_REPLACE_EXISTING and the extra flags; tried again for about 2 s while another program
// holds one of the files.
std::error_code move_over(const std::filesystem::path& from, const std::filesystem::path& to,
                          DWORD extra_flags);

// SetFileInformationByHandle, which the POSIX-semantics rename calls; tests stand in a system that
// refuses it.
using SetFileInformation = BOOL(WINAPI*)(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                                         DWORD size);
extern common::Seam<SetFileInformation> SET_FILE_INFORMATION;

// Replaces done since the process started, by the way each took.
struct ReplaceCounts {
  unsigned long posix_renames = 0;
  unsigned long moves = 0;
};
ReplaceCounts replace_counts();

}  // namespace orlune::os::win32
