/*
 * Tests run_update_check end to end against a local fake server. The check fetches latest.yml from
 * the launcher base address, compares the feed's version with the launcher's, and downloads the
 * installer into the user-data updates folder. There it verifies the file against the feed's
 * digest and stages it. The fixture points the endpoints at the fake server and replaces the
 * updater's clock, program path and local app-data folder through seams. The thirty-second
 * throttle, development-run detection and clean-up therefore run against a controllable clock and
 * sandbox folders. Each test reads back the returned state, the emitted events (which
 * updater_events drains), the staged record, the log lines and the requests the server saw.
 */
#include "updater/update_check.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "os/file_system.hpp"
#include "os/os.hpp"
#include "support/digests.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "config/config.hpp"
#include "crypto/crypto.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"
#include "support/platform_facts.hpp"
#include "support/raw_socket.hpp"
#include "updater/leftovers.hpp"
#include "updater/release_feed.hpp"
#include "updater/seams.hpp"
#include "updater/updater_fixture.hpp"

namespace orlune::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using S = UpdateStatus;

// The file name the feed gives in most tests; the staged copy keeps this name.
const std::string INSTALLER = "ORLUNE-Launcher-0.3.1.exe";

using test::sha512_base64;

// The indented files list repeats the path but carries "other" as its sha512. The tests therefore
// pass only if the top-level path and sha512 keys are read, not the nested ones.
std::string feed_text(std::string_view version, std::string_view path, std::string_view sha512) {
  return fmt::format(
      "version: {}\nfiles:\n  - url: {}\n    sha512: other\n    size: 1000\npath: {}\nsha512: {}\n"
      "releaseDate: '2026-01-02T03:04:05.678Z'\n",
      version, path, path, sha512);
}

class UpdateCheck : public UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    config::Endpoints endpoints = config::endpoints();
    endpoints.launcher_base_url = server_.url("/launcher/");
    config::set_endpoints_for_test(endpoints);
    // The lambda captures a copy of the shared pointer rather than this, so the counter stays
    // alive as long as the seam holds it. The clock reads that counter as milliseconds, so
    // advance() moves the updater's time.
    auto clock = clock_;
    set_updater_seams_for_test(
        {[clock] { return MonotonicTime(std::chrono::milliseconds(clock->load())); },
         [] { return std::optional(test::sandbox_root() / "programs" / "orlune-launcher.exe"); },
         [] { return std::optional(test::sandbox_root() / "local"); }});
  }

  void serve_feed(std::string_view version, std::string_view path, std::string_view sha512) {
    server_.route("GET", "/launcher/latest.yml", test::FakeResponse::text(feed_text(version, path, sha512)));
  }
  // Serves the installer body and its feed for 0.3.1.
  void serve_update(const std::string& body, test::FakeResponse response = {}) {
    // Any chunking the caller set on response is kept; only its body is replaced. The feed's
    // digest is computed from this very body, so the download verifies.
    response.body = body;
    server_.route("GET", "/launcher/" + INSTALLER, response);
    serve_feed("0.3.1", INSTALLER, sha512_base64(body));
  }
  // A negative duration moves the clock back, which the throttle test relies on.
  void advance(std::chrono::milliseconds by) { *clock_ += by.count(); }

  std::size_t feed_requests() const { return server_.request_count("/launcher/latest.yml"); }
  static fs::path updates() { return test::sandbox_user_data() / "updates"; }

  test::FakeServer server_;
  // A non-zero starting time in milliseconds, shared with the clock seam.
  std::shared_ptr<std::atomic<std::int64_t>> clock_ = std::make_shared<std::atomic<std::int64_t>>(1000000);
};

