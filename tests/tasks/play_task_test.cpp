/*
 * Drives play_task end to end with installs faked. The fixture's install steps return a fixed
 * runtime path and platform version, record each install folder they receive, and install no
 * client, so a test can see which folder, if any, an install reached. Tests set the folder picker,
 * the game flags, saved settings or a stop token, then call play_task. They check the outcome,
 * whether a chosen folder and a reloaded login come back, the log text and the events.
 */
#include "tasks/play_task.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "game/detached.hpp"
#include "game/install.hpp"
#include "game/launch.hpp"
#include "launcher_fixture.hpp"
#include "settings/settings.hpp"

namespace orlune::tasks {
namespace {

namespace fs = std::filesystem;
using events::Progress;
using events::ProgressPhase;
using events::ProgressState;

// Fixture whose install steps touch neither network nor disk; only the platform step has an
// effect, appending the folder it is handed to folders_ under lock_.
class Play : public test::LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    game::reset_game_flags_for_test();
    // Steps that record the folder they were given and install nothing.
    game::InstallSteps steps;
    steps.runtime = [](std::stop_token) -> Result<fs::path> { return fs::path("/jdk/bin/java"); };
    steps.platform = [this](const fs::path& install, const fs::path&,
                            std::stop_token) -> Result<std::string> {
      std::lock_guard guard(lock_);
      folders_.push_back(install);
      return std::string("neoforge-21.1.249");
    };
    steps.client = [](const fs::path&, std::string_view, std::stop_token) -> Result<void> { return {}; };
    game::set_install_steps_for_test(steps);
  }
  void TearDown() override {
    // Detached game tasks are waited for before the flags are reset, so none of them still runs
    // when the next test starts.
    game::wait_detached_tasks_for_test();
    game::reset_game_flags_for_test();
    LauncherTest::TearDown();
  }

  std::vector<fs::path> install_folders() {
    std::lock_guard guard(lock_);
    return folders_;
  }

  std::vector<events::AppEvent> events_now() { return orlune::test::drain_events(*receiver); }

  std::mutex lock_;
  std::vector<fs::path> folders_;
};

// A picker returning nullopt ends the task with a NoFolder outcome, no chosen folder and no
// reloaded login, before any install step runs or any log line is written.
TEST_F(Play, CancelledPickerEndsWithoutInstallLaunchReloadOrLogLine) {
  set_folder_picker([](std::string_view, const fs::path&) { return std::nullopt; });
  PlayResult result = play_task("설치", true, false);
  EXPECT_EQ(result, (PlayResult{std::nullopt, std::nullopt, NoFolder{}}));
  EXPECT_TRUE(install_folders().empty());
  EXPECT_EQ(log_text(), "");
}

TEST_F(Play, ChosenFolderThenInstallCarriesBothStatuses) {
  const fs::path chosen = orlune::test::sandbox_root() / "games" / "orlune";
  set_folder_picker([&](std::string_view, const fs::path&) { return chosen; });
  PlayResult result = play_task("설치", true, false);
  ASSERT_TRUE(result.chosen_folder);
  EXPECT_EQ(result.chosen_folder->folder, chosen);
  // No manifest is routed on the fake host, and the chosen folder's status is expected to target
  // FALLBACK_RELEASE_VERSION.
  EXPECT_EQ(result.chosen_folder->status.target_version, game::FALLBACK_RELEASE_VERSION);
  ASSERT_TRUE(std::holds_alternative<Installed>(result.outcome));
  EXPECT_FALSE(std::get<Installed>(result.outcome).status.ready);
  EXPECT_EQ(result.account, std::nullopt);
  EXPECT_EQ(install_folders(), std::vector<fs::path>{chosen});
  // First install: nothing installed before the arrow.
  EXPECT_EQ(count_of(log_text(), "[INFO] 게임 받기 요청 · 없음 → 1.9.69-addon\n"), 1u) << log_text();
  Progress checking{"게임 파일 확인 중", ProgressPhase::Client, ProgressState::Working, 0};
  auto seen = events_now();
  EXPECT_NE(std::find(seen.begin(), seen.end(), events::AppEvent(checking)), seen.end());
}

