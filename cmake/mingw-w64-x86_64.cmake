# Cross-build for Windows x64 with Debian's MinGW-w64 (posix threads, for std::thread and
# std::stop_token). Tests run under Wine: the emulator is made by cmake/windows.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORLUNE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORLUNE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORLUNE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ORLUNE_MINGW_PREFIX}-windres)

# Only MinGW's own headers and libraries: the host's /usr/include would bring glibc's headers.
set(CMAKE_FIND_ROOT_PATH /usr/${ORLUNE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
