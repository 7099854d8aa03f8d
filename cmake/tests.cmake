# The tests' libraries: the host's packages here, on Windows the prefix's (cmake/windows.cmake).
if(NOT WIN32)
  find_package(GTest REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)
endif()
include(GoogleTest)

# One test program per folder under tests/, named after it; the window's own only with the window.
set(test_modules)
file(GLOB test_dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/tests/*)
foreach(test_dir IN LISTS test_dirs)
  get_filename_component(test_module ${test_dir} NAME)
  if(NOT IS_DIRECTORY ${test_dir} OR test_module MATCHES "^(support|data)$")
    continue()
  endif()
  if((test_module STREQUAL "ui" OR test_module STREQUAL "app") AND NOT TARGET orlune_ui)
    continue()
  endif()
  list(APPEND test_modules ${test_module})
endforeach()

# How ctest finds and runs the tests of a program; Windows programs run under Wine
# (cmake/windows.cmake sets these).
if(NOT DEFINED ORLUNE_TEST_DISCOVERY)
  set(ORLUNE_TEST_DISCOVERY DISCOVERY_TIMEOUT 60)
endif()

file(GLOB support_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
add_library(orlune_test_support STATIC ${support_sources})
target_include_directories(orlune_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(orlune_test_support PUBLIC orlune_core GTest::gtest GTest::gmock PkgConfig::HTTPLIB)
# The fake servers count resumed TLS sessions in OpenSSL's own figures.
target_link_libraries(orlune_test_support PRIVATE OpenSSL::SSL)

# The fake `java` that tests copy in where a program is to be started.
add_executable(orlune_fake_java ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/fake_java_program/fake_java_main.cpp
               ${ORLUNE_PROGRAM_SOURCES})
add_dependencies(orlune_test_support orlune_fake_java)
set(test_paths_lines
  "#define ORLUNE_FAKE_JAVA_PROGRAM \"${ORLUNE_HOST_PATH_PREFIX}$<TARGET_FILE:orlune_fake_java>\""
  "#define ORLUNE_TEST_DATA_DIR \"${ORLUNE_HOST_PATH_PREFIX}${CMAKE_CURRENT_SOURCE_DIR}/tests/data\"")
# On Windows the same without the launcher's manifest, as java.exe is: its narrow command line and
# its own name come in the system's code page.
if(WIN32)
  add_executable(orlune_fake_java_system_code_page
                 ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/fake_java_program/fake_java_main.cpp)
  add_dependencies(orlune_test_support orlune_fake_java_system_code_page)
  list(APPEND test_paths_lines
    "#define ORLUNE_FAKE_JAVA_SYSTEM_CODE_PAGE_PROGRAM \"${ORLUNE_HOST_PATH_PREFIX}$<TARGET_FILE:orlune_fake_java_system_code_page>\"")
endif()
# The checkout's and the build's own paths stand in one generated header, included only where they
# are used, not on every test's command line: the compiler cache then serves a clone in another
# folder every other object.
list(JOIN test_paths_lines "\n" test_paths_text)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/test_paths.hpp
     CONTENT "// Made by CMake: paths of this checkout and build.\n#pragma once\n${test_paths_text}\n")

foreach(test_module IN LISTS test_modules)
  set(test_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/${test_module})
  file(GLOB test_sources CONFIGURE_DEPENDS ${test_dir}/*.cpp)
  # The whole program's runs need the window.
  if(NOT TARGET orlune_ui)
    list(FILTER test_sources EXCLUDE REGEX "/program_[a-z_]+\\.cpp$")
  endif()
  if(NOT test_sources)
    continue()
  endif()
  add_executable(test_${test_module} ${test_sources} ${ORLUNE_PROGRAM_SOURCES})
  target_link_libraries(test_${test_module} PRIVATE orlune_test_support)
  if(test_module STREQUAL "ui" OR test_module STREQUAL "app" OR (test_module STREQUAL "end_to_end" AND TARGET orlune_ui))
    target_link_libraries(test_${test_module} PRIVATE orlune_ui)
    if(WIN32)
      orlune_windows_qt_program(test_${test_module})
    endif()
  endif()
  # The whole launcher's runs keep the timing of a real start (a delayed update check, the screenshot
  # mode's waits): they run alone, not beside the rest of the suite.
  set(serial FALSE)
  if(test_module STREQUAL "end_to_end")
    set(serial TRUE)
  endif()
  # Under Wine the whole program and the OS layer's window tests open real windows, on a display of
  # their own.
  if(WIN32 AND ORLUNE_RUN_WINDOWS_TESTS AND test_module MATCHES "^(end_to_end|os)$")
    set_target_properties(test_${test_module} PROPERTIES CROSSCOMPILING_EMULATOR "${ORLUNE_DISPLAY_EMULATOR}")
  endif()
  if(WIN32 AND NOT ORLUNE_RUN_WINDOWS_TESTS)
    continue()  # built only; one test says why they do not run
  endif()
  gtest_discover_tests(test_${test_module}
    ${ORLUNE_TEST_DISCOVERY}
    NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORLUNE_TEST_KEEP_SHOTS=${ORLUNE_HOST_PATH_PREFIX}${CMAKE_BINARY_DIR}/qa-shots"
               TIMEOUT 300 RUN_SERIAL ${serial})
endforeach()

# The child program that the OS tests start, built beside them.
if(TARGET test_os)
  add_executable(os_test_child ${CMAKE_CURRENT_SOURCE_DIR}/tests/os/child/child.cpp ${ORLUNE_PROGRAM_SOURCES})
  target_link_libraries(os_test_child PRIVATE orlune_core)
  add_dependencies(test_os os_test_child)
  # The same child with a manifest that asks for administrator rights, as an installer's does.
  if(WIN32)
    add_executable(os_test_admin_child ${CMAKE_CURRENT_SOURCE_DIR}/tests/os/child/child.cpp
                   ${CMAKE_CURRENT_SOURCE_DIR}/tests/os/child/admin_child.rc)
    target_link_libraries(os_test_admin_child PRIVATE orlune_core)
    add_dependencies(test_os os_test_admin_child)
  endif()
endif()

# The window draws its icons itself; on Linux one test compares them with Qt Svg's drawing of the
# same SVG documents, where Qt Svg is installed (the program does not link it).
if(TARGET test_ui AND NOT WIN32)
  find_package(Qt6 QUIET COMPONENTS Svg)
  if(TARGET Qt6::Svg)
    target_link_libraries(test_ui PRIVATE Qt6::Svg)
    target_compile_definitions(test_ui PRIVATE ORLUNE_TEST_QT_SVG=1)
  endif()
endif()

# The sign-in tests check signatures with an implementation other than the signer's.
if(TARGET test_auth)
  target_link_libraries(test_auth PRIVATE OpenSSL::Crypto)
endif()

# Benchmarks that need the fake servers of the test support (they bring their own main). They
# measure the Linux build; only the window's below are built for Windows too, to be run under Wine.
if(NOT WIN32)
  file(GLOB bench_fake_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/with_fakes/*.cpp)
  foreach(bench_source IN LISTS bench_fake_sources)
    get_filename_component(bench_name ${bench_source} NAME_WE)
    add_executable(bench_${bench_name} ${bench_source})
    target_link_libraries(bench_${bench_name} PRIVATE orlune_test_support)
  endforeach()
endif()

# The same for the window: the whole program against fakes.
if(TARGET orlune_ui)
  set(bench_window_targets)
  file(GLOB bench_ui_fake_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/ui_with_fakes/*.cpp)
  foreach(bench_source IN LISTS bench_ui_fake_sources)
    get_filename_component(bench_name ${bench_source} NAME_WE)
    add_executable(bench_${bench_name} ${bench_source} ${ORLUNE_PROGRAM_SOURCES})
    target_link_libraries(bench_${bench_name} PRIVATE orlune_test_support orlune_ui)
    if(WIN32)
      target_link_libraries(bench_${bench_name} PRIVATE psapi)  # the working set
    endif()
    list(APPEND bench_window_targets bench_${bench_name})
  endforeach()
  # The floor that the start is measured against: a plain Qt window, nothing of the launcher.
  add_executable(bench_plain_window ${CMAKE_CURRENT_SOURCE_DIR}/bench/plain_window/plain_window.cpp
                 ${ORLUNE_PROGRAM_SOURCES})
  target_link_libraries(bench_plain_window PRIVATE Qt6::Widgets)
  list(APPEND bench_window_targets bench_plain_window)
  if(WIN32)
    foreach(bench_target IN LISTS bench_window_targets)
      orlune_windows_qt_program(${bench_target})
    endforeach()
  endif()
  add_dependencies(bench_program_start bench_plain_window)
  # The path as the benchmark sees it: under Wine the build machine's / is drive Z:.
  target_compile_definitions(bench_program_start PRIVATE
    ORLUNE_PLAIN_WINDOW_PROGRAM="${ORLUNE_HOST_PATH_PREFIX}$<TARGET_FILE:bench_plain_window>")
endif()