// An up-to-date answer also drops any staged record and cleans up leftovers. Cache-like entries in
// user data go while the others stay, the local updater folder goes, and in the updates folder
// only update-looking names are removed.
TEST_F(UpdateCheck, TheOwnVersionIsUpToDateAndCleansUp) {
  const fs::path data = test::sandbox_user_data();
  test::write_file(data / "Cache" / "data_0", "x");
  test::write_file(data / "Cookies", "x");
  test::write_file(data / "Local State", "keep");
  test::write_file(data / "auth-cache" / "tokens", "keep");
  test::write_file(test::sandbox_root() / "elsewhere" / "kept", "keep");
  // Where links can be made: a link to a folder goes, never what it points to.
  std::optional<std::string> no_link = test::make_link(test::sandbox_root() / "elsewhere", data / "Network");
  test::write_file(test::sandbox_root() / "local" / "orlune-launcher-updater" / "pending" / "x.exe", "x");
  test::write_file(test::sandbox_root() / "local" / "other", "keep");
  struct Entry {
    std::string name;
    bool folder;
    bool removed;
  };
  // removed marks what clean-up must delete. That is installer names with this exact prefix ending
  // in .exe, .part or .zip, the long name's staging file, staged- and install- entries, and
  // folders matching the installer pattern. Other extensions, lower case and names without a
  // version stay.
  const std::vector<Entry> entries = {
      {"ORLUNE-Launcher-0.2.0.exe", false, true},
      {"ORLUNE-Launcher-0.2.0.exe.part", false, true},
      // The staging file of an installer whose name leaves no room for ".part".
      {os::staging_name("ORLUNE-Launcher-0.2.0-" + std::string(240, 'x') + ".exe"), false, true},
      {"ORLUNE-Launcher-0.2.0.zip", false, true},
      {"orlune-launcher-0.2.0.exe", false, false},
      {"ORLUNE-Launcher-0.2.0.msi", false, false},
      {"ORLUNE-Launcher.exe", false, false},
      {"setup.exe", false, false},
      {"staged-0.2.0", true, true},
      {"install-0.2.0.exe", false, true},
      {"ORLUNE-Launcher-x.exe", true, true},
  };
  for (const auto& entry : entries) {
    // Where names are case-blind the lower-case spelling is the first entry's own file.
    if (test::CASE_BLIND_NAMES && entry.name == "orlune-launcher-0.2.0.exe") continue;
    // Folder entries get a file inside, so clean-up must remove a non-empty folder.
    test::write_file(entry.folder ? updates() / entry.name / "inner" : updates() / entry.name, "x");
  }
  // A record staged earlier must be dropped once the feed reports nothing newer.
  set_staged_update(StagedUpdate{"0.3.1", "x", updates() / INSTALLER});
  serve_feed("0.3.0", INSTALLER, "x");

  UpdateState up_to_date = make_state(S::UpToDate, std::nullopt, 0, std::nullopt);
  EXPECT_EQ(run_update_check(), up_to_date);
  EXPECT_EQ(updater_events(),
            (std::vector<UpdateState>{make_state(S::Checking, std::nullopt, 0, std::nullopt), up_to_date}));
  EXPECT_FALSE(clone_staged_update());

  EXPECT_FALSE(fs::exists(data / "Cache"));
  EXPECT_FALSE(fs::exists(data / "Cookies"));
  EXPECT_FALSE(test::is_link(data / "Network"));
  // The link itself is gone. Because the file it pointed to is still read below, removal did not
  // follow the link.
  EXPECT_FALSE(fs::exists(data / "Network"));
  EXPECT_EQ(test::read_file(test::sandbox_root() / "elsewhere" / "kept"), "keep");
  EXPECT_EQ(test::read_file(data / "Local State"), "keep");
  EXPECT_EQ(test::read_file(data / "auth-cache" / "tokens"), "keep");
  EXPECT_FALSE(fs::exists(test::sandbox_root() / "local" / "orlune-launcher-updater"));
  EXPECT_EQ(test::read_file(test::sandbox_root() / "local" / "other"), "keep");
  for (const auto& entry : entries) {
    if (test::CASE_BLIND_NAMES && entry.name == "orlune-launcher-0.2.0.exe") continue;
    EXPECT_EQ(fs::exists(updates() / entry.name), !entry.removed) << entry.name;
  }

  auto requests = server_.requests("/launcher/latest.yml");
  ASSERT_EQ(requests.size(), 1u);
  // The feed request carries a "_" query parameter and a user agent naming the launcher's own
  // version.
  EXPECT_TRUE(requests[0].param("_"));
  EXPECT_EQ(requests[0].header("user-agent"), "ORLUNE-Launcher/0.3.0");
  // The skip comes last, so every other check has already run even where no link could be made.
  if (no_link) GTEST_SKIP() << "all but the link to a folder: " << *no_link;
}

