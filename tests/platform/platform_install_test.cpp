#include <gtest/gtest.h>

#include "net/download.hpp"

#include <regex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "config/config.hpp"
#include "events/events.hpp"
#include "folders/folders.hpp"
#include "net/digest.hpp"
#include "net/http.hpp"
#include "os/os.hpp"
#include "platform/platform_install.hpp"
#include "support/archive_builders.hpp"
#include "support/event_drain.hpp"
#include "support/fake_java.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"
#include "support/platform_hosts.hpp"
#include "support/succeeded.hpp"

namespace orlune::platform {
namespace {

namespace fs = std::filesystem;
using events::Progress;
using events::ProgressPhase;
using events::ProgressState;
using test::FakeResponse;
using test::FakeServer;

const std::string MANIFEST_PATH = test::PLATFORM_MANIFEST_PATH;
const std::string BOOTSTRAP_PATH = test::BOOTSTRAP_PATH;
const std::string LOADER_FILE = test::LOADER_VERSION_FILE;
const std::string INSTALLER = test::LOADER_INSTALLER;

// Mojang's and the maker's hosts in one fake server.
class PlatformInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    events::reset_events_for_test();
    receiver = events::take_event_receiver();
    net::set_retry_wait_for_test(
        [this](std::chrono::seconds wait, std::stop_token) { waits.push_back(wait); });
    config::Endpoints endpoints = config::endpoints();
    endpoints.launcher_base_url = server.url("/launcher/");
    config::set_endpoints_for_test(endpoints);
    served = test::serve_platform(server, server, fixtures);
    java.set_script(installs());
  }

  void pin(const std::string& digest) {
    config::Endpoints endpoints = config::endpoints();
    endpoints.neoforge_bootstrap_sha256 = digest;
    config::set_endpoints_for_test(endpoints);
  }
  test::FakeJavaScript installs(int code = 0) {
    test::FakeJavaScript script = served.installer_script();
    script.out = "installed\n";
    script.exit_code = code;
    return script;
  }
  std::vector<Progress> progress_events() { return test::drain_events<Progress>(*receiver); }
  fs::path archive_path() const { return folders::user_data_dir() / "downloads" / bootstrap_archive_name(); }

  FakeServer server;
  std::optional<events::EventReceiver> receiver;
  std::vector<std::chrono::seconds> waits;
  fs::path fixtures = test::sandbox_root() / "fixtures";
  fs::path install = test::sandbox_root() / "games" / "orlune";
  test::FakeJava java{test::sandbox_root() / "jdk"};
  test::ServedPlatform served;
};

TEST_F(PlatformInstall, AFullInstallReportsInOrderWritesTheMarkerLastAndIsThenDone) {
  auto loader = ensure_platform_installed(install, java.program());
  ASSERT_TRUE(loader) << loader.error();
  EXPECT_EQ(*loader, "neoforge-21.1.249");

  std::vector<Progress> seen = progress_events();
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen.front(),
            (Progress{"Minecraft 설치 중", ProgressPhase::Platform, ProgressState::Working, 0}));
  EXPECT_EQ(seen.back(),
            (Progress{"게임 구성 요소 준비 완료", ProgressPhase::Platform, ProgressState::Done, 100}));
  auto at_65 =
      std::find(seen.begin(), seen.end(),
                Progress{"게임 구성 요소 설치 중", ProgressPhase::Platform, ProgressState::Working, 65});
  ASSERT_NE(at_65, seen.end());
  std::vector<int> before, after;
  for (auto it = seen.begin() + 1; it != at_65; ++it) {
    EXPECT_EQ(it->text, "Minecraft 설치 중");
    before.push_back(it->percent);
  }
  for (auto it = at_65 + 1; it != seen.end() - 1; ++it) {
    EXPECT_EQ(it->text, "Minecraft 설치 중");
    after.push_back(it->percent);
  }
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty());
  EXPECT_TRUE(std::is_sorted(before.begin(), before.end()));
  EXPECT_TRUE(std::is_sorted(after.begin(), after.end()));
  EXPECT_GE(before.front(), 5);
  EXPECT_EQ(before.back(), 60);
  EXPECT_GE(after.front(), 80);
  EXPECT_EQ(after.back(), 98);

  std::string marker = test::read_file(install / ".orlune-platform.json");
  std::smatch time;
  ASSERT_TRUE(std::regex_search(
      marker, time,
      std::regex("\"installedAt\": \"(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z)\"")));
  EXPECT_EQ(marker, platform_marker_text(time[1].str()));
  EXPECT_EQ(test::read_file(install / "versions/1.21.1/1.21.1.json"), served.game_json);
  EXPECT_EQ(test::read_file(install / "libraries" / INSTALLER), "fake installer");
  EXPECT_EQ(test::read_file(install / "versions/1.21.1/1.21.1.jar"), "client jar");
  EXPECT_EQ(test::read_file(install / "libraries/net/neoforged/fancy/2.0/fancy-2.0.jar"), "loader library");
  EXPECT_EQ(server.request_count("/wrong.json") + server.request_count("/second.json"), 0u);
  EXPECT_EQ(java.calls(), 1);
  EXPECT_EQ(installed_platform(install), "neoforge-21.1.249");

  std::size_t requests = server.requests().size();
  auto again = ensure_platform_installed(install, java.program());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, "neoforge-21.1.249");
  EXPECT_EQ(server.requests().size(), requests);
  // Only the check of the installed files is reported.
  EXPECT_EQ(progress_events(), (std::vector<Progress>{Progress{"게임 파일 확인 중", ProgressPhase::Platform,
                                                               ProgressState::Working, 0}}));
  EXPECT_EQ(java.calls(), 1);
}

