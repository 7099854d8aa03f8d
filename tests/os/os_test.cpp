/*
 * Tests the os helpers: full_path's folding of dots, the per-user data folders (the system's known
 * folders on Windows, XDG variables then HOME elsewhere), the temp folder and a private subfolder
 * in it, the program's own path, error texts ending in "(os error N)", and UTF-8 path conversion.
 * On Windows it also checks what the manifest changes: UTF-8 as the narrow code page and a version
 * of 10 or more.
 */
#include "os/os.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "os/file_system.hpp"
#include "support/guards.hpp"
#include "test_platform.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace orlune::os {
namespace {

namespace fs = std::filesystem;

TEST(FullPath, ResolvesAgainstTheCurrentFolderAndFoldsDots) {
  const fs::path cwd = fs::current_path();
  struct Case {
    fs::path given;
    fs::path expected;
  };
#ifdef _WIN32
  // The current drive's root, e.g. "C:\", so "\x\y", rooted but without a drive, becomes "C:\x\y".
  const fs::path drive = cwd.root_path();
  const Case cases[] = {
      {L"a\\.\\b\\..\\c", cwd / L"a\\c"},
      {L"a/b", cwd / L"a\\b"},
      {L"C:\\x\\y\\..\\z", L"C:\\x\\z"},
      {L"C:\\x\\y\\.", L"C:\\x\\y"},
      {L"\\x\\y", drive / L"x\\y"},
      {L"C:\\x\\y\\", L"C:\\x\\y\\"},
      {L".", cwd},
      {L"a\\..", cwd},
  };
#else
  // A final "." or ".." folds to the folder itself; a trailing separator of the input stays.
  const Case cases[] = {
      {"a/./b/../c", cwd / "a/c"}, {"/x/y/../z", "/x/z"}, {".", cwd},   {"a/..", cwd},
      {"/x/y/.", "/x/y"},          {"/x/y/..", "/x"},     {"/..", "/"}, {"/x/y/", "/x/y/"},
  };
#endif
  // For example, with the current folder /home, "a/./b/../c" drops "." and "b/.." to give
  // /home/a/c.
  for (const Case& c : cases) EXPECT_EQ(full_path(c.given), c.expected) << c.given.string();
  // An empty path has no full path.
  EXPECT_EQ(full_path(""), std::nullopt);
  EXPECT_FALSE(fs::exists(cwd / "a"));  // the file system is not consulted
}

#ifdef _WIN32
TEST(KnownFolders, AreTheUsersAbsoluteAppDataFolders) {
  auto roaming = roaming_app_data_dir();
  auto local = local_app_data_dir();
  ASSERT_TRUE(roaming);
  ASSERT_TRUE(local);
  EXPECT_TRUE(roaming->is_absolute()) << roaming->string();
  EXPECT_TRUE(local->is_absolute()) << local->string();
  EXPECT_NE(*roaming, *local);
  EXPECT_TRUE(fs::is_directory(*roaming));
  EXPECT_TRUE(fs::is_directory(*local));
}
#else
TEST(KnownFolders, FollowXdgThenHome) {
  using test::EnvGuard;
  {
    // Absolute XDG values are taken as they are.
    EnvGuard data("XDG_DATA_HOME", "/data/home");
    EnvGuard cache("XDG_CACHE_HOME", "/cache/home");
    EXPECT_EQ(roaming_app_data_dir(), fs::path("/data/home"));
    EXPECT_EQ(local_app_data_dir(), fs::path("/cache/home"));
  }
  EnvGuard data("XDG_DATA_HOME", std::nullopt);
  // A relative XDG_CACHE_HOME gives way to HOME/.cache, as an unset XDG_DATA_HOME gives way to
  // HOME/.local/share.
  EnvGuard cache("XDG_CACHE_HOME", "relative/is/ignored");
  EnvGuard home("HOME", "/home/player");
  EXPECT_EQ(roaming_app_data_dir(), fs::path("/home/player/.local/share"));
  EXPECT_EQ(local_app_data_dir(), fs::path("/home/player/.cache"));
  // With neither XDG_DATA_HOME nor HOME there is no roaming folder.
  EnvGuard no_home("HOME", std::nullopt);
  EXPECT_EQ(roaming_app_data_dir(), std::nullopt);
}
#endif

TEST(TempFolder, IsAbsoluteWithoutATrailingSeparatorAndExists) {
  fs::path dir = temp_dir();
  EXPECT_TRUE(dir.is_absolute()) << dir.string();
  // A path ending in a separator has no file name, so this checks there is none.
  EXPECT_TRUE(dir.has_filename()) << dir.string();
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST(PrivateTempSubdir, CreatesTheFolderAndRefusesAFile) {
  auto dir = private_temp_subdir("ours");
  ASSERT_TRUE(dir.has_value());
  EXPECT_TRUE(fs::is_directory(*dir));
  // An existing folder under the name is returned again, not refused.
  EXPECT_EQ(private_temp_subdir("ours"), dir);  // again: the same folder is fine
#ifndef _WIN32
  // The folder is the owner's alone (0700); a folder open to everyone under the same name is
  // refused below.
  EXPECT_EQ(fs::status(*dir).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::create_directory(temp_dir() / "open");
  fs::permissions(temp_dir() / "open", fs::perms::all);
  EXPECT_EQ(private_temp_subdir("open"), std::nullopt);
#endif

  test::write_file(temp_dir() / "file", "x");
  // A plain file under the name is refused as well.
  EXPECT_EQ(private_temp_subdir("file"), std::nullopt);
}

TEST(PrivateTempSubdir, RefusesALinkToAFolder) {
  fs::create_directory(temp_dir() / "target");
  // make_symlink answers with an error only on failure; where links cannot be made the test is
  // skipped.
  if (auto made = make_symlink("target", temp_dir() / "linked")) GTEST_SKIP() << test::no_link_reason(made);
  EXPECT_EQ(private_temp_subdir("linked"), std::nullopt);
}

TEST(ExecutablePath, NamesThisTestProgram) {
  auto program = executable_path();
  ASSERT_TRUE(program);
  EXPECT_TRUE(program->is_absolute());
#ifdef _WIN32
  EXPECT_EQ(program->filename(), "test_os.exe");
#else
  EXPECT_EQ(program->filename(), "test_os");
#endif
  EXPECT_TRUE(fs::is_regular_file(*program));
}

TEST(ErrorText, IsTheSystemsTextWithTheNumber) {
#ifdef _WIN32
  const int codes[] = {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DIRECTORY,
                       ERROR_BAD_EXE_FORMAT};
#else
  const int codes[] = {ENOENT, EACCES, ENOTDIR, EEXIST};
  EXPECT_EQ(error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(error_text(std::error_code(13, std::system_category())), "Permission denied (os error 13)");
#endif
  // Each code's text ends in " (os error N)", holds no line break, and is the same whether the
  // code comes as an int or as a system_category error_code.
  for (int code : codes) {
    std::string text = error_text(code);
    std::string tail = " (os error " + std::to_string(code) + ")";
    ASSERT_GT(text.size(), tail.size()) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_EQ(error_text(std::error_code(code, std::system_category())), text);
  }
  // The C runtime's numbers are the same on both.
  EXPECT_EQ(error_text(std::make_error_code(std::errc::no_such_file_or_directory)),
            "No such file or directory (os error 2)");
#ifdef _WIN32
  ::SetLastError(ERROR_DIRECTORY);
  // last_error_text reads the calling thread's last error here and errno elsewhere, as set just
  // above.
  EXPECT_EQ(last_error_text(), error_text(ERROR_DIRECTORY));
#else
  errno = ENOTDIR;
  EXPECT_EQ(last_error_text(), error_text(ENOTDIR));
#endif
}

TEST(Utf8Paths, HangulNamesMakeAndFindTheSameFile) {
  test::TempDir dir;
  const std::string name = "한글 폴더";
  fs::path folder = dir.path() / path_from_utf8(name);
#ifdef _WIN32
  // The name reaches Windows as UTF-16, one unit per Hangul syllable.
  EXPECT_EQ(folder.filename().wstring(), L"\uD55C\uAE00 \uD3F4\uB354");
#endif
  fs::create_directories(folder);
  test::write_file(folder / path_from_utf8("파일.txt"), "x");
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    found.push_back(path_to_utf8(entry.path().filename()));
  // Listing the folder and converting back gives the very UTF-8 name used to make it.
  EXPECT_EQ(found, std::vector<std::string>{name});
  EXPECT_EQ(test::read_file(folder / path_from_utf8("파일.txt")), "x");
  EXPECT_EQ(path_to_utf8(path_from_utf8("")), "");
  // A separator inside the UTF-8 text splits the path just as appending does.
  EXPECT_EQ(path_from_utf8("한글/a b"), path_from_utf8("한글") / "a b");
#ifdef _WIN32
  // An invalid sequence cannot name a file: it becomes U+FFFD instead of failing.
  EXPECT_EQ(path_from_utf8("a\xff"
                           "b")
                .wstring(),
            L"a\uFFFDb");
#else
  // Paths are bytes here: any sequence is the path as it is.
  EXPECT_EQ(path_from_utf8("한글/a b"), fs::path("한글/a b"));
  EXPECT_EQ(path_to_utf8(fs::path("/x/한글")), "/x/한글");
  EXPECT_EQ(path_to_utf8(path_from_utf8("a\xff"
                                        "b")),
            "a\xff"
            "b");
#endif
}

#ifdef _WIN32
// The manifest in every Windows program: UTF-8 as the narrow code page, and Windows 10 as a
// supported system (without it the system says 6.2 whatever it is).
TEST(Manifest, GivesUtf8NarrowPathsAndTheRealWindowsVersion) {
  // 65001 is the UTF-8 code page, so the narrow fopen below takes the UTF-8 name as it is.
  EXPECT_EQ(::GetACP(), 65001u);
  test::TempDir dir;
  const std::string name = path_to_utf8(dir.path() / path_from_utf8("좁은 경로.txt"));
  std::FILE* file = std::fopen(name.c_str(), "wb");
  ASSERT_NE(file, nullptr) << name;
  std::fclose(file);
  EXPECT_TRUE(fs::exists(dir.path() / path_from_utf8("좁은 경로.txt")));

  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  ASSERT_TRUE(::GetVersionExW(&version));
#pragma GCC diagnostic pop
  EXPECT_GE(version.dwMajorVersion, 10u);
}
#endif

}  // namespace
}  // namespace orlune::os