TEST_F(UpdateCheck, CleanUpRunsWithoutALocalAppDataFolder) {
  // Only the local app-data seam reports no folder. User-data clean-up must still run and the
  // check must still answer.
  set_updater_seams_for_test({{}, {}, [] { return std::optional<fs::path>(); }});
  test::write_file(test::sandbox_user_data() / "Cache" / "data_0", "x");
  serve_feed("0.2.99", INSTALLER, "x");
  EXPECT_EQ(run_update_check().status, S::UpToDate);
  EXPECT_FALSE(fs::exists(test::sandbox_user_data() / "Cache"));
}

TEST_F(UpdateCheck, ANewerVersionIsDownloadedVerifiedAndStaged) {
  const std::string body(1000, 'i');
  test::FakeResponse pieces;
  pieces.body = body;
  // The 1000-byte body arrives in three pieces of 334 bytes with a pause between them, so progress
  // events come in steps.
  pieces.chunk_size = 334;
  pieces.chunk_delay = 50ms;
  server_.route("GET", "/launcher/0.3.1/" + INSTALLER, pieces);
  // The feed's relative path, which points into a version subfolder, is put after the base
  // address.
  serve_feed("0.3.1", "0.3.1/" + INSTALLER, sha512_base64(body));

  UpdateState ready = make_state(S::Ready, "0.3.1", 100, std::nullopt);
  EXPECT_EQ(run_update_check(), ready);
  auto events = updater_events();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0], make_state(S::Checking, std::nullopt, 0, std::nullopt));
  EXPECT_EQ(events[1], make_state(S::Downloading, "0.3.1", 0, std::nullopt));
  EXPECT_EQ(events.back(), ready);
  // Pieces of 334 bytes give 33, 66 and 100; a busy machine may read two pieces at once.
  std::uint8_t last = 0;
  for (std::size_t i = 2; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].status, S::Downloading);
    EXPECT_EQ(events[i].version, "0.3.1");
    EXPECT_TRUE(events[i].progress == 33 || events[i].progress == 66 || events[i].progress == 100);
    EXPECT_GT(events[i].progress, last);
    last = events[i].progress;
  }
  EXPECT_EQ(last, 100);

  EXPECT_EQ(test::read_file(updates() / INSTALLER), body);
  EXPECT_FALSE(fs::exists(updates() / (INSTALLER + ".part")));
  EXPECT_TRUE(os::is_executable(updates() / INSTALLER));  // the hand-over can start it
  EXPECT_EQ(clone_staged_update(), (StagedUpdate{"0.3.1", sha512_base64(body), updates() / INSTALLER}));
  // One info line is logged when the download starts, naming the old and new versions, and one
  // when it is ready.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"[INFO] 런처 업데이트 받기 · 0.3.0 → 0.3.1",
                                                   "[INFO] 런처 업데이트 준비 완료 · 0.3.1"}));

  // Ready ends checking for the process, whatever the throttle says.
  advance(60s);
  EXPECT_EQ(run_update_check(), ready);
  // No second feed request and no event: a Ready state is returned at once.
  EXPECT_EQ(feed_requests(), 1u);
  EXPECT_TRUE(updater_events().empty());
}

