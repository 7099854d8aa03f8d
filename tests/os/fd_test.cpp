/*
 * Tests the Fd handle and the single-step file system calls: filling reads, exclusive creation
 * with a mode, appending, refusal to create through a link, file info and seeking, move-only
 * ownership, and the error each step reports. The step functions return an error that is empty on
 * success, so EXPECT_FALSE marks a step that worked.
 */
#include "os/fd.hpp"

#include <gtest/gtest.h>

#include <string>

#include "os/file_system.hpp"
#include "os/os.hpp"
#include "support/guards.hpp"
#include "test_platform.hpp"

namespace orlune::os {
namespace {

namespace fs = std::filesystem;

fs::path folder() {
  // One folder under the sandbox, created when missing; tests reuse it.
  fs::path dir = test::sandbox_root() / "fd";
  fs::create_directories(dir);
  return dir;
}

bool writable(const fs::path& file) {
  return (fs::status(file).permissions() & fs::perms::owner_write) != fs::perms::none;
}

TEST(Fd, ReadAllFillsTheBufferAndFallsShortOnlyAtTheEnd) {
  const fs::path file = folder() / "bytes";
  test::write_file(file, std::string(10, 'x') + "end");
  auto in = open_for_reading(file);
  ASSERT_TRUE(in);
  char buffer[10];
  // read_all keeps reading until the buffer is full or input ends: 13 bytes give 10, then 3, then
  // 0.
  EXPECT_EQ(read_all(*in, buffer), 10u);
  EXPECT_EQ(read_all(*in, buffer), 3u);
  EXPECT_EQ(std::string(buffer, 3), "end");
  EXPECT_EQ(read_all(*in, buffer), 0u);
  EXPECT_EQ(open_for_reading(folder() / "missing").error(), std::errc::no_such_file_or_directory);
}

TEST(Fd, NewFileRefusesWhatIsThereAndAppendingAdds) {
  const fs::path dir = folder();
  const fs::path file = dir / path_from_utf8("새 파일");
  auto out = create_new_file(file, 0751, true);
  ASSERT_TRUE(out);
  EXPECT_FALSE(write_all(*out, "content"));
  EXPECT_FALSE(sync_to_disk(*out));
  EXPECT_FALSE(out->close());
  EXPECT_FALSE(*out);
  EXPECT_EQ(test::read_file(file), "content");
#ifndef _WIN32
  EXPECT_EQ(static_cast<unsigned>(fs::status(file).permissions() & fs::perms::mask), 0751u);
#endif
  // A second exclusive creation of the same name fails with file_exists.
  EXPECT_EQ(create_new_file(file, 0644, false).error(), std::errc::file_exists);

  for (std::string_view line : {"one\n", "two\r\n"}) {
    // Opened anew each time; the second open adds rather than truncating, and "\r\n" is stored as
    // written.
    auto log = open_for_appending(dir / "log", 0644);
    ASSERT_TRUE(log);
    EXPECT_FALSE(write_all(*log, line));
  }
  EXPECT_EQ(test::read_file(dir / "log"), "one\ntwo\r\n");
}

TEST(Fd, ANewFileIsNeverWrittenThroughALink) {
  const fs::path dir = folder();
  // A link to nothing: following it would create the file it names.
  if (auto made = make_symlink(path_to_utf8(dir / "elsewhere"), dir / "link"))
    GTEST_SKIP() << test::no_link_reason(made);
  // Creation must fail rather than follow the dangling link.
  EXPECT_FALSE(create_new_file(dir / "link", 0644, false));
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST(Fd, InfoTellsFilesFromFoldersAndGivesTheSize) {
  const fs::path dir = folder();
  test::write_file(dir / "five", "12345");
  auto file = open_for_reading(dir / "five");
  auto dir_fd = open_for_reading(dir);
  ASSERT_TRUE(file && dir_fd);
  EXPECT_EQ(info_of(*file)->kind, FileKind::Regular);
  EXPECT_EQ(info_of(*file)->size, 5u);
  EXPECT_EQ(info_of(*dir_fd)->kind, FileKind::Folder);
  // After seeking to 3 in a 5-byte file, two bytes remain.
  EXPECT_FALSE(seek_to(*file, 3));
  char buffer[8];
  EXPECT_EQ(read_all(*file, buffer), 2u);
}

TEST(Fd, MovedOwnershipClosesOnce) {
  const fs::path file = folder() / "moved";
  test::write_file(file, "x");
  auto in = open_for_reading(file);
  ASSERT_TRUE(in);
  Fd first = std::move(*in);
  // A moved-from Fd tests false and no longer owns the handle.
  EXPECT_FALSE(*in);
  Fd second;
  second = std::move(first);
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
  EXPECT_FALSE(second.close());
  EXPECT_FALSE(second.close());  // closing twice is a no-op, not a second close of a reused number
}

TEST(FileSystem, SingleStepsSayWhatFailed) {
  const fs::path dir = folder();
  EXPECT_FALSE(make_folder(dir / "folder", 0755));
  EXPECT_EQ(make_folder(dir / "folder", 0755), std::errc::file_exists);
  // A missing parent is not created.
  EXPECT_EQ(make_folder(dir / "no" / "folder", 0755), std::errc::no_such_file_or_directory);
  EXPECT_EQ(kind_without_following(dir / "folder"), FileKind::Folder);
  EXPECT_EQ(kind_without_following(dir / "missing").error(), std::errc::no_such_file_or_directory);

  test::write_file(dir / "file", "x");
  EXPECT_EQ(kind_without_following(dir / "file"), FileKind::Regular);
  EXPECT_TRUE(has_metadata(dir / "file"));
  EXPECT_FALSE(has_metadata(dir / "missing"));
  EXPECT_FALSE(is_executable(dir / "folder"));
#ifdef _WIN32
  EXPECT_TRUE(is_executable(dir / "file"));  // Windows has no execute bit
#else
  EXPECT_FALSE(is_executable(dir / "file"));
  EXPECT_FALSE(set_mode(dir / "file", 0755));
  EXPECT_TRUE(is_executable(dir / "file"));
#endif

  EXPECT_FALSE(make_hard_link(dir / "file", dir / "second"));
  EXPECT_EQ(test::read_file(dir / "second"), "x");
  // 0444 clears owner write; 0644 sets it back, so the link can be removed.
  EXPECT_FALSE(set_mode(dir / "second", 0444));
  EXPECT_FALSE(writable(dir / "second"));
  EXPECT_FALSE(set_mode(dir / "second", 0644));
  EXPECT_TRUE(writable(dir / "second"));
  EXPECT_FALSE(remove_file(dir / "second"));
  EXPECT_FALSE(fs::exists(dir / "second"));
  // Removing the hard link leaves the original's content.
  EXPECT_EQ(test::read_file(dir / "file"), "x");
  EXPECT_TRUE(remove_file(dir / "folder"));  // never a folder
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_EQ(remove_file(dir / "missing"), std::errc::no_such_file_or_directory);

  EXPECT_FALSE(rename_over(dir / "file", dir / "renamed"));
  test::write_file(dir / "other", "y");
  EXPECT_FALSE(rename_over(dir / "other", dir / "renamed"));  // a file there is replaced
  EXPECT_EQ(test::read_file(dir / "renamed"), "y");
  EXPECT_FALSE(fs::exists(dir / "file"));
}

TEST(FileSystem, ALinkIsSeenAsALinkReadBackAndRemovedAlone) {
  const fs::path dir = folder();
  fs::create_directories(dir / "real");
  test::write_file(dir / "real" / "kept", "x");
  if (auto made = make_symlink("real", dir / "link")) GTEST_SKIP() << test::no_link_reason(made);
  EXPECT_EQ(kind_without_following(dir / "link"), FileKind::Link);
  EXPECT_TRUE(has_metadata(dir / "link"));
  EXPECT_EQ(test::read_file(dir / "link" / "kept"), "x");

  // The target as it was given, also one that names nothing.
  const char* targets[] = {"real/kept", "../fd/real", "missing", "한글 대상"};
  // Each target is stored verbatim, whether relative, dangling or non-ASCII, and read back as
  // given.
  for (int i = 0; i < 4; ++i) {
    fs::path link = dir / ("link" + std::to_string(i));
    ASSERT_FALSE(make_symlink(targets[i], link)) << targets[i];
    EXPECT_EQ(kind_without_following(link), FileKind::Link) << targets[i];
    auto read = symlink_target(link);
    ASSERT_TRUE(read) << targets[i];
    EXPECT_EQ(*read, path_from_utf8(targets[i])) << targets[i];
  }
  EXPECT_EQ(symlink_target(dir / "missing").error(), std::errc::no_such_file_or_directory);
  // A regular file is not a link, so symlink_target fails.
  EXPECT_FALSE(symlink_target(dir / "real" / "kept").has_value());  // not a link
  // Only the link is removed; the folder it points to keeps its file.
  EXPECT_FALSE(remove_file(dir / "link"));
  EXPECT_EQ(test::read_file(dir / "real" / "kept"), "x");
  EXPECT_FALSE(fs::exists(dir / "link"));
}

}  // namespace
}  // namespace orlune::os
