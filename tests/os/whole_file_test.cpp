/*
 * Tests the whole-file read and replace calls in a files folder under the test sandbox. They cover
 * exact bytes, system errors, file modes, symbolic links and targets that refuse change. The
 * replace calls report success as an empty error code, so EXPECT_FALSE means the call worked,
 * while write_file_atomic reports success as true. After each replace, entries counts the folder
 * to show that no temporary file was left beside the target. These counts hold only if the folder
 * holds just what that test made.
 */
#include "os/whole_file.hpp"

#include <gtest/gtest.h>

#include "os/file_system.hpp"
#include "os/os.hpp"
#include "support/guards.hpp"
#include "test_platform.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include "support/frozen_folder.hpp"
#endif

namespace orlune::os {
namespace {

namespace fs = std::filesystem;

fs::path folder() {
  // create_directories does nothing when the folder already exists, so every test may call this.
  fs::path dir = test::sandbox_root() / "files";
  fs::create_directories(dir);
  return dir;
}

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(WholeFile, ReadGivesBytesOrTheSystemError) {
  const fs::path dir = folder();
  // The length 6 is given because the literal holds a NUL that would end it after one byte; the
  // NUL, 0xFF and CR LF bytes must come back unchanged.
  test::write_file(dir / "a", std::string("x\0\xFFy\r\n", 6));
  EXPECT_EQ(read_whole_file(dir / "a"), std::string("x\0\xFFy\r\n", 6));
  EXPECT_EQ(read_whole_file(dir / "missing").error(), std::errc::no_such_file_or_directory);
  // A missing parent folder gives the same error as a missing file.
  EXPECT_EQ(read_whole_file(dir / "no" / "file").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(read_whole_file(dir).error(), std::errc::is_a_directory);
  auto missing = read_whole_file(dir / "missing");
  // The message ends with the raw system number in parentheses.
  EXPECT_TRUE(error_text(missing.error()).ends_with("(os error 2)")) << error_text(missing.error());
}

TEST(WholeFile, ReplaceWritesTheBytesAndLeavesNoTemporaryFile) {
  const fs::path dir = folder();
  // A non-ASCII name checks that UTF-8 paths reach the system intact.
  const fs::path file = dir / path_from_utf8("새 파일.json");
  EXPECT_FALSE(replace_whole_file(file, "fresh"));
  EXPECT_EQ(test::read_file(file), "fresh");
  EXPECT_FALSE(replace_whole_file(file, "new\r\n"));
  EXPECT_EQ(test::read_file(file), "new\r\n");
  // Empty content still makes the file.
  EXPECT_FALSE(write_beside_and_rename(dir / "other", "", 0600, true));
  EXPECT_EQ(test::read_file(dir / "other"), "");
  EXPECT_TRUE(write_file_atomic(dir / "third", "x"));
  EXPECT_EQ(test::read_file(dir / "third"), "x");
  // Three entries: the named file, other and third, with no temporary left.
  EXPECT_EQ(entries(dir), 3u);
}

#ifndef _WIN32
TEST(WholeFile, ReplaceKeepsTheModeAndWritesThroughALink) {
  const fs::path dir = folder();
  test::write_file(dir / "kept", "old");
  fs::permissions(dir / "kept", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(replace_whole_file(dir / "kept", "new"));
  EXPECT_EQ(test::read_file(dir / "kept"), "new");
  // The old 0640 mode survives the replace instead of the mode a new file would get.
  EXPECT_EQ(fs::status(dir / "kept").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  fs::create_directories(dir / "real");
  test::write_file(dir / "real" / "target", "old");
  ASSERT_FALSE(make_symlink("real/target", dir / "link"));
  EXPECT_FALSE(replace_whole_file(dir / "link", "through"));
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  // Writing through the link changes its target, and the link itself stays a link.
  EXPECT_EQ(test::read_file(dir / "real" / "target"), "through");

  EXPECT_EQ(entries(dir), 3u);  // kept, real, link
  // No temporary was left beside the target either.
  EXPECT_EQ(entries(dir / "real"), 1u);
}
#else
TEST(WholeFile, ReplaceReplacesALinkLikeAnyFile) {
  const fs::path dir = folder();
  fs::create_directories(dir / "real");
  test::write_file(dir / "real" / "target", "old");
  // When no link can be made here, the test is skipped with the reason.
  if (auto made = make_symlink("real/target", dir / "link")) GTEST_SKIP() << test::no_link_reason(made);
  EXPECT_FALSE(replace_whole_file(dir / "link", "new"));
  // Here the link itself becomes a regular file, and the target keeps its old content.
  EXPECT_EQ(kind_without_following(dir / "link"), FileKind::Regular);
  EXPECT_EQ(test::read_file(dir / "link"), "new");
  EXPECT_EQ(test::read_file(dir / "real" / "target"), "old");
}
#endif

TEST(WholeFile, FailedReplaceLeavesTheOldContent) {
  const fs::path dir = folder();
  EXPECT_EQ(replace_whole_file(dir / "no" / "file", "x"), std::errc::no_such_file_or_directory);
  fs::create_directories(dir / "folder");
  EXPECT_EQ(replace_whole_file(dir / "folder", "x"), std::errc::is_a_directory);
  test::write_file(dir / "a", "old");
#ifdef _WIN32
  // A file that another program holds open without sharing cannot be replaced.
  HANDLE held = ::CreateFileW((dir / "a").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // Share mode 0 keeps every other open out until the handle closes.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::error_code error = replace_whole_file(dir / "a", "new");
  ::CloseHandle(held);
  // The handle was closed before these checks so the read below can open the file.
  EXPECT_TRUE(error);
  EXPECT_EQ(error.category(), std::system_category());  // the system's own number, for its text
#else
  test::FrozenFolder frozen(dir);
  // When the folder cannot be frozen, the test is skipped with the reason.
  if (!frozen.frozen()) GTEST_SKIP() << frozen.why_not();
  EXPECT_TRUE(replace_whole_file(dir / "a", "new"));
#endif
  // Whatever the failure, the old content stays in place.
  EXPECT_EQ(test::read_file(dir / "a"), "old");
  EXPECT_EQ(entries(dir), 2u);  // folder, a
}

#ifdef _WIN32
TEST(WholeFile, AReadOnlyTargetIsNotReplaced) {
  if (test::under_wine()) GTEST_SKIP() << "Wine: a read-only target is replaced; Windows refuses";
  const fs::path dir = folder();
  test::write_file(dir / "locked", "old");
  ::SetFileAttributesW((dir / "locked").c_str(), FILE_ATTRIBUTE_READONLY);
  std::error_code error = replace_whole_file(dir / "locked", "new");
  ::SetFileAttributesW((dir / "locked").c_str(), FILE_ATTRIBUTE_NORMAL);
  // The read-only attribute was cleared first, so the file can be read and removed; the error
  // keeps the system's own number.
  EXPECT_EQ(error.value(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(test::read_file(dir / "locked"), "old");
  // Only the locked file remains, with no temporary beside it.
  EXPECT_EQ(entries(dir), 1u);
}
#endif

}  // namespace
}  // namespace orlune::os