TEST_F(UpdateCheck, AnInstallerNamedWithBlanksOrHangulIsFetchedOnceAndKeepsItsName) {
  // The feed's path was put after the base as it is: its blanks once made the address malformed.
  struct Case {
    std::string name;
    std::string target;  // as the server receives it
  } cases[] = {
      {"ORLUNE Launcher Setup 0.3.1.exe", "/launcher/ORLUNE%20Launcher%20Setup%200.3.1.exe"},
      {"오를루네 런처 0.3.1.exe",
       "/launcher/%EC%98%A4%EB%A5%BC%EB%A3%A8%EB%84%A4%20%EB%9F%B0%EC%B2%98%200.3.1.exe"},
  };
  for (const Case& c : cases) {
    reset_updater_for_test();
    // Drains the events left by the previous round so the rounds do not mix.
    updater_events();
    const std::string body = "installer " + c.name;
    server_.route("GET", "/launcher/" + c.name, test::FakeResponse::text(body));
    serve_feed("0.3.1", c.name, sha512_base64(body));
    // The staged path is built from the UTF-8 name, so a Hangul name maps onto the platform's path
    // encoding.
    const fs::path staged = updates() / os::path_from_utf8(c.name);

    EXPECT_EQ(run_update_check(), make_state(S::Ready, "0.3.1", 100, std::nullopt)) << c.name;
    auto requests = server_.requests("/launcher/" + c.name);
    ASSERT_EQ(requests.size(), 1u) << c.name;
    // The server receives the name percent-encoded as UTF-8 bytes, with blanks as %20.
    EXPECT_EQ(requests[0].target, c.target);
    EXPECT_EQ(test::read_file(staged), body) << c.name;
    EXPECT_FALSE(fs::exists(updates() / os::path_from_utf8(c.name + ".part"))) << c.name;
    EXPECT_EQ(clone_staged_update(), (StagedUpdate{"0.3.1", sha512_base64(body), staged})) << c.name;
  }
}

// The percent is whole and rounded down, capped at 100 when more than the total arrives, and 0
// when the total is 0. The last row, near the uint64 limit, still gives 99 rather than a value
// wrapped by multiplying first.
TEST_F(UpdateCheck, DownloadPercentIsWholeAndBounded) {
  EXPECT_EQ(download_percent(0, 1000), 0);
  EXPECT_EQ(download_percent(333, 1000), 33);
  EXPECT_EQ(download_percent(666, 1000), 66);
  EXPECT_EQ(download_percent(999, 1000), 99);
  EXPECT_EQ(download_percent(1000, 1000), 100);
  EXPECT_EQ(download_percent(2000, 1000), 100);
  EXPECT_EQ(download_percent(500, 0), 0);
  EXPECT_EQ(download_percent(UINT64_MAX - 1, UINT64_MAX), 99);
}

// A chunked body has no length, so no stepped percent can be known. The only events are Checking,
// Downloading at 0 and Ready at 100.
TEST_F(UpdateCheck, ABodyWithoutALengthStaysAtZeroUntilReady) {
  test::FakeResponse unknown_length;
  unknown_length.chunked = true;
  unknown_length.chunk_size = 1000;
  serve_update(std::string(5000, 'i'), unknown_length);
  EXPECT_EQ(run_update_check().status, S::Ready);
  EXPECT_EQ(updater_events(),
            (std::vector<UpdateState>{make_state(S::Checking, std::nullopt, 0, std::nullopt),
                                      make_state(S::Downloading, "0.3.1", 0, std::nullopt),
                                      make_state(S::Ready, "0.3.1", 100, std::nullopt)}));
}

// An existing file whose digest matches the feed is staged as it is. There is no request for it,
// no Downloading event and only the ready log line.
TEST_F(UpdateCheck, AFileWithTheRightDigestIsReusedWithoutARequest) {
  const std::string body = "installer";
  test::write_file(updates() / INSTALLER, body);
  serve_update(body);
  EXPECT_EQ(run_update_check().status, S::Ready);
  EXPECT_EQ(updater_events(),
            (std::vector<UpdateState>{make_state(S::Checking, std::nullopt, 0, std::nullopt),
                                      make_state(S::Ready, "0.3.1", 100, std::nullopt)}));
  EXPECT_EQ(server_.request_count("/launcher/" + INSTALLER), 0u);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"[INFO] 런처 업데이트 준비 완료 · 0.3.1"});
  EXPECT_EQ(clone_staged_update()->path, updates() / INSTALLER);
}