TEST_F(PlatformInstall, TheMarkerExistsWhenTheLastEventArrives) {
  bool marker_seen = false;
  std::thread watcher([&] {
    while (auto event = receiver->receive()) {
      auto* progress = std::get_if<Progress>(&*event);
      if (progress != nullptr && progress->state == ProgressState::Done) {
        marker_seen = fs::exists(install / ".orlune-platform.json");
        return;
      }
    }
  });
  auto loader = ensure_platform_installed(install, java.program());
  watcher.join();
  ASSERT_TRUE(loader) << loader.error();
  EXPECT_TRUE(marker_seen);
}

TEST_F(PlatformInstall, AStoredArchiveWithThePinnedDigestIsReused) {
  test::write_file(archive_path(), served.bootstrap);
  ASSERT_TRUE(test::succeeded(ensure_platform_installed(install, java.program())));
  EXPECT_EQ(server.request_count(BOOTSTRAP_PATH), 0u);
}

TEST_F(PlatformInstall, AStaleArchiveIsDownloadedAgain) {
  test::write_file(archive_path(), "older archive");
  ASSERT_TRUE(test::succeeded(ensure_platform_installed(install, java.program())));
  EXPECT_EQ(server.request_count(BOOTSTRAP_PATH), 1u);
  EXPECT_EQ(test::read_file(archive_path()), served.bootstrap);
}

TEST_F(PlatformInstall, ADownloadedArchiveWithAnotherDigestIsDeleted) {
  server.route("GET", BOOTSTRAP_PATH, FakeResponse::text("not the archive"));
  auto failed = ensure_platform_installed(install, java.program());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "게임 구성 요소 검증에 실패했습니다.");
  EXPECT_FALSE(fs::exists(archive_path()));
  EXPECT_FALSE(fs::exists(install / ".orlune-platform.json"));
  EXPECT_EQ(java.calls(), 0);
}

// The archive comes as every game file does: one that arrived and cannot take its place is not
// fetched again, and the text names it.
TEST_F(PlatformInstall, AnArchiveThatCannotTakeItsPlaceIsFetchedOnceAndNamed) {
  test::write_file(archive_path() / "inside", "a folder in the way");
  auto failed = ensure_platform_installed(install, java.program());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(
      failed.error().starts_with("게임 구성 요소 다운로드 실패 (" + os::path_to_utf8(archive_path()) + ": "))
      << failed.error();
  EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
  EXPECT_EQ(server.request_count(BOOTSTRAP_PATH), 1u);
  EXPECT_TRUE(waits.empty());
  EXPECT_FALSE(fs::exists(net::part_path(archive_path())));
  EXPECT_EQ(test::read_file(archive_path() / "inside"), "a folder in the way");
  EXPECT_EQ(java.calls(), 0);
}

#ifdef _WIN32
// A stale archive that another program holds for good (a scanner): one wait for it, then the stop.
TEST_F(PlatformInstall, AHeldArchiveEndsAfterOneWaitNamingIt) {
  test::write_file(archive_path(), "older archive");
  HANDLE held = ::CreateFileW(archive_path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto start = std::chrono::steady_clock::now();
  auto failed = ensure_platform_installed(install, java.program());
  auto took = std::chrono::steady_clock::now() - start;
  ::CloseHandle(held);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(
      failed.error().starts_with("게임 구성 요소 다운로드 실패 (" + os::path_to_utf8(archive_path()) + ": "))
      << failed.error();
  EXPECT_EQ(server.request_count(BOOTSTRAP_PATH), 1u);
  EXPECT_TRUE(waits.empty());
  // One wait of about 2 s for the holder; three attempts waiting twice each took 12 s and more.
  EXPECT_LT(took, std::chrono::seconds(9));
  EXPECT_EQ(test::read_file(archive_path()), "older archive");
  EXPECT_FALSE(fs::exists(net::part_path(archive_path())));
  EXPECT_EQ(java.calls(), 0);
}
#endif

TEST_F(PlatformInstall, A404IsWrappedAfterThreeAttempts) {
  server.route("GET", BOOTSTRAP_PATH, FakeResponse::text("gone", 404));
  auto failed = ensure_platform_installed(install, java.program());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "게임 구성 요소 다운로드 실패 (다운로드 실패: HTTP 404)");
  EXPECT_EQ(server.request_count(BOOTSTRAP_PATH), 3u);
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(1), std::chrono::seconds(2)}));
}

