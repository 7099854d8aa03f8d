#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "auth/stored_login.hpp"
#include "end_to_end/launcher_world.hpp"
#include "game/detached.hpp"
#include "game/status.hpp"
#include "folders/folders.hpp"
#include "settings/settings.hpp"
#include "status/server_status.hpp"
#include "support/guards.hpp"
#include "tasks/facilities.hpp"
#include "tasks/install_folder.hpp"
#include "tasks/play_task.hpp"
#include "tasks/snapshot.hpp"
#include "tasks/startup.hpp"

namespace orlune::end_to_end {
namespace {

namespace fs = std::filesystem;

std::vector<events::ProgressPhase> phases_in_order(const std::vector<events::AppEvent>& events) {
  std::vector<events::ProgressPhase> phases;
  for (const auto& event : events) {
    const auto* progress = std::get_if<events::Progress>(&event);
    if (progress && (phases.empty() || phases.back() != progress->phase)) phases.push_back(progress->phase);
  }
  return phases;
}

// The texts of the progress events and the window moves ("hide", "show"), in order.
std::vector<std::string> progress_texts(const std::vector<events::AppEvent>& events) {
  std::vector<std::string> texts;
  for (const auto& event : events) {
    if (const auto* progress = std::get_if<events::Progress>(&event)) texts.push_back(progress->text);
    if (const auto* window = std::get_if<events::GameWindow>(&event))
      texts.push_back(window->show ? "show" : "hide");
  }
  return texts;
}

// Whether `expected` occurs in `texts` as a subsequence.
bool in_order(const std::vector<std::string>& texts, const std::vector<std::string>& expected) {
  std::size_t next = 0;
  for (const auto& text : texts)
    if (next < expected.size() && text == expected[next]) ++next;
  return next == expected.size();
}

TEST_F(LauncherWorld, AWholeRunFromStartToTheGameAndBack) {
  save_login_with_expired_minecraft_token();
  tasks::initialize_launcher();
  EXPECT_EQ(folders::game_dir(), test::sandbox_user_data() / "game");

  tasks::LauncherSnapshot snapshot = tasks::refresh_launcher_state_task();
  ASSERT_TRUE(snapshot.account.has_value());
  EXPECT_EQ(snapshot.account->name, auth->profile_name);
  EXPECT_FALSE(snapshot.game_status.ready);
  EXPECT_EQ(snapshot.game_status.target_version, RELEASE_VERSION);
  EXPECT_TRUE(snapshot.developer);

  EXPECT_EQ(status::fetch_server_status_task(),
            (status::ServerStatus{status::ServerStatusKind::Online, 12, 100}));

  // The first install goes into the folder the player picks.
  fs::path chosen = test::sandbox_root() / "Games" / "ORLUNE";
  tasks::set_folder_picker(
      [&](std::string_view, const fs::path&) { return std::optional<fs::path>(chosen); });
  drain_events();
  // The main button's first press: no folder saved and nothing installed, so it asks for one.
  tasks::PlayResult first = tasks::play_task("설치", true, false);
  ASSERT_TRUE(std::holds_alternative<tasks::Installed>(first.outcome))
      << std::get<tasks::Failed>(first.outcome).text;
  ASSERT_TRUE(first.chosen_folder.has_value());
  EXPECT_EQ(first.chosen_folder->folder, chosen);
  EXPECT_FALSE(first.account.has_value());  // read again only after a failure
  EXPECT_TRUE(std::get<tasks::Installed>(first.outcome).status.ready);
  EXPECT_EQ(
      phases_in_order(drain_events()),
      (std::vector<events::ProgressPhase>{events::ProgressPhase::Client, events::ProgressPhase::Runtime,
                                          events::ProgressPhase::Platform, events::ProgressPhase::Client}));
  EXPECT_TRUE(game::read_game_status().ready);
  EXPECT_EQ(settings::load_settings().install_path, chosen);

  // The launch renews the expired Minecraft token and starts the game, which ends with code 1.
  test::FakeJavaScript script = game_script();
  script.exit_code = 1;
  game->set_script(script);
  drain_events();
  seen_events.clear();
  tasks::PlayResult launched = tasks::play_task(std::nullopt, false, false);
  ASSERT_EQ(launched.outcome, tasks::PlayOutcome(tasks::Launched{}))
      << std::get<tasks::Failed>(launched.outcome).text;
  auto tokens = auth::load_cached_tokens();
  ASSERT_TRUE(tokens && tokens->mc);
  EXPECT_EQ(tokens->mc->access_token, auth->last_minecraft_token());

  auto exited = wait_for_event([](const events::AppEvent& event) {
    const auto* window = std::get_if<events::GameWindow>(&event);
    return window && window->show;
  });
  ASSERT_TRUE(exited.has_value());
  std::vector<std::string> texts = progress_texts(seen_events);
  std::vector<std::string> expected = {"게임 실행 준비 중", "게임 실행 중", "hide",
                                       "게임이 종료되었습니다 (1)", "show"};
  EXPECT_TRUE(in_order(texts, expected)) << fmt::format("{}", fmt::join(texts, " | "));
  EXPECT_EQ(game->working_dir(), chosen);
  std::vector<std::string> arguments = game->arguments();
  EXPECT_NE(std::find(arguments.begin(), arguments.end(), "-Xmx6144M"), arguments.end());
  auto join = std::find(arguments.begin(), arguments.end(), "--quickPlayMultiplayer");
  ASSERT_NE(join, arguments.end());
  ASSERT_NE(join + 1, arguments.end());
  EXPECT_EQ(*(join + 1), COMMUNITY_ADDRESS);
  EXPECT_FALSE(game::GAME_RUNNING.load());
  game::wait_detached_tasks_for_test();

  // A development launch: the development pack, joined to the development server.
  game->set_script(game_script());
  // The development target ignores the install request and brings its own pack up to date.
  tasks::PlayResult developer_launch = tasks::play_task("업데이트", false, true);
  ASSERT_EQ(developer_launch.outcome, tasks::PlayOutcome(tasks::Launched{}))
      << std::get<tasks::Failed>(developer_launch.outcome).text;
  EXPECT_GE(maker.request_count("/launcher/client-developer-current.json"), 1u);
  EXPECT_TRUE(fs::exists(chosen / "mods" / "orlune-dev.jar"));
  game::wait_detached_tasks_for_test();  // the game has ended and its monitors with it
  arguments = game->arguments();
  join = std::find(arguments.begin(), arguments.end(), "--quickPlayMultiplayer");
  ASSERT_NE(join, arguments.end());
  ASSERT_NE(join + 1, arguments.end());
  EXPECT_EQ(*(join + 1), DEVELOPMENT_ADDRESS);

  // No secret of the whole run reached the log.
  std::string log = log_text();
  for (const std::string& secret : auth->issued_secrets())
    EXPECT_EQ(log.find(secret), std::string::npos) << "secret in the log: " << secret;
  EXPECT_EQ(log.find(expired_minecraft_token), std::string::npos);
}

}  // namespace
}  // namespace orlune::end_to_end