// A file already there with another digest is downloaded again and overwritten.
TEST_F(UpdateCheck, AFileWithAnotherDigestIsReplaced) {
  test::write_file(updates() / INSTALLER, "old");
  serve_update("new");
  EXPECT_EQ(run_update_check().status, S::Ready);
  EXPECT_EQ(server_.request_count("/launcher/" + INSTALLER), 1u);
  EXPECT_EQ(test::read_file(updates() / INSTALLER), "new");
}

TEST_F(UpdateCheck, ADownloadWithTheWrongDigestIsRemovedAndFetchedAgainNextTime) {
  // The served bytes do not match the digest in the feed, so the download is deleted and nothing
  // is staged.
  server_.route("GET", "/launcher/" + INSTALLER, test::FakeResponse::text("tampered"));
  serve_feed("0.3.1", INSTALLER, sha512_base64("installer"));
  EXPECT_EQ(run_update_check(), make_state(S::Failed, "0.3.1", 0, std::string(VERIFY_FAILED_TEXT)));
  EXPECT_FALSE(fs::exists(updates() / INSTALLER));
  EXPECT_FALSE(clone_staged_update());
  EXPECT_EQ(log_lines().back(), "[WARN] 런처 업데이트 · " + std::string(VERIFY_FAILED_TEXT));

  // Thirty seconds gets the next check past the throttle. The good body then downloads as the
  // second request for the installer.
  advance(30s);
  server_.route("GET", "/launcher/" + INSTALLER, test::FakeResponse::text("installer"));
  EXPECT_EQ(run_update_check().status, S::Ready);
  EXPECT_EQ(server_.request_count("/launcher/" + INSTALLER), 2u);
}

TEST_F(UpdateCheck, FailuresOfTheFeedAndTheDownloadGiveTheirTexts) {
  // A port that refuses connections gives the network-error text.
  test::RefusedPort nobody;
  const std::string closed_base = nobody.url("/launcher/");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"feed 404", [&] { server_.route("GET", "/launcher/latest.yml", test::FakeResponse::text("no", 404)); },
       "업데이트 확인 실패 (404)"},
      {"feed 500", [&] { server_.route("GET", "/launcher/latest.yml", test::FakeResponse::text("", 500)); },
       "업데이트 확인 실패 (500)"},
      {"no server",
       [&] {
         config::Endpoints endpoints = config::endpoints();
         endpoints.launcher_base_url = closed_base;
         config::set_endpoints_for_test(endpoints);
       },
       std::string(net::NETWORK_ERROR_TEXT)},
      {"no sha512",
       [&] {
         server_.route("GET", "/launcher/latest.yml",
                       test::FakeResponse::text("version: 0.3.1\npath: a.exe\n"));
       },
       std::string(FEED_INCOMPLETE_TEXT)},
      {"empty path", [&] { serve_feed("0.3.1", "''", "x"); }, std::string(FEED_INCOMPLETE_TEXT)},
      {"version with a remark", [&] { serve_feed("0.3.1 # newest", INSTALLER, "x"); },
       std::string(BAD_VERSION_TEXT)},
      {"installer 404",
       [&] {
         serve_feed("0.3.1", INSTALLER, "x");
         server_.route("GET", "/launcher/" + INSTALLER, test::FakeResponse::text("no", 404));
       },
       "다운로드 실패: HTTP 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts from an earlier failure with a staged record. The new failure must drop
    // that record and replace the earlier text.
    reset_updater_for_test(make_state(S::Failed, "0.3.1", 0, "earlier"), StagedUpdate{"0.3.1", "x", "/x"});
    // The endpoints are pointed back at the fake server each round, because the no-server case
    // leaves them on the closed port.
    config::set_endpoints_for_test([&] {
      config::Endpoints endpoints = config::endpoints();
      endpoints.launcher_base_url = server_.url("/launcher/");
      return endpoints;
    }());
    c.arrange();
    EXPECT_EQ(run_update_check(), make_state(S::Failed, "0.3.1", 0, c.text));
    EXPECT_FALSE(clone_staged_update());
    auto events = updater_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().status, S::Checking);
    EXPECT_EQ(events.back().status, S::Failed);
    EXPECT_EQ(events.size(),
              c.text.starts_with("다운로드") ? 3u : 2u);  // Downloading before a failed download
    EXPECT_EQ(log_lines().back(), "[WARN] 런처 업데이트 · " + c.text);
  }
}