// A plain file stands where a folder is needed, so the folder change fails: its text becomes the
// outcome, no folder is returned and the login is reloaded.
TEST_F(Play, FolderChangeFailureIsTheOutcomeAndReloadsTheLogin) {
  const fs::path file = orlune::test::sandbox_root() / "not-a-folder";
  orlune::test::write_file(file, "x");
  set_folder_picker([&](std::string_view, const fs::path&) { return file; });
  PlayResult result = play_task("설치", true, false);
  ASSERT_TRUE(std::holds_alternative<Failed>(result.outcome));
  EXPECT_FALSE(std::get<Failed>(result.outcome).text.empty());
  EXPECT_EQ(result.chosen_folder, std::nullopt);
  // account holds a value once the login was reloaded; the inner value is the profile, empty when
  // nobody is signed in.
  ASSERT_TRUE(result.account.has_value());
  EXPECT_TRUE(install_folders().empty());
}

TEST_F(Play, DevelopmentTargetLaunchesEvenWithAnInstallRequest) {
  PlayResult result = play_task("업데이트", false, true);
  // Even with an update request and no login, the development launch runs: no install log line, no
  // install folder, and its failure line once.
  EXPECT_EQ(result.outcome, PlayOutcome(Failed{std::string(game::NOT_SIGNED_IN_TEXT)}));
  // The failure reloaded the login: nobody is signed in.
  ASSERT_TRUE(result.account.has_value());
  EXPECT_FALSE(result.account->has_value());
  EXPECT_EQ(log_text().find("게임 받기 요청"), std::string::npos);
  EXPECT_EQ(count_of(log_text(), "[ERROR] 개발 서버 실행 실패 · 먼저 Microsoft 로그인을 완료해 주세요."), 1u);
  EXPECT_TRUE(install_folders().empty());
}

TEST_F(Play, InstallRequestWhileTheGameRunsInstallsNothing) {
  // With the game flagged as running, an install request returns at once with a status saying so:
  // no install, no log line, no event, no reloaded login.
  game::GAME_RUNNING.store(true);
  PlayResult result = play_task("업데이트", false, false);
  ASSERT_TRUE(std::holds_alternative<Installed>(result.outcome));
  EXPECT_TRUE(std::get<Installed>(result.outcome).status.game_running);
  EXPECT_EQ(result.account, std::nullopt);
  EXPECT_TRUE(install_folders().empty());
  EXPECT_EQ(log_text().find("게임 받기"), std::string::npos);
  EXPECT_TRUE(events_now().empty());
}

TEST_F(Play, InstallRequestWithoutAFolderFailsAndReloadsTheLogin) {
  // A stored login but no install path: the install fails with the no-folder text, logged once,
  // and the reloaded login carries the stored id.
  store_login(test::DEVELOPER_ID);
  PlayResult result = play_task("설치", false, false);
  EXPECT_EQ(result.outcome, PlayOutcome(Failed{std::string(game::NO_INSTALL_FOLDER_TEXT)}));
  ASSERT_TRUE(result.account && *result.account);
  EXPECT_EQ((*result.account)->id, test::DEVELOPER_ID);
  EXPECT_EQ(count_of(log_text(), "[ERROR] 게임 받기 실패 · 게임 설치 경로를 먼저 선택해 주세요.\n"), 1u);
  EXPECT_TRUE(install_folders().empty());
}

TEST_F(Play, AStopDuringTheRuntimeDownloadIsTheCancellation) {
  // The saved install path lets the install reach the runtime step, which replaces the fixture's
  // steps here.
  orlune::test::write_file(
      settings::settings_path(),
      R"({"installPath": )" + orlune::test::json_path(orlune::test::sandbox_root() / "g") + "}");
  std::stop_source stop;
  game::InstallSteps steps;
  steps.runtime = [&](std::stop_token) -> Result<fs::path> {
    stop.request_stop();  // as the window's closing does while the download runs
    return fail("request cancelled for https://runtime.test/jdk.zip");
  };
  game::set_install_steps_for_test(steps);
  // After a stop, the failure is reported as the cancellation text and the raw error never reaches
  // the log.
  PlayResult result = play_task("설치", false, false, stop.get_token());
  EXPECT_EQ(result.outcome, PlayOutcome(Failed{"설치가 취소되었습니다."}));
  EXPECT_EQ(count_of(log_text(), "request cancelled"), 0u) << log_text();
}

TEST_F(Play, LaunchWithoutAnInstallRequestRunsTheCommunityLaunch) {
  // No install request means a plain launch; with nobody signed in it fails with the not-signed-in
  // text and one launch failure line.
  PlayResult result = play_task(std::nullopt, false, false);
  EXPECT_EQ(result.outcome, PlayOutcome(Failed{std::string(game::NOT_SIGNED_IN_TEXT)}));
  EXPECT_EQ(count_of(log_text(), "[ERROR] 게임 실행 실패 · "), 1u);
}

}  // namespace
}  // namespace orlune::tasks
