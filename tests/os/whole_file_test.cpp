#include <gtest/gtest.h>

#include "client/frozen_folder.hpp"
#include "os/whole_file.hpp"
#include "support/guards.hpp"

namespace orlune::os {
namespace {

namespace fs = std::filesystem;

fs::path folder() {
  fs::path dir = test::sandbox_root() / "files";
  fs::create_directories(dir);
  return dir;
}

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(WholeFile, ReadGivesBytesOrTheSystemError) {
  const fs::path dir = folder();
  test::write_file(dir / "a", std::string("x\0\xFFy", 4));
  EXPECT_EQ(read_whole_file(dir / "a"), std::string("x\0\xFFy", 4));
  EXPECT_EQ(read_whole_file(dir / "missing").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(read_whole_file(dir).error(), std::errc::is_a_directory);
}

TEST(WholeFile, ReplaceKeepsModeFollowsLinksAndLeavesNoTemporaryFile) {
  const fs::path dir = folder();
  EXPECT_FALSE(replace_whole_file(dir / "new", "fresh"));
  EXPECT_EQ(test::read_file(dir / "new"), "fresh");

  test::write_file(dir / "kept", "old");
  fs::permissions(dir / "kept", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(replace_whole_file(dir / "kept", "new"));
  EXPECT_EQ(test::read_file(dir / "kept"), "new");
  EXPECT_EQ(fs::status(dir / "kept").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  fs::create_directories(dir / "real");
  test::write_file(dir / "real" / "target", "old");
  fs::create_symlink("real/target", dir / "link");
  EXPECT_FALSE(replace_whole_file(dir / "link", "through"));
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(test::read_file(dir / "real" / "target"), "through");

  EXPECT_EQ(entries(dir), 4u);  // new, kept, real, link
  EXPECT_EQ(entries(dir / "real"), 1u);
}

TEST(WholeFile, FailedReplaceLeavesTheOldContent) {
  const fs::path dir = folder();
  EXPECT_EQ(replace_whole_file(dir / "no" / "file", "x"), std::errc::no_such_file_or_directory);
  fs::create_directories(dir / "folder");
  EXPECT_EQ(replace_whole_file(dir / "folder", "x"), std::errc::is_a_directory);

  test::write_file(dir / "a", "old");
  test::FrozenFolder frozen(dir);
  if (!frozen.frozen()) GTEST_SKIP() << "cannot make a folder read-only here";
  EXPECT_TRUE(replace_whole_file(dir / "a", "new"));
  EXPECT_EQ(test::read_file(dir / "a"), "old");
  EXPECT_EQ(entries(dir), 2u);
}

}  // namespace
}  // namespace orlune::os