// Paths that climb out, are absolute, carry a query, fragment, drive, scheme or backslash, name
// only a folder or a dot, or hold control characters are refused. Refusal comes before any
// download: two events, and no updates folder is created.
TEST_F(UpdateCheck, RefusedInstallerPathsTouchNothing) {
  for (std::string path : {"../ORLUNE-Launcher-0.3.1.exe", "a/../x.exe", "a\\x.exe", "x.exe?y=1", "x.exe#y",
                           "/x.exe", "https://elsewhere.test/x.exe", "C:x.exe", "a:b/x.exe", "files/", ".",
                           "a/.", "x\x01.exe", "x\x7f.exe", "x\t.exe"}) {
    SCOPED_TRACE(path);
    reset_updater_for_test();
    serve_feed("0.3.1", path, "x");
    EXPECT_EQ(run_update_check(),
              make_state(S::Failed, std::nullopt, 0, std::string(BAD_INSTALLER_PATH_TEXT)));
    EXPECT_EQ(updater_events().size(), 2u);
    EXPECT_FALSE(fs::exists(updates()));
  }
  // Every request the server got was for the feed, so no refused path was ever fetched.
  EXPECT_EQ(server_.requests().size(), feed_requests());
}

TEST_F(UpdateCheck, TheThrottleCountsThirtySecondsFromTheLastCheck) {
  serve_feed("0.3.0", INSTALLER, "x");
  EXPECT_EQ(run_update_check().status, S::UpToDate);
  updater_events();
  // Even 29.999 seconds after the last check, the call is throttled: no request and no event.
  advance(29999ms);
  EXPECT_EQ(run_update_check().status, S::UpToDate);
  EXPECT_EQ(feed_requests(), 1u);
  EXPECT_TRUE(updater_events().empty());
  advance(1ms);
  EXPECT_EQ(run_update_check().status, S::UpToDate);
  EXPECT_EQ(feed_requests(), 2u);
  // A clock that seems to go back refuses.
  advance(-1ms);
  run_update_check();
  // The call with the clock stepped back made no request either.
  EXPECT_EQ(feed_requests(), 2u);
}

TEST_F(UpdateCheck, OfTwoChecksStartedTogetherOneFetches) {
  // The feed answers only once one check is back, so the two overlap whatever the machine's pace.
  std::promise<void> one_back;
  std::shared_future<void> back = one_back.get_future().share();
  server_.route("GET", "/launcher/latest.yml",
                [back, text = feed_text("0.3.0", INSTALLER, "x")](const test::RecordedRequest&) {
                  // The one-minute bound ends the wait even if the release never comes.
                  back.wait_for(std::chrono::minutes(1));
                  return test::FakeResponse::text(text);
                });
  std::vector<UpdateState> results(2);
  std::once_flag once;
  // The first check to return releases the feed answer. That can only be the check that did not
  // fetch, since the fetching one waits on the feed.
  auto check = [&](std::size_t i) {
    results[i] = run_update_check();
    std::call_once(once, [&] { one_back.set_value(); });
  };
  {
    // The jthreads join as the block ends, so both results are in place before the counts below.
    std::jthread first(check, 0);
    std::jthread second(check, 1);
  }
  // Only one feed request was made, and only one result is UpToDate; the other answered without
  // fetching.
  EXPECT_EQ(feed_requests(), 1u);
  EXPECT_EQ(std::count_if(results.begin(), results.end(),
                          [](const UpdateState& r) { return r.status == S::UpToDate; }),
            1);
}

