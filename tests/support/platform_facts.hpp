// What the tests need to know of the platform they run on, as data: the rules differ between
// POSIX and Windows, and a test compares what the platform does.
#pragma once

namespace orlune::test {

// ON_WINDOWS: the build is for Windows (its rules where no finer fact below fits).
// POSIX_MODES: whether files carry POSIX mode bits (owner, group, others; execute). On Windows
// the C runtime makes them up from the read-only attribute and the name's extension.
// POSIX_SIGNALS: whether a process can end by a signal; on Windows it ends with a 32-bit code.
#ifdef _WIN32
inline constexpr bool ON_WINDOWS = true;
inline constexpr bool POSIX_MODES = false;
inline constexpr bool POSIX_SIGNALS = false;
#else
inline constexpr bool ON_WINDOWS = false;
inline constexpr bool POSIX_MODES = true;
inline constexpr bool POSIX_SIGNALS = true;
#endif

// The system's error numbers for what tests make happen (errno; Win32 error numbers).
struct ErrorNumbers {
  int missing;         // nothing at the path: ENOENT, ERROR_FILE_NOT_FOUND
  int missing_folder;  // a folder of the path is missing: ENOENT, ERROR_PATH_NOT_FOUND
  int not_a_program;   // a file that cannot start: EACCES (no execute bit), ERROR_BAD_EXE_FORMAT
};
#ifdef _WIN32
inline constexpr ErrorNumbers ERRORS{2, 3, 193};
#else
inline constexpr ErrorNumbers ERRORS{2, 2, 13};
#endif

// Whether names that differ only in case name one file (Windows' file systems).
inline constexpr bool CASE_BLIND_NAMES = ON_WINDOWS;

// Whether taking a file's mode bits away stops this process from reading it: not for root, and
// not on Windows, where there are none.
bool modes_stop_this_user();

}  // namespace orlune::test
