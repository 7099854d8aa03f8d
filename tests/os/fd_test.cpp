#include "os/fd.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/guards.hpp"

namespace orlune::os {
namespace {

namespace fs = std::filesystem;

fs::path folder() {
  fs::path dir = test::sandbox_root() / "fd";
  fs::create_directories(dir);
  return dir;
}

TEST(Fd, ReadAllFillsTheBufferAndFallsShortOnlyAtTheEnd) {
  const fs::path file = folder() / "bytes";
  test::write_file(file, std::string(10, 'x') + "end");
  auto in = open_for_reading(file);
  ASSERT_TRUE(in);
  char buffer[10];
  EXPECT_EQ(read_all(*in, buffer), 10u);
  EXPECT_EQ(read_all(*in, buffer), 3u);
  EXPECT_EQ(std::string(buffer, 3), "end");
  EXPECT_EQ(read_all(*in, buffer), 0u);
  EXPECT_EQ(open_for_reading(folder() / "missing").error(), std::errc::no_such_file_or_directory);
}

TEST(Fd, NewFileRefusesWhatIsThereAndSetsAnExactMode) {
  const fs::path dir = folder();
  auto out = create_new_file(dir / "new", 0751, true);
  ASSERT_TRUE(out);
  EXPECT_FALSE(write_all(*out, "content"));
  EXPECT_FALSE(out->close());
  EXPECT_FALSE(*out);
  EXPECT_EQ(test::read_file(dir / "new"), "content");
  EXPECT_EQ(static_cast<unsigned>(fs::status(dir / "new").permissions() & fs::perms::mask), 0751u);

  EXPECT_EQ(create_new_file(dir / "new", 0644, false).error(), std::errc::file_exists);
  // A link, even one to nothing, is never written through.
  fs::create_symlink(dir / "elsewhere", dir / "link");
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
  Fd second;
  second = std::move(first);
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
  EXPECT_FALSE(second.close());
  EXPECT_FALSE(second.close());  // closing twice is a no-op, not a second close of a reused number
}

}  // namespace
}  // namespace orlune::os
