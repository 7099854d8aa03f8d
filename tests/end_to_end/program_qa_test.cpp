// The launcher program as it runs for a player, in this process and drawn offscreen, against
// fakes of every peer: the screenshot mode opens the window, saves both panels and ends it.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "app/entry.hpp"
#include "common/stop_wait.hpp"
#include "config/config.hpp"
#include "crypto/crypto.hpp"
#include "end_to_end/launcher_world.hpp"
#include "events/events.hpp"
#include "os/message_box.hpp"
#include "os/os.hpp"
#include "support/digests.hpp"
#include "support/fake_java.hpp"
#include "support/guards.hpp"
#include "support/window_platform.hpp"
#include "tasks/startup.hpp"
#include "updater/update_check.hpp"
#include "updater/update_state.hpp"

namespace orlune::end_to_end {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Ends the whole test program when a run does not end by itself in time.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([limit](std::stop_token stop) {
          if (common::sleep_or_stop(limit, stop)) {
            std::fprintf(stderr, "the launcher did not end within %lld s\n",
                         static_cast<long long>(limit.count()));
            std::_Exit(2);
          }
        }) {}

 private:
  std::jthread thread_;
};

bool is_loopback(const std::string& url) {
  return url.starts_with("http://127.0.0.1:") || url.starts_with("https://127.0.0.1:");
}

// What a start that failed writes on standard error, as the death test sees it: under Wine a child
// writes to the Unix standard error of whoever started Wine, whatever handles it was given.
#ifdef _WIN32
constexpr const char* STANDARD_ERROR_OF_A_FAILED_START = "";
#else
constexpr const char* STANDARD_ERROR_OF_A_FAILED_START = "Error: .*Qt platform plugin";
#endif

// Every address that the launcher sends to.
std::vector<std::string*> peer_addresses(config::Endpoints& e) {
  return {&e.launcher_base_url,        &e.download_base_url,      &e.version_manifest_url,
          &e.default_library_base_url, &e.asset_objects_base_url, &e.adoptium_api_url,
          &e.msa_device_code_url,      &e.msa_token_url,          &e.xbox_device_auth_url,
          &e.xbox_sisu_authorize_url,  &e.xbox_sisu_root_url,     &e.minecraft_login_url,
          &e.minecraft_profile_url,    &e.server_status_url};
}

class ProgramRun : public LauncherWorld {
 protected:
  void SetUp() override {
    LauncherWorld::SetUp();
    // The program takes the event channel itself.
    receiver.reset();
    events::reset_events_for_test();
    updater::reset_updater_for_test();  // a run before this one in the process has checked
    shots = test::sandbox_root() / "shots" / "qa";
  }

  // Every address that the launcher sends to must be a fake here; a forgotten one fails the test
  // before anything is sent.
  void expect_only_fakes() {
    config::Endpoints e = config::endpoints();
    for (const std::string* url : peer_addresses(e)) ASSERT_TRUE(is_loopback(*url)) << *url;
  }

  void serve_feed(const std::string& version, const std::string& path, const std::string& sha512) {
    maker.route("GET", "/launcher/latest.yml",
                test::FakeResponse::text("version: " + version + "\npath: " + path + "\nsha512: " + sha512 +
                                         "\nreleaseDate: '2026-12-01T00:00:00.000Z'\n"));
  }

  void TearDown() override {
    updater::reset_updater_for_test();
    LauncherWorld::TearDown();
  }

  int run_program() {
    expect_only_fakes();
    if (HasFatalFailure()) return -1;
    test::EnvGuard platform("QT_QPA_PLATFORM", test::window_platform(test::sandbox_root()));
    test::EnvGuard qa("ORLUNE_QA_SHOTS", shots.string());
    test::EnvGuard checks("ORLUNE_UPDATE_DEV", "1");  // this build folder would count as a development run
    Watchdog watchdog(60s);
    return app::run_program();
  }

  QImage shot(const char* name) { return QImage(QString::fromStdString((shots / name).string())); }

