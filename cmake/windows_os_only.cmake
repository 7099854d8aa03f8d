# The Windows tree before the prefix of cross-built libraries exists: the core is only the OS layer
# and the one helper that needs no library beyond the system's, and only the OS tests are built.
list(FILTER ORLUNE_CORE_SOURCES INCLUDE REGEX "/src/os/[a-z0-9_]+\\.cpp$|/src/common/safe_path\\.cpp$")
set(ORLUNE_CORE_LIBRARIES Threads::Threads fmt::fmt ${ORLUNE_SYSTEM_LIBRARIES})
set(ORLUNE_WINDOWS_ALL_TESTS OFF)
message(STATUS "No ORLUNE_WINDOWS_PREFIX: only the OS layer and its tests are built for Windows")

if(ORLUNE_BUILD_TESTS)
  # GoogleTest from Debian's sources, built for Windows.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
