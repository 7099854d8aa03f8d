#include "folders/folders.hpp"

#include <gtest/gtest.h>

#include "os/os.hpp"
#include "support/guards.hpp"
#include "support/platform_facts.hpp"

namespace orlune::folders {
namespace {

namespace fs = std::filesystem;
using test::EnvGuard;

class Folders : public ::testing::Test {
 protected:
  void TearDown() override { set_install_path(std::nullopt); }
};

TEST_F(Folders, UserDataDirRules) {
  {
    EnvGuard set("ORLUNE_USER_DATA", "/no/such/folder");
    EXPECT_EQ(user_data_dir(), fs::path("/no/such/folder"));  // verbatim, nothing appended, not created
    EXPECT_FALSE(fs::exists("/no/such/folder"));
  }
  if (!test::ON_WINDOWS) {  // Windows' C runtime holds no empty variable: setting one removes it
    EnvGuard empty("ORLUNE_USER_DATA", "");
    EXPECT_EQ(user_data_dir(), fs::path());
    EXPECT_EQ(game_dir(), fs::path("game"));
  }
  EnvGuard unset("ORLUNE_USER_DATA", std::nullopt);
  if (test::ON_WINDOWS) {
    // Windows: the RoamingAppData known folder, whatever the environment says.
    EnvGuard data("XDG_DATA_HOME", "/roaming");
    EXPECT_EQ(user_data_dir(), os::roaming_app_data_dir().value() / "orlune-launcher");
    return;
  }
  {
    EnvGuard data("XDG_DATA_HOME", "/roaming");
    EXPECT_EQ(user_data_dir(), fs::path("/roaming/orlune-launcher"));
  }
  EnvGuard no_data("XDG_DATA_HOME", std::nullopt);
  EnvGuard no_home("HOME", std::nullopt);
  fs::path fallback = user_data_dir();
  EXPECT_EQ(fallback, test::sandbox_root() / "tmp" / "orlune-launcher");
  EXPECT_EQ(fs::status(fallback).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(Folders, GameDirFollowsTheOverride) {
  EXPECT_EQ(game_dir(), test::sandbox_user_data() / "game");
  EXPECT_FALSE(fs::exists(game_dir()));

  fs::create_directories("sub");
  set_install_path(fs::path("sub/../games/./orlune"));
  fs::path expected = test::sandbox_root() / "cwd" / "games" / "orlune";
  EXPECT_EQ(game_dir(), expected);
  {
    test::CwdGuard elsewhere(test::sandbox_root());
    EXPECT_EQ(game_dir(), expected);  // resolved at the time of the call
  }

  set_install_path(fs::path());
  EXPECT_EQ(game_dir(), fs::path());

  set_install_path(std::nullopt);
  EXPECT_EQ(game_dir(), test::sandbox_user_data() / "game");
}

}  // namespace
}  // namespace orlune::folders
