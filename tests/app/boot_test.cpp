// The window's first state, its boot jobs and when they start, and the window events as messages.
#include "app/boot.hpp"
#include "app/entry.hpp"

#include <gtest/gtest.h>

#include "app_support.hpp"
#include "support/guards.hpp"
#include "ui/ui_support.hpp"
#include "updater/update_state.hpp"

namespace orlune::app {
namespace {

using namespace std::chrono_literals;
using test::describe;
using test::Lines;

// A fixed boot instant 500 s after the clock's zero, so last_refresh and the 30 s focus window
// have a known base.
const MonotonicTime BOOT = MonotonicTime{} + 500s;

class Boot : public ::testing::Test {
 protected:
  // A Qt application must exist before any App is built. The updater state is reset on both sides,
  // so no test sees another's state.
  void SetUp() override {
    orlune::test::qt_app();
    updater::reset_updater_for_test();
  }
  void TearDown() override { updater::reset_updater_for_test(); }
};

TEST_F(Boot, TheFirstStateWaitsForTheSnapshot) {
  updater::UpdateState staged;
  staged.status = updater::UpdateStatus::Ready;
  staged.version = "0.3.1";
  // Installed before initial_app, so the test can check that App takes this state as its own.
  updater::reset_updater_for_test(staged);
  // nullopt unsets the variable, so qa_folder must stay empty.
  test::EnvGuard qa(std::string(QA_SHOTS_VARIABLE).c_str(), std::nullopt);
  App app = initial_app(BOOT);
  EXPECT_FALSE(app.window_id.has_value());
  EXPECT_FALSE(app.nudge.has_value());
  EXPECT_TRUE(app.logo.valid());
  EXPECT_EQ(app.game_status, game::GameStatus{});
  EXPECT_EQ(app.status_text, "준비 중…");
  EXPECT_EQ(app.status_note, "");
  EXPECT_FALSE(app.install_path.has_value());
  EXPECT_FALSE(app.account.has_value());
  EXPECT_FALSE(app.signed_in);
  EXPECT_FALSE(app.progress_text.has_value());
  EXPECT_EQ(app.updater, staged);  // the state at boot, read once
  EXPECT_FALSE(app.qa_folder.has_value());
  EXPECT_FALSE(app.notice.has_value());
  EXPECT_EQ(app.last_refresh, BOOT);
  ASSERT_NE(app.backdrop, nullptr);
  EXPECT_EQ(app.window_size, (ui::Size{1120, 720}));
  EXPECT_EQ(app.generation, 0u);
  EXPECT_EQ(app.server_status.kind, status::ServerStatusKind::Checking);
  EXPECT_EQ(app.memory_gb, 6u);
  EXPECT_FALSE(app.shaders.known);
  EXPECT_FALSE(app.settings_open || app.loaded || app.install_path_set || app.signing_in || app.developer ||
               app.busy);
}

TEST_F(Boot, TheScreenshotFolderIsTakenAsSetEvenWhenEmpty) {
#ifndef _WIN32
  // Windows' C runtime holds no empty variable: setting one to "" in a running program removes it.
  {
    test::EnvGuard qa(std::string(QA_SHOTS_VARIABLE).c_str(), "");
    // A variable that is set but empty gives an empty path, not nullopt.
    EXPECT_EQ(initial_app(BOOT).qa_folder, std::filesystem::path());
  }
#endif
  test::EnvGuard qa(std::string(QA_SHOTS_VARIABLE).c_str(), "/tmp/shots");
  EXPECT_EQ(initial_app(BOOT).qa_folder, std::filesystem::path("/tmp/shots"));
}

TEST_F(Boot, TheBootJobsStartOnceTheWindowIsOpenAndOnlyOnce) {
  App app = initial_app(BOOT);
  bool booted = false;
  // Before the window exists nothing of the boot starts.
  EXPECT_EQ(describe(update_then_boot(app, booted, WindowEvent{7, ui::window::Focused{}}, BOOT)),
            Lines{"job PrefetchDeveloperAccounts"});
  // A focus before Opened only prefetches accounts and leaves booted false.
  EXPECT_FALSE(booted);

  // Refresh and server status start at once; only the update check waits 1500 in the delay's unit.
  Lines boot{"job RefreshLauncherState", "job FetchServerStatus", "job UpdateCheck after 1500"};
  EXPECT_EQ(
      describe(update_then_boot(app, booted, WindowEvent{7, ui::window::Opened{{0, 0}, {1120, 720}}}, BOOT)),
      boot);
  // Opened records the window's id.
  EXPECT_EQ(app.window_id, 7u);
  // A second Opened starts nothing, because booted is already true.
  EXPECT_EQ(
      describe(update_then_boot(app, booted, WindowEvent{7, ui::window::Opened{{0, 0}, {1120, 720}}}, BOOT)),
      Lines{});
  // Focus within 30 s of the boot refreshes nothing.
  EXPECT_EQ(describe(update_then_boot(app, booted, WindowEvent{7, ui::window::Focused{}}, BOOT + 30s)),
            Lines{"job PrefetchDeveloperAccounts"});
}

TEST_F(Boot, EveryWindowEventBecomesAMessageAndTheIgnoredOnesChangeNothing) {
  App app = initial_app(BOOT);
  app.window_id = 3;
  // window_message wraps the event as a Message inside a std::any and keeps the window id.
  auto message = window_message(3, ui::window::FileDropped{"/home/steve/a.txt"});
  ASSERT_TRUE(message.has_value());
  Message* inner = std::any_cast<Message>(&*message);
  ASSERT_NE(inner, nullptr);
  ASSERT_TRUE(std::holds_alternative<WindowEvent>(*inner));
  EXPECT_EQ(std::get<WindowEvent>(*inner).window, 3u);
  auto backdrop = app.backdrop;
  // With booted already true, only the event itself is handled; a dropped file changes neither the
  // backdrop nor the generation.
  bool booted = true;
  EXPECT_EQ(describe(update_then_boot(app, booted, std::move(*inner), BOOT)), Lines{});
  EXPECT_EQ(app.backdrop, backdrop);
  EXPECT_EQ(app.generation, 0u);
}

TEST_F(Boot, TheOneWindowAndTheFontsOfTheLauncher) {
  // One frameless, resizable window: 1120 x 720 to start, at least 1040 x 672, with no largest
  // size.
  ui::WindowSettings window = launcher_window_settings();
  EXPECT_EQ(window.title, "ORLUNE Launcher");
  EXPECT_EQ(window.size, (ui::Size{1120, 720}));
  EXPECT_EQ(window.min_size, (ui::Size{1040, 672}));
  EXPECT_FALSE(window.max_size.has_value());
  EXPECT_FALSE(window.decorations);
  EXPECT_TRUE(window.resizable && window.centered && window.accept_file_drops);
  EXPECT_TRUE(window.drop_shadow && window.rounded_corners);
  EXPECT_FALSE(window.skip_taskbar);
  ASSERT_TRUE(window.icon.valid());
  EXPECT_EQ(window.icon.size(), (ui::Size{512, 512}));
  ui::ApplicationSettings application = launcher_application_settings();
  // Pretendard Regular at 16 is the default text of the whole application.
  EXPECT_EQ(application.default_font, (ui::Font{"Pretendard", ui::Weight::Regular}));
  EXPECT_EQ(application.default_text_size, 16.0f);
}

}  // namespace
}  // namespace orlune::app
