/*
 * Tests reading and replacing whole files on Windows: a read must return the exact bytes or an
 * error comparable to std::errc, and a replace must leave either the new content or the old one.
 * Each test works in its own temporary folder and counts its entries at the end to show that no
 * temporary file was left behind.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "os/os.hpp"
#include "os/whole_file.hpp"
#include "support.hpp"

namespace orlune::os {
namespace {

namespace fs = std::filesystem;

// Counts the entries directly inside dir, files and folders alike, without descending.
std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(WholeFile, ReadGivesBytesOrTheSystemError) {
  test::TempDir dir;
  // The bytes include a NUL, 0xFF and CRLF, so the read must be binary and exact in length.
  test::write_file(dir / "a", std::string("x\0\xFFy\r\n", 6));
  EXPECT_EQ(read_whole_file(dir / "a"), std::string("x\0\xFFy\r\n", 6));
  EXPECT_EQ(read_whole_file(dir / "missing").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(read_whole_file(dir / "no" / "file").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(read_whole_file(dir.path()).error(), std::errc::is_a_directory);
  auto missing = read_whole_file(dir / "missing");
  // The error text must carry the system's own number besides its message.
  EXPECT_NE(error_text(missing.error()).find("(os error 2)"), std::string::npos)
      << error_text(missing.error());
}

TEST(WholeFile, ReplaceWritesAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  EXPECT_FALSE(replace_whole_file(dir / "새 파일.json", "fresh"));
  EXPECT_EQ(test::read_file(dir / "새 파일.json"), "fresh");
  EXPECT_FALSE(replace_whole_file(dir / "새 파일.json", "new\r\n"));
  EXPECT_EQ(test::read_file(dir / "새 파일.json"), "new\r\n");
  // Empty content must still create the file.
  EXPECT_FALSE(write_beside_and_rename(dir / "other", "", 0600, true));
  EXPECT_EQ(test::read_file(dir / "other"), "");
  // Only "새 파일.json" and "other"; a leftover temporary would make three.
  EXPECT_EQ(entries(dir.path()), 2u);
}

TEST(WholeFile, FailedReplaceLeavesTheOldContent) {
  test::TempDir dir;
  EXPECT_EQ(replace_whole_file(dir / "no" / "file", "x"), std::errc::no_such_file_or_directory);
  fs::create_directories(dir / "folder");
  EXPECT_EQ(replace_whole_file(dir / "folder", "x"), std::errc::is_a_directory);

  // A file that another program holds open without sharing cannot be replaced.
  test::write_file(dir / "held", "old");
  // Share mode 0 refuses every other open while held stays open, so the replace must fail.
  HANDLE held = ::CreateFileW((dir / "held").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::error_code error = replace_whole_file(dir / "held", "new");
  ::CloseHandle(held);
  EXPECT_TRUE(error);
  EXPECT_EQ(error.category(), std::system_category());  // the system's own number, for its text
  EXPECT_EQ(test::read_file(dir / "held"), "old");
  EXPECT_EQ(entries(dir.path()), 2u);  // folder, held
}

TEST(WholeFile, AReadOnlyTargetIsNotReplaced) {
  if (test::under_wine()) GTEST_SKIP() << "Wine replaces a read-only target; Windows refuses";
  test::TempDir dir;
  test::write_file(dir / "locked", "old");
  ::SetFileAttributesW((dir / "locked").c_str(), FILE_ATTRIBUTE_READONLY);
  std::error_code error = replace_whole_file(dir / "locked", "new");
  ::SetFileAttributesW((dir / "locked").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(error.value(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(test::read_file(dir / "locked"), "old");
  // Only "locked" remains, so the failed attempt left no temporary file.
  EXPECT_EQ(entries(dir.path()), 1u);
}

}  // namespace
}  // namespace orlune::os