  fs::path shots;
};

// Whether the pixel is the accent blue; the probes lie inside flat accent areas.
::testing::AssertionResult is_accent(const QImage& image, int x, int y) {
  QColor c = image.pixelColor(x, y);
  QColor accent(47, 123, 246);
  if (std::abs(c.red() - accent.red()) <= 12 && std::abs(c.green() - accent.green()) <= 12 &&
      std::abs(c.blue() - accent.blue()) <= 12 && c.alpha() == 255)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is rgba(" << c.red() << ", "
                                       << c.green() << ", " << c.blue() << ", " << c.alpha() << ")";
}

// Beside the icon of the play tab and of the settings tab in the side bar.
constexpr int TAB_X = 20;
constexpr int PLAY_TAB_Y = 95;
constexpr int SETTINGS_TAB_Y = 145;

TEST_F(ProgramRun, TheScreenshotModeSavesBothPanelsAndEnds) {
  serve_feed("0.3.0", "ORLUNE-Launcher-0.3.0.exe", "AAAA");
  ASSERT_EQ(run_program(), 0);

  for (const char* name : {"play.png", "settings.png"}) {
    QImage image = shot(name);
    ASSERT_FALSE(image.isNull()) << name;
    EXPECT_EQ(image.width(), 1120) << name;
    EXPECT_EQ(image.height(), 720) << name;
    EXPECT_TRUE(image.hasAlphaChannel()) << name;
    EXPECT_EQ(image.depth(), 32) << name;
  }
  // The build keeps the last run's pictures for a look (the test tree names the folder).
  if (const char* keep = std::getenv("ORLUNE_TEST_KEEP_SHOTS"); keep != nullptr && *keep != '\0') {
    std::error_code error;
    fs::create_directories(os::path_from_utf8(keep), error);
    for (const char* name : {"play.png", "settings.png"}) {
      fs::copy_file(shots / name, os::path_from_utf8(keep) / name, fs::copy_options::overwrite_existing,
                    error);
    }
  }
  QImage play = shot("play.png");
  QImage settings = shot("settings.png");
  EXPECT_TRUE(is_accent(play, TAB_X, PLAY_TAB_Y));
  EXPECT_FALSE(is_accent(play, TAB_X, SETTINGS_TAB_Y));
  EXPECT_TRUE(is_accent(play, 122, 430));  // the main button, left of its label
  EXPECT_TRUE(is_accent(settings, TAB_X, SETTINGS_TAB_Y));
  EXPECT_FALSE(is_accent(settings, TAB_X, PLAY_TAB_Y));
  EXPECT_TRUE(is_accent(settings, 295, 235));   // the chosen 6 GB, left of its label
  EXPECT_FALSE(is_accent(settings, 149, 235));  // 4 GB is not chosen

  std::vector<std::string> log = test::launcher_log_lines();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "[INFO] " + std::string(tasks::START_LINE));
  EXPECT_GE(status_api.request_count(std::string("/v2/status/java/") + COMMUNITY_ADDRESS), 1u);
  EXPECT_GE(maker.request_count("/launcher/latest.yml"), 1u);
}

TEST_F(ProgramRun, AnUpdateStagedDuringTheRunIsHandedOverAtTheEnd) {
  test::FakeJava installer(test::sandbox_root() / "installer");
  // The downloaded copy of the stand-in records where `installer` looks.
  std::string bytes = test::fake_program_bytes();
  test::write_file(updater::updates_dir() / test::fake_program_side_name("ORLUNE-Launcher-0.3.1.exe"),
                   test::fake_program_side_text(installer.record_dir()));
  maker.route("GET", "/launcher/ORLUNE-Launcher-0.3.1.exe", test::FakeResponse::text(bytes));
  serve_feed("0.3.1", "ORLUNE-Launcher-0.3.1.exe", test::sha512_base64(bytes));
  ASSERT_EQ(run_program(), 0);
  std::vector<std::string> log = test::launcher_log_lines();
  ASSERT_TRUE(installer.wait_for_runs(1));
  EXPECT_EQ(installer.arguments(), (std::vector<std::string>{"--updated", "/S"}));
  EXPECT_NE(std::find(log.begin(), log.end(), "[INFO] 런처 업데이트 · 닫을 때 설치 · 0.3.1"), log.end());
}

