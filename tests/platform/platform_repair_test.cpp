/*
 * Tests `ensure_platform_installed` as a check-and-repair pass, and `check_platform_files` on its
 * own. The fixture installs a complete platform from a fake server and a fake Java installer. Each
 * test then damages that install and asserts which paths are requested again, how often the
 * installer runs, which progress events arrive, and that the files end with the served bytes. The
 * server's request log and the Java call count grow over a whole test, so tests take a count
 * before a pass and compare only what comes after. Further tests bound the asset index size and
 * the peak allocation of a check and of a repair.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stop_token>

#include "asset_index_shapes.hpp"
#include "config/config.hpp"
#include "events/events.hpp"
#include "net/download.hpp"
#include "platform/game_files.hpp"
#include "platform/platform_check.hpp"
#include "platform/platform_install.hpp"
#include "support/allocation_peak.hpp"
#include "support/archive_builders.hpp"
#include "support/digests.hpp"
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

// Objects are stored by SHA-1, with the first two hex characters as a subfolder. A hash starting
// "ab12" gives "/objects/ab/ab12…".
std::string object_path(const std::string& bytes) {
  std::string hash = test::sha1_of(bytes);
  return "/objects/" + hash.substr(0, 2) + "/" + hash;
}

// The same layout on disk under `assets/objects`, so a test can damage exactly the object whose
// bytes it knows.
fs::path object_file(const fs::path& install, const std::string& bytes) {
  std::string hash = test::sha1_of(bytes);
  return install / "assets/objects" / hash.substr(0, 2) / hash;
}

// The first event of every pass; a pass that finds nothing to repair emits only this one.
const Progress CHECKING{"게임 파일 확인 중", ProgressPhase::Platform, ProgressState::Working, 0};
// The last event of a pass that repaired something.
const Progress READY{"게임 구성 요소 준비 완료", ProgressPhase::Platform, ProgressState::Done, 100};

// A platform installed through the fake hosts, then damaged.
class PlatformRepair : public ::testing::Test {
 protected:
  void SetUp() override {
    // Events are reset before the receiver is taken, so the receiver starts empty for this test.
    events::reset_events_for_test();
    receiver = events::take_event_receiver();
    // Retry waits become no-ops, so failing downloads in these tests do not sleep.
    net::set_retry_wait_for_test([](std::chrono::seconds, std::stop_token) {});
    config::Endpoints endpoints = config::endpoints();
    endpoints.launcher_base_url = server.url("/launcher/");
    config::set_endpoints_for_test(endpoints);
    served = test::serve_platform(server, server, fixtures);
    test::FakeJavaScript installer = served.installer_script();
    installer.out = "installed\n";
    java.set_script(installer);
  }

  // A complete install in its own folder; the events and requests of the install are behind.
  fs::path ready_install(const std::string& name) {
    fs::path install = test::sandbox_root() / "games" / name;
    // Success is only expected, not asserted, so the path is returned even on failure. Draining
    // afterwards leaves the receiver holding only events of the next pass.
    auto loader = ensure_platform_installed(install, java.program());
    EXPECT_TRUE(loader) << loader.error();
    test::drain_events(*receiver);
    return install;
  }
  // Paths asked of the fake hosts since the `from`-th request, sorted.
  std::vector<std::string> paths_since(std::size_t from) const {
    std::vector<std::string> paths;
    auto requests = server.requests();
    for (std::size_t i = from; i < requests.size(); ++i) paths.push_back(requests[i].path);
    // Sorting makes the comparison independent of the order in which requests were made.
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  // Every platform file with the bytes the hosts serve.
  void expect_complete(const fs::path& install) {
    EXPECT_EQ(test::read_file(install / "versions/1.21.1/1.21.1.jar"), "client jar");
    EXPECT_EQ(test::read_file(install / "libraries/org/example/lib/1.0/lib-1.0.jar"), "library jar");
    EXPECT_EQ(test::read_file(install / "libraries/org/example/plain/1.0/plain-1.0.jar"),
              "library without digest");
    EXPECT_EQ(test::read_file(install / "libraries/net/neoforged/fancy/2.0/fancy-2.0.jar"), "loader library");
    EXPECT_EQ(test::read_file(install / "libraries" / test::LOADER_MADE_LIBRARY),
              "made by the loader's install");
    EXPECT_EQ(test::read_file(object_file(install, "asset bytes")), "asset bytes");
    EXPECT_EQ(test::read_file(object_file(install, "second asset")), "second asset");
  }

  FakeServer server;
  std::optional<events::EventReceiver> receiver;
  fs::path fixtures = test::sandbox_root() / "fixtures";
  // `calls()` counts installer runs over the whole test.
  test::FakeJava java{test::sandbox_root() / "jdk"};
  test::ServedPlatform served;
};

TEST_F(PlatformRepair, ACompleteInstallIsCheckedAndLeftAsItIs) {
  fs::path install = ready_install("complete");
  std::string marker = test::read_file(install / PLATFORM_MARKER_FILE);
  // Only requests after this count belong to the second pass.
  std::size_t requests = server.requests().size();

  auto loader = ensure_platform_installed(install, java.program());
  ASSERT_TRUE(loader) << loader.error();
  EXPECT_EQ(*loader, "neoforge-21.1.249");
  // Not even the platform manifest is asked for when everything is intact.
  EXPECT_EQ(paths_since(requests), std::vector<std::string>{});
  EXPECT_EQ(test::drain_events<Progress>(*receiver), std::vector<Progress>{CHECKING});
  // One run, from `ready_install`; the check does not rerun the installer.
  EXPECT_EQ(java.calls(), 1);
  // The marker is left byte for byte, so a passing check does not rewrite it.
  EXPECT_EQ(test::read_file(install / PLATFORM_MARKER_FILE), marker);
}

// `requested` lists the paths the repair must fetch, in any order; the test sorts a copy before
// comparing.
struct Damage {
  const char* name;
  std::function<void(const fs::path& install)> apply;
  std::vector<std::string> requested;
  // Whether the loader's install runs again.
  bool loader_again = false;
};

TEST_F(PlatformRepair, EachDamagedFileIsFetchedAgainAndNothingElse) {
  // Files written by the loader's install have no download of their own, so they list no requests
  // and rerun the installer instead.
  const std::vector<Damage> damages = {
      {"library overwritten, same size",
       [](const fs::path& i) {
         // "LIBRARY JAR" has the same 11 characters as "library jar", so a size check alone cannot
         // find it; only the digest can.
         test::write_file(i / "libraries/org/example/lib/1.0/lib-1.0.jar", "LIBRARY JAR");
       },
       {"/lib-1.0.jar"}},
      {"library gone",
       [](const fs::path& i) { fs::remove(i / "libraries/org/example/lib/1.0/lib-1.0.jar"); },
       {"/lib-1.0.jar"}},
      {"library without a digest gone",
       [](const fs::path& i) { fs::remove(i / "libraries/org/example/plain/1.0/plain-1.0.jar"); },
       {"/plain-1.0.jar"}},
      {"loader library gone",
       [](const fs::path& i) { fs::remove(i / "libraries/net/neoforged/fancy/2.0/fancy-2.0.jar"); },
       {"/fancy-2.0.jar"}},
      {"client jar truncated",
       [](const fs::path& i) { test::write_file(i / "versions/1.21.1/1.21.1.jar", "client"); },
       {"/client.jar"}},
      {"asset gone",
       [](const fs::path& i) { fs::remove(object_file(i, "asset bytes")); },
       {object_path("asset bytes")}},
      {"asset of another size",
       [](const fs::path& i) { test::write_file(object_file(i, "second asset"), "second asset, longer"); },
       {object_path("second asset")}},
      {"asset index damaged",
       [](const fs::path& i) { test::write_file(i / "assets/indexes/17.json", "{}"); },
       {"/index/17.json"}},
      {"two files at once",
       [](const fs::path& i) {
         fs::remove(i / "versions/1.21.1/1.21.1.jar");
         fs::remove(object_file(i, "asset bytes"));
       },
       {"/client.jar", object_path("asset bytes")}},
      {"loader-made file gone",
       [](const fs::path& i) { fs::remove(i / "libraries" / test::LOADER_MADE_LIBRARY); },
       {},
       true},
      {"loader-made file damaged",
       [](const fs::path& i) { test::write_file(i / "libraries" / test::LOADER_MADE_LIBRARY, "damaged"); },
       {},
       true},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    // Each damage gets its own folder, so one case cannot leave state for the next.
    fs::path install = ready_install(damage.name);
    damage.apply(install);
    int installer_runs = java.calls();
    std::size_t requests = server.requests().size();

    auto loader = ensure_platform_installed(install, java.program());
    ASSERT_TRUE(loader) << loader.error();
    EXPECT_EQ(*loader, "neoforge-21.1.249");
    std::vector<std::string> expected = damage.requested;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths_since(requests), expected);
    // The installer runs one more time only for damage to a loader-made file.
    EXPECT_EQ(java.calls(), installer_runs + (damage.loader_again ? 1 : 0));
    expect_complete(install);
    EXPECT_EQ(installed_platform(install), "neoforge-21.1.249");

    std::vector<Progress> seen = test::drain_events<Progress>(*receiver);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), CHECKING);
    EXPECT_EQ(seen.back(), READY);
    // Between the first and last events, only the two install-progress texts may appear, any
    // number of times.
    for (auto it = seen.begin() + 1; it != seen.end() - 1; ++it) {
      EXPECT_TRUE(it->text == "Minecraft 설치 중" || it->text == "게임 구성 요소 설치 중") << it->text;
    }

    // Repaired: the next pass only checks.
    requests = server.requests().size();
    // A second pass over the repaired install must find nothing and fetch nothing.
    ASSERT_TRUE(test::succeeded(ensure_platform_installed(install, java.program())));
    EXPECT_EQ(paths_since(requests), std::vector<std::string>{});
    EXPECT_EQ(test::drain_events<Progress>(*receiver), std::vector<Progress>{CHECKING});
  }
}

TEST_F(PlatformRepair, AFailedRepairGivesTheDownloadTextAndTheNextPassRepairs) {
  fs::path install = ready_install("failing");
  fs::remove(install / "versions/1.21.1/1.21.1.jar");
  // Replaces the route so that only this download fails.
  server.route("GET", "/client.jar", FakeResponse::text("gone", 404));
  auto failed = ensure_platform_installed(install, java.program());
  ASSERT_FALSE(failed);
  // The download failure becomes the pass's error, together with the HTTP status.
  EXPECT_EQ(failed.error(), "다운로드 실패: HTTP 404");
  // A failed download leaves no file behind at the target.
  EXPECT_FALSE(fs::exists(install / "versions/1.21.1/1.21.1.jar"));
  // Only the checking event; no ready event follows a failed repair.
  EXPECT_EQ(test::drain_events<Progress>(*receiver), std::vector<Progress>{CHECKING});
  EXPECT_EQ(installed_platform(install),
            "neoforge-21.1.249");  // the marker stays: the next pass checks again

  // Restores the bytes, so the next pass can refetch the file.
  server.route("GET", "/client.jar", FakeResponse::text("client jar"));
  ASSERT_TRUE(test::succeeded(ensure_platform_installed(install, java.program())));
  expect_complete(install);
}

TEST_F(PlatformRepair, ALoaderMadeFileThatTheInstallDoesNotBringBackFailsWithItsPath) {
  fs::path install = ready_install("loader-made");
  fs::remove(install / "libraries" / test::LOADER_MADE_LIBRARY);
  // The bootstrap archive no longer holds it.
  test::write_zip(fixtures / "bare.zip", {test::file_entry(test::LOADER_INSTALLER, "fake installer")});
  std::string bare = test::read_file(fixtures / "bare.zip");
  server.route("GET", test::BOOTSTRAP_PATH, FakeResponse::text(bare));
  config::Endpoints endpoints = config::endpoints();
  // The expected digest is updated so the archive passes verification, and the failure comes from
  // the missing library itself.
  endpoints.neoforge_bootstrap_sha256 = test::sha256_of(bare);
  config::set_endpoints_for_test(endpoints);

  auto failed = ensure_platform_installed(install, java.program());
  ASSERT_FALSE(failed);
  // The error names the native path of the file that was not brought back.
  EXPECT_EQ(failed.error(), "다운로드 주소가 없습니다: " +
                                test::native_path(install / "libraries" / test::LOADER_MADE_LIBRARY));
  // Two fetches: one by the first install and one by this pass.
  EXPECT_EQ(server.request_count(test::BOOTSTRAP_PATH), 2u);
}

TEST_F(PlatformRepair, AnUnreadableLoaderVersionInstallsThePlatformAgain) {
  fs::path install = ready_install("unreadable");
  // A lone "{" cannot be parsed.
  test::write_file(install / test::LOADER_VERSION_FILE, "{");
  std::size_t requests = server.requests().size();
  auto loader = ensure_platform_installed(install, java.program());
  ASSERT_TRUE(loader) << loader.error();
  // Every file is still in place: only the manifest is asked for, and the installer runs again.
  EXPECT_EQ(paths_since(requests), std::vector<std::string>{test::PLATFORM_MANIFEST_PATH});
  // Two runs: the first install and this pass.
  EXPECT_EQ(java.calls(), 2);
  // The installer's run restores the served version JSON.
  EXPECT_EQ(test::read_file(install / test::LOADER_VERSION_FILE), served.loader_json);
  expect_complete(install);
}

TEST_F(PlatformRepair, TheCheckReadsTheIndexWithTheInstallsBound) {
  struct Case {
    std::size_t size;
    bool accepted;
  } cases[] = {{ASSET_INDEX_MAX_BYTES, true}, {ASSET_INDEX_MAX_BYTES + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    fs::path install = ready_install("bound-" + std::to_string(c.size));
    // The same index padded with blanks, and a version file that names its digest.
    const fs::path index = install / "assets/indexes/17.json";
    std::string text = test::read_file(index);
    // Spaces go before the last closing brace, so the JSON stays valid and reaches exactly
    // `c.size` bytes.
    text.insert(text.rfind('}'), c.size - text.size(), ' ');
    test::write_file(index, text);
    const fs::path version = install / "versions/1.21.1/1.21.1.json";
    nlohmann::json description = nlohmann::json::parse(test::read_file(version));
    // The version file's digest must match the padded index, or the check would treat the index as
    // damaged and fetch it.
    description["assetIndex"]["sha1"] = test::sha1_of(text);
    test::write_file(version, description.dump());

    auto checked = check_platform_files(install, "neoforge-21.1.249");
    if (c.accepted) {
      ASSERT_TRUE(checked) << checked.error();
      EXPECT_TRUE(checked->intact());
      // The index was read from disk, not downloaded again.
      EXPECT_FALSE(checked->asset_index_fetched);
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), "asset index is larger than 16777216 bytes");
    }
  }
}

TEST_F(PlatformRepair, TheCheckAndItsRepairOfEveryObjectStayWithinEightTimesTheIndex) {
  struct Case {
    const char* shape;
    std::string text;
  };
  const Case cases[] = {
      // A download job of its own for every missing object once took 18.9 times the index.
      {"short names", test::index_of_short_names()},
      {"the game's names", test::index_of_game_names()},
  };
  // The object named first (0) comes first in the install's order.
  const std::string first = "/objects/00/" + std::string(40, '0');
  std::stop_source stop;
  // The handler captures `stop` by reference, so reassigning `stop` later changes which source it
  // stops.
  server.route("GET", first, [&](const test::RecordedRequest&) {
    stop.request_stop();
    return FakeResponse::text("gone", 404);
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    fs::path install = ready_install(std::string("every object gone, ") + c.shape);
    test::write_file(install / "assets/indexes/17.json", c.text);
    const fs::path version = install / "versions/1.21.1/1.21.1.json";
    nlohmann::json description = nlohmann::json::parse(test::read_file(version));
    description["assetIndex"]["sha1"] = test::sha1_of(c.text);
    test::write_file(version, description.dump());
    const std::size_t size = c.text.size();
    std::size_t objects = 0;
    {
      test::AllocationPeak meter;
      auto damage = check_platform_files(install, "neoforge-21.1.249");
      const std::size_t peak = meter.bytes();
      ASSERT_TRUE(damage) << damage.error();
      objects = damage->objects_to_fetch.size();
      // Every object in these large indexes is missing, and only objects need fetching.
      EXPECT_GT(objects, 100000u);
      EXPECT_TRUE(damage->to_fetch.empty());
      // The check's peak allocation stays within eight times the index size.
      EXPECT_LE(peak, 8 * size) << "check: peak " << peak << " for " << size << " bytes of index";
    }

    // The repair then fetches the objects in the install's order; the first one stops it.
    stop = std::stop_source();
    const std::size_t requests = server.requests().size();
    const std::size_t asked = server.request_count(first);
    test::AllocationPeak meter;
    auto repaired = ensure_platform_installed(install, java.program(), stop.get_token());
    const std::size_t peak = meter.bytes();
    ASSERT_FALSE(repaired);
    // Cancellation is reported as its own error, not as the 404.
    EXPECT_EQ(repaired.error(), "설치가 취소되었습니다.");
    // The first object is asked for exactly once.
    EXPECT_EQ(server.request_count(first), asked + 1);
    // Fewer requests than missing objects shows that the stop halted the remaining downloads.
    EXPECT_LT(server.requests().size() - requests, objects);
    EXPECT_LE(peak, 8 * size) << "repair: peak " << peak << " for " << size << " bytes of index";
    test::drain_events(*receiver);
  }
}

TEST_F(PlatformRepair, TheCheckReportsWhatItFound) {
  fs::path install = ready_install("report");
  auto intact = check_platform_files(install, "neoforge-21.1.249");
  ASSERT_TRUE(intact) << intact.error();
  EXPECT_TRUE(intact->intact());

  fs::remove(install / "libraries/net/neoforged/fancy/2.0/fancy-2.0.jar");
  fs::remove(install / "libraries" / test::LOADER_MADE_LIBRARY);
  // An empty file counts as a damaged object, because its size differs from the index.
  test::write_file(object_file(install, "asset bytes"), "");
  auto found = check_platform_files(install, "neoforge-21.1.249");
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->to_fetch.size(), 1u);
  EXPECT_EQ(found->to_fetch[0].target, install / "libraries/net/neoforged/fancy/2.0/fancy-2.0.jar");
  ASSERT_EQ(found->objects_to_fetch.size(), 1u);
  EXPECT_EQ(asset_object_path(install, found->objects_to_fetch[0]), object_file(install, "asset bytes"));
  // `size` is the size the index expects, not the size found on disk.
  EXPECT_EQ(found->objects_to_fetch[0].size, std::string("asset bytes").size());
  // The loader-made file is reported apart from the files to download.
  ASSERT_EQ(found->loader_made.size(), 1u);
  EXPECT_EQ(found->loader_made[0].target, install / "libraries" / test::LOADER_MADE_LIBRARY);
  EXPECT_FALSE(found->asset_index_fetched);
  EXPECT_FALSE(found->versions_unreadable);

  std::stop_source stopped;
  // With the stop already requested, the check fails instead of returning a report.
  stopped.request_stop();
  auto cancelled = check_platform_files(install, "neoforge-21.1.249", stopped.get_token());
  ASSERT_FALSE(cancelled);
}

}  // namespace
}  // namespace orlune::platform
