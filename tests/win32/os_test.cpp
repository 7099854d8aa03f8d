/*
 * Tests the Windows os helpers: the known app-data folders, the temp folder, private temp
 * subfolders, lexical full paths, error text, UTF-8 path conversion, the program's own path and
 * what the program manifest changes. Paths are built from UTF-8 with path_from_utf8 and read back
 * with path_to_utf8, so the Hangul names exercise the conversion both ways. FullPath moves the
 * current folder into its TempDir and back out to the temp folder before that TempDir is removed.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "os/os.hpp"
#include "support.hpp"

namespace orlune::os {
namespace {

namespace fs = std::filesystem;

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

TEST(TempFolder, IsAbsoluteWithoutATrailingSeparatorAndExists) {
  fs::path dir = temp_dir();
  EXPECT_TRUE(dir.is_absolute()) << dir.string();
  // has_filename is false for a path ending in a separator, so this is the trailing-separator
  // check.
  EXPECT_TRUE(dir.has_filename()) << dir.string();
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST(PrivateTempSubdir, CreatesTheFolderAndRefusesAFileOrALink) {
  // The process id keeps the name apart from other runs that share the temp folder.
  const std::string name = "orlune-private-" + std::to_string(::GetCurrentProcessId());
  auto dir = private_temp_subdir(name);
  ASSERT_TRUE(dir);
  EXPECT_TRUE(fs::is_directory(*dir));
  EXPECT_EQ(private_temp_subdir(name), dir);  // again: the same folder is fine
  fs::remove(*dir);

  // base only serves as the target of the folder link made below.
  test::TempDir base;
  test::write_file(temp_dir() / (name + "-file"), "x");
  // A plain file already at the name makes the call give nullopt instead of a folder.
  EXPECT_EQ(private_temp_subdir(name + "-file"), std::nullopt);
  fs::remove(temp_dir() / (name + "-file"));

  fs::path link = temp_dir() / (name + "-link");
  std::error_code error;
  fs::create_directory_symlink(base.path(), link, error);
  // Making a folder link can need a privilege on Windows, so a failure skips the rest.
  if (error) GTEST_SKIP() << "cannot make a folder link here: " << error.message();
  EXPECT_EQ(private_temp_subdir(name + "-link"), std::nullopt);
  ::RemoveDirectoryW(link.c_str());
}

TEST(FullPath, ResolvesAgainstTheCurrentFolderAndFoldsDots) {
  test::TempDir dir;
  fs::current_path(dir.path());
  fs::path cwd = fs::current_path();
  fs::path drive = cwd.root_path();
  struct Case {
    fs::path given;
    fs::path expected;
  };
  // For example "a\.\b\..\c" drops "." and the "b\.." pair to give cwd\a\c; forward slashes become
  // backslashes; "\x\y" has a root but no drive, so it takes the current folder's drive; a
  // trailing backslash stays.
  const Case cases[] = {
      {L"a\\.\\b\\..\\c", cwd / L"a\\c"}, {L"a/b", cwd / L"a\\b"},      {L"C:\\x\\y\\..\\z", L"C:\\x\\z"},
      {L"C:\\x\\y\\.", L"C:\\x\\y"},      {L"\\x\\y", drive / L"x\\y"}, {L"C:\\x\\y\\", L"C:\\x\\y\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(full_path(c.given), c.expected) << c.given.string();
  EXPECT_EQ(full_path(""), std::nullopt);
  EXPECT_FALSE(fs::exists(cwd / "a"));  // the file system is not consulted
  fs::current_path(temp_dir());
}

TEST(ErrorText, IsTheSystemsTextWithTheNumber) {
  for (int code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DIRECTORY,
                   ERROR_BAD_EXE_FORMAT}) {
    std::string text = error_text(code);
    // Each code's text must end with the number in parentheses and carry no line break, although
    // the system's own messages end with one.
    std::string tail = " (os error " + std::to_string(code) + ")";
    ASSERT_GT(text.size(), tail.size()) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  }
  EXPECT_EQ(error_text(std::error_code(ERROR_ACCESS_DENIED, std::system_category())),
            error_text(ERROR_ACCESS_DENIED));
  // A generic errc code keeps its own message and its value, 2, in the same tail.
  EXPECT_EQ(error_text(std::make_error_code(std::errc::no_such_file_or_directory)),
            "No such file or directory (os error 2)");
  ::SetLastError(ERROR_DIRECTORY);
  EXPECT_EQ(last_error_text(), error_text(ERROR_DIRECTORY));
}

TEST(Utf8Paths, HangulNamesMakeAndFindTheSameFile) {
  test::TempDir dir;
  const std::string name = "한글 폴더";
  fs::path folder = dir.path() / path_from_utf8(name);
  // The expected wide name is the same two words as UTF-16 code units, so the conversion is UTF-8
  // to UTF-16.
  EXPECT_EQ(folder.filename().wstring(), L"\uD55C\uAE00 \uD3F4\uB354");
  fs::create_directories(folder);
  test::write_file(folder / path_from_utf8("파일.txt"), "x");
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    found.push_back(path_to_utf8(entry.path().filename()));
  // Listing the folder and converting back gives exactly the UTF-8 bytes first given, and only the
  // one folder.
  EXPECT_EQ(found, std::vector<std::string>{name});
  EXPECT_EQ(test::read_file(folder / path_from_utf8("파일.txt")), "x");
  EXPECT_EQ(path_to_utf8(path_from_utf8("")), "");
  // An invalid sequence cannot name a file: it becomes U+FFFD instead of failing.
  EXPECT_EQ(path_from_utf8("a\xff"
                           "b")
                .wstring(),
            L"a\uFFFDb");
}

TEST(ExecutablePath, IsThisProgram) {
  auto self = executable_path();
  ASSERT_TRUE(self);
  EXPECT_TRUE(self->is_absolute());
  EXPECT_EQ(self->filename(), fs::path(L"test_win32.exe"));
  EXPECT_TRUE(fs::is_regular_file(*self));
}

// The manifest in every Windows program: UTF-8 as the narrow code page, and Windows 10 as a
// supported system (without it the system says 6.2 whatever it is).
TEST(Manifest, GivesUtf8NarrowPathsAndTheRealWindowsVersion) {
  EXPECT_EQ(::GetACP(), 65001u);
  test::TempDir dir;
  // fopen takes a narrow name, so with the UTF-8 code page this Hangul path must reach the same
  // file as the wide one checked below.
  const std::string name = path_to_utf8(dir.path() / path_from_utf8("좁은 경로.txt"));
  std::FILE* file = std::fopen(name.c_str(), "wb");
  ASSERT_NE(file, nullptr) << name;
  std::fclose(file);
  EXPECT_TRUE(fs::exists(dir / "좁은 경로.txt"));

  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // GetVersionExW is deprecated, so the warning is silenced for this one call only.
  ASSERT_TRUE(::GetVersionExW(&version));
#pragma GCC diagnostic pop
  EXPECT_GE(version.dwMajorVersion, 10u);
}

}  // namespace
}  // namespace orlune::os
