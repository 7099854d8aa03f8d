# The Windows build, cross-built with MinGW-w64 (cmake/mingw-w64-x86_64.cmake) and tested under
# Wine. The core's libraries come from the prefix that scripts/windows_libs.sh cross-builds from
# Debian's sources: -DORLUNE_WINDOWS_PREFIX=<its last line of output>.
enable_language(RC)

set(ORLUNE_WINDOWS_PREFIX "" CACHE PATH "The libraries cross-built by scripts/windows_libs.sh")
# The window's libraries (Qt, libwebp) come from a prefix of their own, by scripts/windows_libs.sh ui;
# without it only the core and its tests are built.
set(ORLUNE_WINDOWS_UI_PREFIX "" CACHE PATH "The window's libraries cross-built by scripts/windows_libs.sh ui")

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
# Static: the programs import only system DLLs, so Wine needs nothing beside them.
add_link_options(-static)

# UTF-8 as the active code page (narrow C runtime paths: curl, libzip and libarchive take char*
# paths) and Windows 10 as the supported system; every program of this tree carries it.
set(ORLUNE_PROGRAM_SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows/manifest.rc)
# Wine shows the build machine's / as drive Z:, where the tests find their data and programs.
set(ORLUNE_HOST_PATH_PREFIX "Z:")

# fmt and nlohmann_json are header-only here, from the host's headers: their own folders, never
# /usr/include itself, which would bring glibc's headers.
set(ORLUNE_HOST_HEADERS ${CMAKE_CURRENT_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${ORLUNE_HOST_HEADERS})
foreach(header_dir fmt nlohmann)
  file(CREATE_LINK /usr/include/${header_dir} ${ORLUNE_HOST_HEADERS}/${header_dir} SYMBOLIC)
endforeach()
add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${ORLUNE_HOST_HEADERS})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${ORLUNE_HOST_HEADERS})

find_package(Threads REQUIRED)
# What the OS layer calls: known folders, data protection, the shell, the clipboard, the user's
# proxy settings.
set(ORLUNE_SYSTEM_LIBRARIES shell32 ole32 uuid crypt32 user32 bcrypt dwmapi winhttp)

if(NOT ORLUNE_WINDOWS_PREFIX OR NOT EXISTS ${ORLUNE_WINDOWS_PREFIX}/VERSIONS)
  message(FATAL_ERROR "-DORLUNE_WINDOWS_PREFIX=\"${ORLUNE_WINDOWS_PREFIX}\" is no finished prefix of "
                      "scripts/windows_libs.sh (its last line of output names one)")
endif()
# The prefix's packages (GoogleTest's configuration) are found beside MinGW's own.
list(APPEND CMAKE_FIND_ROOT_PATH ${ORLUNE_WINDOWS_PREFIX})

# One static library of the prefix as an imported target; the rest of the arguments are what it
# links in turn.
function(orlune_prefix_library target file)
  set(location ${ORLUNE_WINDOWS_PREFIX}/lib/${file})
  if(NOT EXISTS ${location})
    message(FATAL_ERROR "${location} is missing: build the prefix again with scripts/windows_libs.sh")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${location}
    INTERFACE_INCLUDE_DIRECTORIES ${ORLUNE_WINDOWS_PREFIX}/include
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

orlune_prefix_library(orlune_windows_zlib libz.a)
orlune_prefix_library(CURL::libcurl libcurl.a orlune_windows_zlib winmm ws2_32 advapi32 crypt32 bcrypt)
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
orlune_prefix_library(libzip::zip libzip.a orlune_windows_zlib bcrypt advapi32)
set_property(TARGET libzip::zip APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC)
orlune_prefix_library(LibArchive::LibArchive libarchive_static.a orlune_windows_zlib bcrypt)
set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC)
# An empty data package in place of ICU's data library (31 MB of the program): the launcher asks ICU
# only for case mapping in the root locale and character properties, which ICU's common library
# carries in itself.
add_library(orlune_windows_icu_data STATIC ${CMAKE_CURRENT_LIST_DIR}/windows/icu_stub_data.cpp)
target_include_directories(orlune_windows_icu_data PRIVATE ${ORLUNE_WINDOWS_PREFIX}/include)
target_compile_definitions(orlune_windows_icu_data PRIVATE U_STATIC_IMPLEMENTATION)
orlune_prefix_library(ICU::uc libsicuuc.a orlune_windows_icu_data advapi32)
orlune_prefix_library(ICU::i18n libsicuin.a ICU::uc)
set_property(TARGET ICU::uc APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS U_STATIC_IMPLEMENTATION)
orlune_prefix_library(PkgConfig::BOTAN libbotan-2.a bcrypt advapi32 Threads::Threads)
set_property(TARGET PkgConfig::BOTAN PROPERTY INTERFACE_INCLUDE_DIRECTORIES
             ${ORLUNE_WINDOWS_PREFIX}/include/botan-2)

