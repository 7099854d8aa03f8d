#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "tasks/launcher_fixture.hpp"
#include "tasks/snapshot.hpp"

namespace orlune::tasks::test {
namespace {

using orlune::test::FakeResponse;
using orlune::test::sandbox_user_data;
using orlune::test::write_file;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

class SnapshotTest : public LauncherTest {};

TEST_F(SnapshotTest, NobodySignedInStartsNoRefresh) {
  host.route("GET", LIST_PATH, FakeResponse::json(list_body({DEVELOPER_ID})));
  write_file(settings::settings_path(), R"({"memoryGb": 8})");
  LauncherSnapshot snapshot = refresh_launcher_state_task();
  EXPECT_EQ(host.request_count(LIST_PATH), 0u);
  EXPECT_FALSE(snapshot.account.has_value());
  EXPECT_FALSE(snapshot.developer);
  EXPECT_EQ(snapshot.settings.memory_gb, 8u);
  EXPECT_EQ(snapshot.install_dir, sandbox_user_data() / "game");
  EXPECT_FALSE(snapshot.shaders.has_value());  // nothing installed: the switch is undetermined
  EXPECT_FALSE(snapshot.game_status.ready);
}

TEST_F(SnapshotTest, SignedInDeveloperIsToldFromTheFreshList) {
  store_login(DEVELOPER_ID, "Dev");
  host.route("GET", LIST_PATH, FakeResponse::json(list_body({DEVELOPER_ID})));
  fs::path install = orlune::test::sandbox_root() / "games";
  write_file(install / "config" / "iris.properties", "enableShaders=false\n");
  folders::set_install_path(install);
  LauncherSnapshot snapshot = refresh_launcher_state_task();
  EXPECT_EQ(host.request_count(LIST_PATH), 1u);
  ASSERT_TRUE(snapshot.account.has_value());
  EXPECT_EQ(snapshot.account->name, "Dev");
  EXPECT_TRUE(snapshot.developer);
  EXPECT_EQ(snapshot.install_dir, install);
  EXPECT_EQ(snapshot.shaders, false);

  // A second snapshot within the minute neither asks nor waits.
  snapshot = refresh_launcher_state_task();
  EXPECT_EQ(host.request_count(LIST_PATH), 1u);
  EXPECT_TRUE(snapshot.developer);
}

TEST_F(SnapshotTest, SlowListIsWaitedForAtMostTwoAndAHalfSeconds) {
  store_login(DEVELOPER_ID);
  // The list answers only once the snapshot is back, well within the refresh's own time-out.
  std::promise<void> snapshot_done;
  std::shared_future<void> answer = snapshot_done.get_future().share();
  host.route("GET", LIST_PATH,
             [answer, body = list_body({DEVELOPER_ID})](const orlune::test::RecordedRequest&) {
               answer.wait_for(std::chrono::minutes(1));
               return FakeResponse::json(body);
             });

  auto started = Clock::now();
  LauncherSnapshot snapshot = refresh_launcher_state_task();
  auto elapsed = Clock::now() - started;
  snapshot_done.set_value();
  EXPECT_GE(elapsed, std::chrono::milliseconds(2400));
  // A snapshot that waited for the refresh would end with the refresh's own time-out of 5 s.
  EXPECT_LT(elapsed, std::chrono::milliseconds(4500));
  EXPECT_FALSE(snapshot.developer);  // the list in use does not hold the id yet
  EXPECT_TRUE(snapshot.account.has_value());

  // The refresh went on alone; the next attempt waits for it, then skips by the minute rule.
  developer::refresh_developer_accounts(false);
  EXPECT_EQ(host.request_count(LIST_PATH), 1u);
  EXPECT_TRUE(developer::is_developer_account(DEVELOPER_ID));
  // The event follows the release of the refresh lock, so it may arrive just after.
  std::size_t changed = 0;
  for (auto deadline = Clock::now() + std::chrono::seconds(60); changed == 0 && Clock::now() < deadline;) {
    changed += list_changed_events();
    if (changed == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(changed + list_changed_events(), 1u);
}

}  // namespace
}  // namespace orlune::tasks::test
