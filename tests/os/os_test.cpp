#include <gtest/gtest.h>

#include "os/os.hpp"
#include "support/guards.hpp"

namespace orlune::os {
namespace {

namespace fs = std::filesystem;
using test::EnvGuard;

TEST(FullPath, ResolvesAgainstCurrentFolderAndFoldsDots) {
  fs::path cwd = fs::current_path();
  EXPECT_EQ(full_path("a/./b/../c"), cwd / "a/c");
  EXPECT_EQ(full_path("/x/y/../z"), fs::path("/x/z"));
  EXPECT_EQ(full_path(""), std::nullopt);
  // A final "." or ".." folds to the folder itself; a trailing separator of the input stays.
  EXPECT_EQ(full_path("."), cwd);
  EXPECT_EQ(full_path("a/.."), cwd);
  EXPECT_EQ(full_path("/x/y/."), fs::path("/x/y"));
  EXPECT_EQ(full_path("/x/y/.."), fs::path("/x"));
  EXPECT_EQ(full_path("/.."), fs::path("/"));
  EXPECT_EQ(full_path("/x/y/"), fs::path("/x/y/"));
}

TEST(KnownFolders, FollowXdgThenHome) {
  {
    EnvGuard data("XDG_DATA_HOME", "/data/home");
    EnvGuard cache("XDG_CACHE_HOME", "/cache/home");
    EXPECT_EQ(roaming_app_data_dir(), fs::path("/data/home"));
    EXPECT_EQ(local_app_data_dir(), fs::path("/cache/home"));
  }
  EnvGuard data("XDG_DATA_HOME", std::nullopt);
  EnvGuard cache("XDG_CACHE_HOME", "relative/is/ignored");
  EnvGuard home("HOME", "/home/player");
  EXPECT_EQ(roaming_app_data_dir(), fs::path("/home/player/.local/share"));
  EXPECT_EQ(local_app_data_dir(), fs::path("/home/player/.cache"));
  EnvGuard no_home("HOME", std::nullopt);
  EXPECT_EQ(roaming_app_data_dir(), std::nullopt);
}

TEST(PrivateTempSubdir, CreatesOwnerOnlyFolderAndRefusesLinksAndOpenFolders) {
  auto dir = private_temp_subdir("ours");
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(fs::status(*dir).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(private_temp_subdir("ours"), dir);  // again: the same folder is fine

  fs::create_directory(temp_dir() / "target");
  fs::create_directory_symlink(temp_dir() / "target", temp_dir() / "linked");
  EXPECT_EQ(private_temp_subdir("linked"), std::nullopt);

  fs::create_directory(temp_dir() / "open");
  fs::permissions(temp_dir() / "open", fs::perms::all);
  EXPECT_EQ(private_temp_subdir("open"), std::nullopt);
}

TEST(ExecutablePath, NamesThisTestProgram) {
  auto program = executable_path();
  ASSERT_TRUE(program);
  EXPECT_TRUE(program->is_absolute());
  EXPECT_EQ(program->filename(), "test_os");
  EXPECT_TRUE(fs::is_regular_file(*program));
}

TEST(ErrorText, NamesTheNumber) {
  EXPECT_EQ(error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(error_text(std::error_code(13, std::system_category())), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace orlune::os
