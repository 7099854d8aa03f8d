#include "folders/folders.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "os/message_box.hpp"

#include "os/os.hpp"
#include "support/guards.hpp"
#include "support/platform_facts.hpp"

namespace orlune::folders {
namespace {

namespace fs = std::filesystem;
using test::EnvGuard;

// How std::abort ends a process: SIGABRT; the Windows C runtime exits with code 3.
#ifdef _WIN32
const auto ABORTED = ::testing::ExitedWithCode(3);
#else
const auto ABORTED = ::testing::KilledBySignal(SIGABRT);
#endif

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

// The start's first look at the folder ends the program when there is none; a player without a
// console sees the text once, in a message box, however many threads ask.
TEST_F(Folders, WithoutAUserDataFolderTheStartEndsAfterOneMessage) {
  // Only a change of the user's shell folders in the shared registry makes it fail there, which
  // every other test of the prefix would see; a failed platform start shows the message instead.
  if (test::ON_WINDOWS) GTEST_SKIP() << "the RoamingAppData known folder cannot be taken from one process";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Only the child process loses its folders: the test program itself needs them.
  EXPECT_EXIT(
      {
        EnvGuard unset("ORLUNE_USER_DATA", std::nullopt);
        EnvGuard no_data("XDG_DATA_HOME", std::nullopt);
        EnvGuard no_home("HOME", std::nullopt);
        // No folder can be made below a file; the child has the test's temporary folder, not
        // its sandbox.
        const fs::path file = os::temp_dir() / "not-a-folder";
        test::write_file(file, "x");
        EnvGuard temp("TMPDIR", os::path_to_utf8(file));
        std::atomic<int> shown{0};
        os::ERROR_MESSAGE_SHOWER.replace([&](std::string_view title, std::string_view text) {
          // A second message ends the run with a code of its own; the first gives the other
          // threads time to reach theirs.
          if (shown.fetch_add(1) > 0) std::_Exit(7);
          std::fprintf(stderr, "shown: %.*s, %.*s\n", static_cast<int>(title.size()), title.data(),
                       static_cast<int>(text.size()), text.data());
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
        std::vector<std::jthread> starts;
        for (int i = 0; i < 4; ++i) starts.emplace_back([] { static_cast<void>(user_data_dir()); });
      },
      ABORTED,
      "ORLUNE Launcher: no usable user-data folder\nshown: ORLUNE Launcher, no usable user-data folder\n");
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
