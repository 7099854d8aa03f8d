# The Windows build: the OS layer and its tests, cross-built with MinGW-w64 and run under Wine.
# Debian has no MinGW build of curl, Qt, Botan, libzip, libarchive or ICU, so the rest of the core
# stays a Linux build here.
enable_language(RC)

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
# Static: the programs import only system DLLs, so Wine needs nothing beside them.
add_link_options(-static)

# fmt is header-only here, from the host's headers; their folder alone, never /usr/include itself.
set(ORLUNE_HOST_HEADERS ${CMAKE_CURRENT_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${ORLUNE_HOST_HEADERS})
file(CREATE_LINK /usr/include/fmt ${ORLUNE_HOST_HEADERS}/fmt SYMBOLIC)

file(GLOB os_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/os/*.cpp)
list(FILTER os_sources EXCLUDE REGEX "_posix\\.cpp$")
# The core's files that need none of the libraries missing here.
set(core_sources ${CMAKE_CURRENT_SOURCE_DIR}/src/common/safe_path.cpp)
add_library(orlune_os STATIC ${os_sources} ${core_sources})
target_include_directories(orlune_os PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_include_directories(orlune_os SYSTEM PUBLIC ${ORLUNE_HOST_HEADERS})
target_compile_definitions(orlune_os PUBLIC FMT_HEADER_ONLY)
target_link_libraries(orlune_os PUBLIC shell32 ole32 uuid crypt32 user32)

# UTF-8 as the active code page (narrow C runtime paths) and Windows 10 as the supported system.
set(ORLUNE_MANIFEST_RC ${CMAKE_CURRENT_LIST_DIR}/windows/manifest.rc)

if(NOT ORLUNE_BUILD_TESTS)
  return()
endif()
enable_testing()

# GoogleTest from Debian's sources, built for Windows.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# One prefix per build tree, made on first use; tests share one warm wineserver that a setup
# fixture starts and a cleanup fixture ends.
option(ORLUNE_NO_WINE "Build the Windows tests but do not run them" OFF)
find_program(ORLUNE_WINE wine)
find_program(ORLUNE_WINESERVER wineserver)
set(ORLUNE_WINE_PREFIX ${CMAKE_CURRENT_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/wine-run.in ${CMAKE_CURRENT_BINARY_DIR}/wine-run
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
set(ORLUNE_RUN_WINDOWS_TESTS OFF)
if(ORLUNE_WINE AND ORLUNE_WINESERVER AND NOT ORLUNE_NO_WINE)
  set(ORLUNE_RUN_WINDOWS_TESTS ON)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_BINARY_DIR}/wine-run)
endif()

# The OS tests (tests/os, shared with the Linux build) and the child program they start. Until the
# test support builds here, a stand-in of the part they use comes from tests/os/windows_support.
set(ORLUNE_OS_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/os)
add_executable(os_test_child ${ORLUNE_OS_TESTS}/child/child.cpp ${ORLUNE_MANIFEST_RC})
target_link_libraries(os_test_child PRIVATE orlune_os)
file(GLOB os_test_sources CONFIGURE_DEPENDS ${ORLUNE_OS_TESTS}/*.cpp ${ORLUNE_OS_TESTS}/windows_support/*.cpp)
add_executable(test_os ${os_test_sources} ${ORLUNE_MANIFEST_RC})
target_include_directories(test_os PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(test_os PRIVATE orlune_os GTest::gtest)
add_dependencies(test_os os_test_child)

if(NOT ORLUNE_RUN_WINDOWS_TESTS)
  add_test(NAME windows_tests_skipped COMMAND sh -c "echo 'SKIPPED: no Wine to run the Windows tests'")
  set_tests_properties(windows_tests_skipped PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
  return()
endif()

include(GoogleTest)
add_test(NAME wine_start COMMAND ${CMAKE_CURRENT_BINARY_DIR}/wine-run --start)
add_test(NAME wine_stop COMMAND ${CMAKE_CURRENT_BINARY_DIR}/wine-run --stop)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 120)
gtest_discover_tests(test_os
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 300
  NO_PRETTY_VALUES
  PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