// Checking, Downloading and Ready each return the current state unchanged. There is no request, no
// event and no recorded check time.
TEST_F(UpdateCheck, ABusyOrStagedStateAnswersAtOnce) {
  serve_feed("0.3.0", INSTALLER, "x");
  for (S busy : {S::Checking, S::Downloading, S::Ready}) {
    UpdateState state = make_state(busy, "0.4.0", 37, std::nullopt);
    reset_updater_for_test(state);
    EXPECT_EQ(run_update_check(), state);
    EXPECT_FALSE(last_check_for_test());
  }
  EXPECT_EQ(feed_requests(), 0u);
  EXPECT_TRUE(updater_events().empty());
}

// The rows show what counts as a development run: an unknown program path, a Windows path inside
// target\release in lower case, or a folder holding CMakeCache.txt. ORLUNE_UPDATE_DEV set to
// exactly "1" turns each of these off; an empty value or "true" does not.
TEST_F(UpdateCheck, DevelopmentRunsFetchNothing) {
  const fs::path build_tree = test::sandbox_root() / "build";
  test::write_file(build_tree / "CMakeCache.txt", "");
  struct Case {
    std::optional<fs::path> program;
    std::optional<std::string> dev;
    bool development;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, true},
      {fs::path("C:\\src\\launcher\\target\\release\\orlune-launcher.exe"), std::nullopt, true},
      {fs::path("C:\\src\\launcher\\target\\release\\orlune-launcher.exe"), "1", false},
      {fs::path("C:\\src\\launcher\\target\\release\\orlune-launcher.exe"), "", true},
      {fs::path("C:\\src\\launcher\\target\\release\\orlune-launcher.exe"), "true", true},
      {fs::path("C:\\src\\launcher\\Target\\release\\orlune-launcher.exe"), std::nullopt, false},
      {fs::path("/opt/target/orlune-launcher"), std::nullopt, false},
      {build_tree / "orlune-launcher", std::nullopt, true},
      {build_tree / "orlune-launcher", "1", false},
      {test::sandbox_root() / "programs" / "orlune-launcher", std::nullopt, false},
  };
  serve_feed("0.3.0", INSTALLER, "x");
  std::size_t requests = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program ? c.program->string() : "no program path");
    SCOPED_TRACE(c.dev ? "ORLUNE_UPDATE_DEV=" + *c.dev : "ORLUNE_UPDATE_DEV unset");
    test::EnvGuard dev(UPDATE_DEV_VARIABLE, c.dev);
    set_updater_seams_for_test({{}, [program = c.program] { return program; }, {}});
    // The reset also clears the last check time, so each row may fetch. Starting from Failed shows
    // that a development run keeps the version and progress and changes only the status and text.
    reset_updater_for_test(make_state(S::Failed, "0.3.1", 12, "x"));
    EXPECT_EQ(is_development_run(), c.development);
    UpdateState after = run_update_check();
    if (c.development) {
      EXPECT_EQ(after, make_state(S::DevelopmentRun, "0.3.1", 12, std::string(DEVELOPMENT_RUN_TEXT)));
      EXPECT_EQ(updater_events(), std::vector<UpdateState>{after});
    } else {
      ++requests;
      EXPECT_EQ(after.status, S::UpToDate);
      // Drains this row's events so the next row starts empty.
      updater_events();
    }
    EXPECT_EQ(feed_requests(), requests);
  }
  // The throttle holds for development runs too.
  set_updater_seams_for_test({{}, [] { return std::optional<fs::path>(); }, {}});
  reset_updater_for_test();
  run_update_check();
  updater_events();
  // A second call within thirty seconds returns the development state again without emitting an
  // event.
  EXPECT_EQ(run_update_check().status, S::DevelopmentRun);
  EXPECT_TRUE(updater_events().empty());
}

}  // namespace
}  // namespace orlune::updater