TEST_F(PlatformInstall, AnUnreachableLauncherHostGivesTheNetworkTextUnwrapped) {
  config::Endpoints endpoints = config::endpoints();
  endpoints.launcher_base_url = "http://127.0.0.1:1/launcher/";
  config::set_endpoints_for_test(endpoints);
  auto failed = ensure_platform_installed(install, java.program());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), std::string(net::NETWORK_ERROR_TEXT));
}

TEST_F(PlatformInstall, AZipSlipArchiveLandsNothingOutsideLibraries) {
  test::write_zip(fixtures / "evil.zip", {test::file_entry(INSTALLER, "fake installer"),
                                          test::file_entry("../versions/evil.json", "x"),
                                          test::file_entry("../../../escaped.txt", "x")});
  std::string evil = test::read_file(fixtures / "evil.zip");
  pin(net::sha256_file(fixtures / "evil.zip").value());
  server.route("GET", BOOTSTRAP_PATH, FakeResponse::text(evil));
  auto failed = ensure_platform_installed(install, java.program());
  ASSERT_FALSE(failed);
  EXPECT_FALSE(fs::exists(install / "versions/evil.json"));
  EXPECT_FALSE(fs::exists(install.parent_path().parent_path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(install / "libraries" / INSTALLER));
  EXPECT_FALSE(fs::exists(install / ".orlune-platform.json"));
  EXPECT_EQ(java.calls(), 0);
}

TEST_F(PlatformInstall, ManifestFailures) {
  server.route("GET", MANIFEST_PATH, FakeResponse::text("busy", 503));
  auto busy = ensure_platform_installed(install, java.program());
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "HTTP 503");
  EXPECT_EQ(server.request_count(MANIFEST_PATH), 3u);
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(1), std::chrono::seconds(2)}));
  EXPECT_TRUE(fs::is_directory(install));

  server.route("GET", MANIFEST_PATH, FakeResponse::json(R"({"versions":[{"id":"1.21"},{"id":1.211}]})"));
  auto missing = ensure_platform_installed(install, java.program());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Minecraft 1.21.1 정보를 찾지 못했습니다.");
  EXPECT_EQ(server.request_count(MANIFEST_PATH), 4u);

  server.route("GET", MANIFEST_PATH, FakeResponse::json("{not json"));
  auto broken = ensure_platform_installed(install, java.program());
  ASSERT_FALSE(broken);
  EXPECT_FALSE(broken.error().empty());
}

TEST_F(PlatformInstall, AManifestThatNeverAnswersEndsAtTheStallLimit) {
  net::set_stall_timeout_for_test(std::chrono::milliseconds(150));
  FakeResponse silent = FakeResponse::json("{}");
  silent.delay = std::chrono::seconds(120);  // beyond the default stall limit too
  server.route("GET", MANIFEST_PATH, silent);
  auto started = std::chrono::steady_clock::now();
  auto result = ensure_platform_installed(install, java.program());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::string(net::NETWORK_ERROR_TEXT));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(PlatformInstall, AFailedInstallerLeavesNoMarkerAndTheNextRunReusesTheArchive) {
  java.set_script(installs(1));
  auto failed = ensure_platform_installed(install, java.program());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "게임 구성 요소 설치에 실패했습니다. 다시 시도해 주세요.");
  EXPECT_FALSE(fs::exists(install / ".orlune-platform.json"));
  EXPECT_EQ(server.request_count(BOOTSTRAP_PATH), 1u);

  java.set_script(installs(0));
  auto loader = ensure_platform_installed(install, java.program());
  ASSERT_TRUE(loader) << loader.error();
  EXPECT_EQ(server.request_count(MANIFEST_PATH), 2u);
  EXPECT_EQ(server.request_count(BOOTSTRAP_PATH), 1u);
  EXPECT_EQ(java.calls(), 2);
}

TEST_F(PlatformInstall, AMarkerForAnotherLoaderLeadsToAFullInstall) {
  test::write_file(install / ".orlune-platform.json", R"({"minecraft":"1.21.1","neoforge":"21.1.100"})");
  test::write_file(install / "versions/1.21.1/1.21.1.json", served.game_json);
  test::write_file(install / LOADER_FILE, served.loader_json);
  ASSERT_TRUE(test::succeeded(ensure_platform_installed(install, java.program())));
  EXPECT_NE(test::read_file(install / ".orlune-platform.json").find("\"neoforge\": \"21.1.249\""),
            std::string::npos);
  EXPECT_EQ(java.calls(), 1);
}

}  // namespace
}  // namespace orlune::platform
