/*
 * Tests the Fd file-handle wrapper and the single-step file system calls on Windows: reading,
 * creating, appending, querying and seeking through an Fd, and making, inspecting, linking and
 * removing paths. Failures come back as std::errc values such as file_exists or
 * no_such_file_or_directory; calls that only report an error give one that tests false on success,
 * so EXPECT_FALSE marks a call that worked. Each test works inside its own TempDir, removed when
 * the test ends.
 */
#include "os/fd.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "os/file_system.hpp"
#include "support.hpp"

namespace orlune::os {
namespace {

namespace fs = std::filesystem;

TEST(Fd, ReadAllFillsTheBufferAndFallsShortOnlyAtTheEnd) {
  test::TempDir dir;
  test::write_file(dir / "bytes", std::string(10, 'x') + "end");
  auto in = open_for_reading(dir / "bytes");
  ASSERT_TRUE(in);
  char buffer[10];
  // With 13 bytes and a 10-byte buffer, the first read fills all 10, the second gets the last 3,
  // and a read at the end gives 0.
  EXPECT_EQ(read_all(*in, buffer), 10u);
  EXPECT_EQ(read_all(*in, buffer), 3u);
  EXPECT_EQ(std::string(buffer, 3), "end");
  EXPECT_EQ(read_all(*in, buffer), 0u);
  EXPECT_EQ(open_for_reading(dir / "missing").error(), std::errc::no_such_file_or_directory);
}

TEST(Fd, NewFileRefusesWhatIsThereAndAppendingAdds) {
  test::TempDir dir;
  // The Hangul name shows that a UTF-8 path reaches the file system intact; a second
  // create_new_file on the same name below fails with file_exists even with another mode.
  auto out = create_new_file(dir / "새 파일", 0600, true);
  ASSERT_TRUE(out);
  EXPECT_FALSE(write_all(*out, "content"));
  EXPECT_FALSE(sync_to_disk(*out));
  EXPECT_FALSE(out->close());
  EXPECT_FALSE(*out);
  EXPECT_FALSE(out->close());  // closing twice is a no-op
  EXPECT_EQ(test::read_file(dir / "새 파일"), "content");
  EXPECT_EQ(create_new_file(dir / "새 파일", 0644, false).error(), std::errc::file_exists);

  // A fresh open per line shows that appending keeps what is there: the second open writes after
  // "one\n", not over it.
  for (std::string_view line : {"one\n", "two\n"}) {
    auto log = open_for_appending(dir / "log", 0644);
    ASSERT_TRUE(log);
    EXPECT_FALSE(write_all(*log, line));
  }
  EXPECT_EQ(test::read_file(dir / "log"), "one\ntwo\n");
}

TEST(Fd, InfoTellsFilesFromFoldersAndGivesTheSize) {
  test::TempDir dir;
  test::write_file(dir / "five", "12345");
  auto file = open_for_reading(dir / "five");
  auto folder = open_for_reading(dir.path());
  ASSERT_TRUE(file && folder);
  EXPECT_EQ(info_of(*file)->kind, FileKind::Regular);
  EXPECT_EQ(info_of(*file)->size, 5u);
  EXPECT_EQ(info_of(*folder)->kind, FileKind::Folder);
  // After seeking to offset 3 in the five-byte file only "45" remains, so read_all gives 2.
  EXPECT_FALSE(seek_to(*file, 3));
  char buffer[8];
  EXPECT_EQ(read_all(*file, buffer), 2u);
  // Moving out of an Fd leaves the source empty, which tests false.
  Fd moved = std::move(*file);
  EXPECT_FALSE(*file);
  EXPECT_TRUE(moved);
}

TEST(FileSystem, SingleStepsSayWhatFailed) {
  test::TempDir dir;
  EXPECT_FALSE(make_folder(dir / "folder", 0755));
  EXPECT_EQ(make_folder(dir / "folder", 0755), std::errc::file_exists);
  EXPECT_EQ(make_folder(dir / "no" / "folder", 0755), std::errc::no_such_file_or_directory);
  EXPECT_EQ(kind_without_following(dir / "folder"), FileKind::Folder);
  EXPECT_EQ(kind_without_following(dir / "missing").error(), std::errc::no_such_file_or_directory);

  test::write_file(dir / "file", "x");
  EXPECT_EQ(kind_without_following(dir / "file"), FileKind::Regular);
  EXPECT_TRUE(has_metadata(dir / "file"));
  EXPECT_TRUE(is_executable(dir / "file"));
  EXPECT_FALSE(is_executable(dir / "folder"));
  EXPECT_FALSE(has_metadata(dir / "missing"));

  EXPECT_FALSE(make_hard_link(dir / "file", dir / "second"));
  EXPECT_EQ(test::read_file(dir / "second"), "x");
  EXPECT_FALSE(set_mode(dir / "second", 0444));
  // A mode without write bits sets the read-only attribute, and 0644 clears it again before the
  // removal.
  EXPECT_NE(::GetFileAttributesW((dir / "second").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_FALSE(set_mode(dir / "second", 0644));
  EXPECT_FALSE(remove_file(dir / "second"));
  EXPECT_FALSE(fs::exists(dir / "second"));
  // remove_file gives an error for a folder and leaves it in place.
  EXPECT_TRUE(remove_file(dir / "folder"));  // never a folder
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_EQ(remove_file(dir / "missing"), std::errc::no_such_file_or_directory);
}

TEST(FileSystem, ALinkIsSeenAsALinkAndRemovedAlone) {
  if (test::under_wine()) GTEST_SKIP() << "Wine's links are the host's, not reparse points";
  test::TempDir dir;
  fs::create_directories(dir / "real");
  test::write_file(dir / "real" / "kept", "x");
  // make_symlink gives an error that is true on failure; Windows can refuse links to an account
  // without the privilege, so the test is skipped then.
  if (auto made = make_symlink("real", dir / "link"))
    GTEST_SKIP() << "cannot make links here: " << made.message();
  EXPECT_EQ(kind_without_following(dir / "link"), FileKind::Link);
  EXPECT_TRUE(has_metadata(dir / "link"));
  // Removing the link must not reach its target: the file inside the real folder still reads back.
  EXPECT_FALSE(remove_file(dir / "link"));
  EXPECT_EQ(test::read_file(dir / "real" / "kept"), "x");
}

}  // namespace
}  // namespace orlune::os