TEST_F(ProgramRun, WithoutADisplayTheRunFailsWithAnErrorLineAndStillHandsOver) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows always has a display for the window";
#endif
  test::FakeJava installer(test::sandbox_root() / "installer");
  fs::path staged = test::sandbox_root() / "updates" / "ORLUNE-Launcher-0.3.1.exe";
  test::install_fake_program(staged, installer.record_dir());
  updater::reset_updater_for_test(
      {}, updater::StagedUpdate{"0.3.1", test::sha512_base64(test::read_file(staged)), staged});
  test::EnvGuard platform("QT_QPA_PLATFORM", std::nullopt);
  test::EnvGuard x("DISPLAY", std::nullopt);
  test::EnvGuard wayland("WAYLAND_DISPLAY", std::nullopt);
  std::vector<std::string> shown;
  os::ERROR_MESSAGE_SHOWER.replace([&](std::string_view title, std::string_view text) {
    shown.push_back(std::string(title) + " | " + std::string(text));
  });
  Watchdog watchdog(60s);
  ::testing::internal::CaptureStderr();
  int code = app::run_program();
  std::string error = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(error.starts_with("Error: ")) << error;
  EXPECT_NE(error.find("DISPLAY"), std::string::npos) << error;
  // The same text for a player without a console, once, and in the log.
  std::string text = error.substr(std::string_view("Error: ").size());
  if (!text.empty() && text.back() == '\n') text.pop_back();
  EXPECT_EQ(shown, (std::vector<std::string>{"ORLUNE Launcher | " + text}));
  std::vector<std::string> log = test::launcher_log_lines();
  EXPECT_NE(std::find(log.begin(), log.end(), "[ERROR] Error: " + text), log.end());
  ASSERT_TRUE(installer.wait_for_runs(1));
  EXPECT_EQ(installer.arguments(), (std::vector<std::string>{"--updated", "/S"}));
}

// Qt ends the process itself when its platform cannot start; the player still sees the text, once.
// The run is a child process of its own, which has the test's environment but not its sandbox: it
// records each message in the temporary folder that both share.
TEST(ProgramStart, APlatformThatCannotStartEndsTheRunWithOneMessage) {
#ifdef _WIN32
  // Seen under Wine: after its fatal message the window program does not end within a minute (the
  // runtime's abort waits at a box for a person), so only the message's way can be checked there.
  GTEST_SKIP() << "on Windows the program that Qt ends fatally waits at a box for a person";
#endif
  const fs::path record = os::temp_dir() / "messages.txt";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Nothing is sent before the window opens; should it open all the same, nothing leaves
        // this machine.
        config::Endpoints e = config::endpoints();
        for (std::string* url : peer_addresses(e)) *url = "https://127.0.0.1:9/";
        config::set_endpoints_for_test(e);
        test::EnvGuard platform("QT_QPA_PLATFORM", "no-such-platform");
        os::ERROR_MESSAGE_SHOWER.replace([](std::string_view title, std::string_view text) {
          std::string line = std::string(title) + " | " + std::string(text);
          std::replace(line.begin(), line.end(), '\n', ' ');
          std::ofstream(os::temp_dir() / "messages.txt", std::ios::app) << line << '\n';
        });
        Watchdog watchdog(60s);
        app::run_program();
      },
      ::testing::ExitedWithCode(1), STANDARD_ERROR_OF_A_FAILED_START);
  std::string messages = test::read_file(record);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
  EXPECT_TRUE(messages.starts_with("ORLUNE Launcher | ")) << messages;
  EXPECT_NE(messages.find("Qt platform plugin"), std::string::npos) << messages;
}

}  // namespace
}  // namespace orlune::end_to_end