if(ORLUNE_BUILD_UI AND ORLUNE_WINDOWS_UI_PREFIX)
  if(NOT EXISTS ${ORLUNE_WINDOWS_UI_PREFIX}/VERSIONS)
    message(FATAL_ERROR "-DORLUNE_WINDOWS_UI_PREFIX=\"${ORLUNE_WINDOWS_UI_PREFIX}\" is no finished prefix of "
                        "scripts/windows_libs.sh ui (its last line of output names one)")
  endif()
  list(APPEND CMAKE_FIND_ROOT_PATH ${ORLUNE_WINDOWS_UI_PREFIX})
  # Qt's build tools (moc, rcc, uic) are the host's Qt of the same version.
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
  add_library(PkgConfig::WEBP STATIC IMPORTED GLOBAL)
  set_target_properties(PkgConfig::WEBP PROPERTIES
    IMPORTED_LOCATION ${ORLUNE_WINDOWS_UI_PREFIX}/lib/libwebp.a
    INTERFACE_INCLUDE_DIRECTORIES ${ORLUNE_WINDOWS_UI_PREFIX}/include)
else()
  set(ORLUNE_BUILD_UI OFF)
endif()

# Qt is static here: a program that opens windows links the Windows platform plugin, and the
# offscreen one that the tests and the screenshot mode can ask for by QT_QPA_PLATFORM.
function(orlune_windows_qt_program target)
  qt_import_plugins(${target} INCLUDE Qt6::QWindowsIntegrationPlugin Qt6::QOffscreenIntegrationPlugin)
endfunction()

set(ORLUNE_CORE_LIBRARIES
  Threads::Threads CURL::libcurl nlohmann_json::nlohmann_json libzip::zip LibArchive::LibArchive
  ICU::uc ICU::i18n fmt::fmt PkgConfig::BOTAN ${ORLUNE_SYSTEM_LIBRARIES})

if(ORLUNE_BUILD_TESTS)
  # The tests' own libraries: GoogleTest, the fake servers' cpp-httplib over OpenSSL.
  find_package(GTest CONFIG REQUIRED)
  orlune_prefix_library(OpenSSL::Crypto libcrypto.a ws2_32 gdi32 crypt32)
  orlune_prefix_library(OpenSSL::SSL libssl.a OpenSSL::Crypto)
  add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
  target_include_directories(PkgConfig::HTTPLIB SYSTEM INTERFACE ${ORLUNE_WINDOWS_PREFIX}/include)
  target_compile_definitions(PkgConfig::HTTPLIB INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT)
  target_link_libraries(PkgConfig::HTTPLIB INTERFACE OpenSSL::SSL orlune_windows_zlib ws2_32 crypt32)
endif()

if(NOT ORLUNE_BUILD_TESTS)
  return()
endif()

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

enable_testing()
if(NOT ORLUNE_RUN_WINDOWS_TESTS)
  add_test(NAME windows_tests_skipped COMMAND sh -c "echo 'SKIPPED: no Wine to run the Windows tests'")
  set_tests_properties(windows_tests_skipped PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
  return()
endif()
# Each run of wine-run makes and warms its prefix when needed; the wineservers end 120 s after their
# last program (scripts/dev ends them at once). No fixture tests: ctest does not order the tests it
# discovers at run time after a fixture's, so a cleanup test could end the server under running ones.
# The programs whose windows must really open run in a prefix of their own with Xvfb as display.
set(ORLUNE_DISPLAY_EMULATOR ${CMAKE_CURRENT_BINARY_DIR}/wine-run --display)
# The test lists come from the programs under Wine when ctest runs, never during the build.
set(ORLUNE_TEST_DISCOVERY DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300)

# The code-page tests once more with the system code page 1252, whatever the machine's locale: Wine
# takes each program's locale from its environment and reads C.UTF-8 as English (United States).
# C.UTF-8 comes with glibc itself, so no locale is made (and a LOCPATH would hide it).
foreach(code_page_run IN ITEMS "game|CodePageStart.*" "platform|NeoForgeInstaller.*"
                               "os|ChildPath*:ChildProgramPath.*:ClassPathFile.*:SystemCodePage.*:ShortPath.*")
  string(REPLACE "|" ";" code_page_run "${code_page_run}")
  list(GET code_page_run 0 code_page_module)
  list(GET code_page_run 1 code_page_filter)
  add_test(NAME code_page_1252_${code_page_module} COMMAND test_${code_page_module} --gtest_filter=${code_page_filter})
  set_tests_properties(code_page_1252_${code_page_module} PROPERTIES
    ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8;ORLUNE_TEST_CODE_PAGE=1252;QT_QPA_PLATFORM=offscreen"
    ENVIRONMENT_MODIFICATION "LOCPATH=unset:" TIMEOUT 300)
endforeach()
