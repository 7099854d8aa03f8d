/*
 * Checks initialize_launcher against a sandboxed user-data folder. The start line goes to the log
 * before settings are read. The install folder is settled from the saved settings, from a marker
 * in the default game folder, or from nothing. Tests write settings files, markers and a local
 * developer list, and set a stale install-path override. They then call initialize_launcher and
 * check folders::game_dir(), the settings file on disk, the log and the developer list.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "settings/settings.hpp"
#include "tasks/launcher_fixture.hpp"
#include "tasks/startup.hpp"

namespace orlune::tasks::test {
namespace {

namespace fs = std::filesystem;
using orlune::test::read_file;
using orlune::test::sandbox_user_data;
using orlune::test::write_file;

class StartupTest : public LauncherTest {};

TEST_F(StartupTest, StartLineComesFirstEvenBeforeDamagedSettings) {
  // Unparseable settings are read only after the start line is written, and their bytes are
  // expected to stay untouched.
  write_file(settings::settings_path(), "{ not json");
  initialize_launcher();
  std::string log = log_text();
  ASSERT_FALSE(log.empty());
  std::string first = log.substr(0, log.find('\n'));
  EXPECT_NE(first.find("[INFO] ORLUNE Launcher 0.3.0 시작 · win32/x64"), std::string::npos) << first;
  // The first line must end right after the platform: its length from "] ORLUNE" onward equals
  // that of the expected text.
  EXPECT_EQ(first.size() - first.find("] ORLUNE"),
            std::string_view("] ORLUNE Launcher 0.3.0 시작 · win32/x64").size());
  EXPECT_EQ(read_file(settings::settings_path()), "{ not json");
}

TEST_F(StartupTest, SavedFolderIsUsedWithoutProbingOrSaving) {
  fs::path saved = sandbox_user_data() / "nowhere" / "games";
  // A saved installPath is used as given: the folder is not created, and the file is not rewritten
  // even though a client marker sits in the default folder.
  write_file(settings::settings_path(), R"({"installPath": )" + orlune::test::json_path(saved) + R"(})");
  write_file(sandbox_user_data() / "game" / ".orlune-client.json", "{}");
  initialize_launcher();
  EXPECT_EQ(folders::game_dir(), saved);
  EXPECT_FALSE(fs::exists(saved));
  EXPECT_EQ(read_file(settings::settings_path()),
            R"({"installPath": )" + orlune::test::json_path(saved) + R"(})");
}

TEST_F(StartupTest, DefaultFolderIsAdoptedWhenItHoldsAMarker) {
  // Each case starts from an empty user-data folder; the default folder is adopted and saved as
  // installPath when either marker exists, the client marker even as a directory.
  struct Case {
    const char* name;
    bool client_marker;
    bool platform_marker;
    bool marker_is_folder;
    bool adopted;
  } cases[] = {
      {"platform marker only", false, true, false, true},
      {"client marker only", true, false, false, true},
      {"both markers", true, true, false, true},
      {"client marker as a folder", true, false, true, true},
      {"no marker", false, false, false, false},
  };
  for (const Case& c : cases) {
    fs::remove_all(sandbox_user_data());
    fs::path game = sandbox_user_data() / "game";
    fs::create_directories(game);
    if (c.client_marker) {
      if (c.marker_is_folder)
        fs::create_directories(game / ".orlune-client.json");
      else
        write_file(game / ".orlune-client.json", "{}");
    }
    if (c.platform_marker) write_file(game / ".orlune-platform.json", "{}");
    // A stale override is set each time, so the game_dir check shows that initialize_launcher
    // replaced or cleared it.
    folders::set_install_path(fs::path("/stale/override"));

    initialize_launcher();
    settings::Settings loaded = settings::load_settings();
    if (c.adopted) {
      EXPECT_EQ(loaded.install_path, game) << c.name;
    } else {
      EXPECT_FALSE(loaded.install_path.has_value()) << c.name;
      // With no marker nothing is saved, and no settings file is even created.
      EXPECT_FALSE(fs::exists(settings::settings_path())) << c.name;
    }
    EXPECT_EQ(folders::game_dir(), game) << c.name;  // the override, or the fallback once cleared
  }
}

TEST_F(StartupTest, ABrokenFileThatStillNamesAFolderStopsTheAdoption) {
  fs::path saved = sandbox_user_data() / "elsewhere";
  fs::path game = sandbox_user_data() / "game";
  const std::string with_folder = R"({"installPath": )" + orlune::test::json_path(saved) + R"(, "memo)";
  // The JSON is cut inside the path string, so no folder can be read from it.
  const std::string cut_in_folder = R"({"installPath": )" + orlune::test::json_path(saved).substr(0, 8);
  struct Case {
    std::string settings;
    fs::path used;
  } cases[] = {{with_folder, saved}, {cut_in_folder, game}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    fs::remove_all(sandbox_user_data());
    write_file(settings::settings_path(), c.settings);
    write_file(game / ".orlune-client.json", "{}");
    folders::set_install_path(fs::path("/stale/override"));

    initialize_launcher();
    EXPECT_EQ(folders::game_dir(), c.used);
    if (c.used == saved) {
      // Nothing is saved: the file and its bytes stay for the player to see.
      EXPECT_EQ(read_file(settings::settings_path()), c.settings);
      EXPECT_FALSE(fs::exists(settings::broken_settings_path()));
    } else {
      EXPECT_EQ(settings::load_settings().install_path, game);
      EXPECT_EQ(read_file(settings::broken_settings_path()), c.settings);
    }
  }
}

TEST_F(StartupTest, UnsavableSettingsLeaveNoFolderButTheRestHappens) {
  fs::path game = sandbox_user_data() / "game";
  write_file(game / ".orlune-platform.json", "{}");
  // A directory at the settings path makes saving fail; the marked default folder is still used,
  // only not saved.
  fs::create_directories(settings::settings_path());  // the settings file cannot be written
  write_file(developer::developer_accounts_path(), list_body({DEVELOPER_ID}));
  folders::set_install_path(fs::path("/stale/override"));

  initialize_launcher();
  EXPECT_EQ(folders::game_dir(), game);
  EXPECT_FALSE(settings::load_settings().install_path.has_value());
  EXPECT_EQ(count_of(log_text(), "ORLUNE Launcher 0.3.0 시작"), 1u);
  EXPECT_EQ(count_of(log_text(), "\n"), 1u);  // nothing else is logged
  // The local developer list file is still loaded.
  EXPECT_EQ(developer::developer_accounts(), std::vector<std::string>{DEVELOPER_ID});
}

TEST_F(StartupTest, DeveloperListIsInPlaceWhenItReturns) {
  initialize_launcher();
  // With no local list file, the built-in list is in use.
  EXPECT_EQ(developer::developer_accounts(), developer::builtin_developer_accounts());
  write_file(developer::developer_accounts_path(), list_body({OTHER_ID, DEVELOPER_ID}));
  initialize_launcher();
  // The file lists OTHER_ID first, but the loaded list is expected in the other order.
  EXPECT_EQ(developer::developer_accounts(), (std::vector<std::string>{DEVELOPER_ID, OTHER_ID}));
  EXPECT_EQ(host.requests().size(), 0u);  // start-up asks nothing of the network
}

}  // namespace
}  // namespace orlune::tasks::test
