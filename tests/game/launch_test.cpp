/*
 * Tests launch_game: using or renewing the cached Minecraft token, which authorisation failures
 * keep or delete the saved login, how failures are written to the log, the developer access list,
 * the install-folder rule, and a game that is already running. The Launch fixture fixes both the
 * launcher's clock (through the auth seams) and the fake sign-in service's clock at NOW, and
 * accepts every signature. It also resets the developer accounts and prepares a complete install
 * on the fake host. TearDown waits for detached tasks before resetting, so background work from a
 * launch cannot touch the next test's state.
 */
#include "game/launch.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "auth/errors.hpp"
#include "auth/records.hpp"
#include "auth/seams.hpp"
#include "auth/stored_login.hpp"
#include "developer/developer_accounts.hpp"
#include "events/log.hpp"
#include "game/detached.hpp"
#include "game_fixture.hpp"
#include "settings/settings.hpp"
#include "support/fake_auth_server.hpp"
#include "support/guards.hpp"
#include "support/ready_install.hpp"
#include "support/succeeded.hpp"

namespace orlune::game {
namespace {

namespace fs = std::filesystem;
using test::FakeResponse;
using test::RecordedRequest;

constexpr std::int64_t NOW = 1'800'000'000'000;  // the PC's clock in these tests

// Reads a string field from an answer's JSON body; at() throws if the field is missing.
std::string member_of(const FakeResponse& answer, const char* name) {
  return nlohmann::json::parse(answer.body).at(name).get<std::string>();
}

class Launch : public GameTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first so that flags, events and endpoints are fresh before ReadyInstall
    // uses host_.
    GameTest::SetUp();
    auth::Seams seams;
    seams.unix_millis = [] { return NOW; };
    auth::set_seams_for_test(seams);
    auth_.service_clock = [] { return NOW; };
    auth_.verifier = [](auto, auto, auto, auto, auto) { return true; };  // signatures are the sign-in's tests
    developer::reset_developer_accounts_for_test();
    install_ = std::make_unique<test::ReadyInstall>(host_);
  }
  void TearDown() override {
    // Waits for background tasks started by launches before their shared state is reset.
    wait_detached_tasks_for_test();
    developer::reset_developer_accounts_for_test();
    GameTest::TearDown();
  }

  // A saved login whose Minecraft token has `remaining_ms` left and whose Microsoft token is current
  // (or long expired).
  void save_login(std::int64_t remaining_ms, bool microsoft_expired = false) {
    // The Microsoft token is stamped NOW, or two hours earlier, past its 3600 s life, when
    // expired. The Minecraft token has an 86400 s life and is stamped NOW - 86,400,000 +
    // remaining_ms, so it runs out remaining_ms after NOW: with 61,000 it has 61 s left.
    auth::Tokens tokens;
    FakeResponse msa = auth_.msa_token_answer();
    tokens.msa = auth::Token{member_of(msa, "access_token"), member_of(msa, "refresh_token"), 3600,
                             microsoft_expired ? NOW - 7'200'000 : NOW};
    FakeResponse mc = auth_.minecraft_token_answer();
    tokens.mc =
        auth::Token{member_of(mc, "access_token"), std::nullopt, 86400, NOW - 86'400'000 + remaining_ms};
    auth::save_token_cache(tokens);
    auth::save_account_file({auth_.profile_id, auth_.profile_name});
  }

  void save_install_path() {
    settings::SettingsPatch patch;
    // Saves the ready install's folder through the settings, so the launch looks there.
    patch.install_path = install_->install_dir();
    ASSERT_TRUE(test::succeeded(settings::update_settings(patch)));
  }

  static std::string log_text() { return events::read_launcher_log_tail_blocking(); }

  // The log lines of one level, without their stamps.
  static std::vector<std::string> log_lines(std::string_view level) {
    std::vector<std::string> lines;
    std::string log = log_text();
    // Keeps only lines that carry "] [LEVEL] " and returns the text after that tag, which drops
    // the stamp before it.
    std::string tag = fmt::format("] [{}] ", level);
    for (std::size_t start = 0; start < log.size();) {
      std::size_t end = log.find('\n', start);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(start, end - start);
      if (auto at = line.find(tag); at != std::string::npos) lines.push_back(line.substr(at + tag.size()));
      start = end + 1;
    }
    return lines;
  }

  bool signed_in() const { return auth::load_saved_login().has_value(); }

  test::FakeAuthServer auth_;
  std::unique_ptr<test::ReadyInstall> install_;
};

TEST_F(Launch, StoredTokenIsUsedWhileItHasMoreThanAMinuteLeft) {
  save_install_path();
  // 61 s left uses the stored token and 59 s renews it. Both cases fetch the profile exactly once.
  for (auto [remaining, renewed] : {std::pair{61'000, false}, std::pair{59'000, true}}) {
    SCOPED_TRACE(remaining);
    save_login(remaining);
    std::size_t logins = auth_.requests("/authentication/login_with_xbox").size();
    std::size_t profiles = auth_.requests("/minecraft/profile").size();
    auto launched = launch_game(false);
    // Waits for background work so the fake Java's recorded arguments are complete before they are
    // read.
    wait_detached_tasks_for_test();
    ASSERT_TRUE(launched) << launched.error();
    EXPECT_EQ(auth_.requests("/authentication/login_with_xbox").size() - logins, renewed ? 1u : 0u);
    EXPECT_EQ(auth_.requests("/minecraft/profile").size() - profiles, 1u);
    auto arguments = install_->java().arguments();
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(arguments.back(), "play.orlune.net");
    auto tokens = auth::load_cached_tokens();
    ASSERT_TRUE(tokens && tokens->mc);
    auto at = std::find(arguments.begin(), arguments.end(), "--accessToken");
    ASSERT_NE(at, arguments.end());
    EXPECT_EQ(*(at + 1), tokens->mc->access_token);  // the renewed token is the one saved
  }
  std::string log = log_text();
  EXPECT_NE(log.find("실행 인증 · 저장된 Minecraft 토큰 사용"), std::string::npos);
  EXPECT_NE(log.find("실행 인증 · Minecraft 토큰 만료 · 다시 발급"), std::string::npos);
  EXPECT_NE(log.find("게임 실행 요청 · play.orlune.net"), std::string::npos);
  // No token or secret handed out by the fake service may appear in the log.
  for (const auto& secret : auth_.issued_secrets()) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(Launch, FailedAuthorisationKeepsOrDeletesTheLoginByItsKind) {
  save_install_path();
  std::string gone;
  {
    // The server closes at the end of this block, so its URL then refuses connections; it stands
    // in for the no-connection case.
    test::FakeServer closed;
    gone = closed.url("/minecraft/profile");
  }
  struct Case {
    const char* name;
    int status;  // 0: no connection
    bool kept;
    std::string first_line;
  };
  std::vector<Case> cases = {
      {"refused", 401, false, "Xbox·Minecraft 인증이 거부되었습니다. (HTTP 401)"},
      {"not owned", 404, false, ""},
      {"throttled", 429, true, "로그인 요청이 너무 많습니다. 잠시 후 다시 시도해 주세요."},
      {"server error", 503, true,
       "Xbox·Minecraft 인증 서버가 응답하지 않습니다. 잠시 후 다시 시도해 주세요. (HTTP 503)"},
      {"no connection", 0, true, std::string(auth::SIGN_IN_NETWORK_MESSAGE)},
  };
  // 401 and 404 delete the saved login; 429, 503 and a lost connection keep it. The first line of
  // the 404 case is not checked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    save_login(3'600'000);
    auth_.use();
    if (c.status == 0) {
      config::Endpoints endpoints = config::endpoints();
      endpoints.minecraft_profile_url = gone;
      config::set_endpoints_for_test(endpoints);
    } else {
      int status = c.status;
      auth_.on_profile = [status](const RecordedRequest&) { return FakeResponse::json("{}", status); };
    }
    auto launched = launch_game(false);
    ASSERT_FALSE(launched);
    if (!c.first_line.empty()) {
      EXPECT_EQ(launched.error().substr(0, launched.error().find('\n')), c.first_line);
    }
    EXPECT_EQ(signed_in(), c.kept);
    // No failed authorisation may start the game.
    EXPECT_EQ(install_->java().calls(), 0);
    std::string log = log_text();
    EXPECT_NE(
        log.find(c.kept ? "실행 인증 · 실패 · 저장된 로그인 유지" : "실행 인증 · 실패 · 저장된 로그인 삭제"),
        std::string::npos);
  }
}

TEST_F(Launch, RefusedRefreshDeletesTheLoginWithoutAClockNote) {
  save_install_path();
  save_login(0, /*microsoft_expired=*/true);
  // The service clock runs five minutes ahead, yet the refused refresh must not add any note about
  // the PC clock.
  auth_.service_clock = [] { return NOW + 5 * 60 * 1000; };  // the PC is five minutes slow
  auth_.on_refresh = [](const RecordedRequest&) { return test::FakeAuthServer::poll_error("invalid_grant"); };
  auto launched = launch_game(false);
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error().substr(0, launched.error().find('\n')),
            "Microsoft 로그인이 만료되었습니다. 다시 로그인해 주세요.");
  EXPECT_EQ(launched.error().find("PC 시계"), std::string::npos) << launched.error();
  EXPECT_FALSE(signed_in());
}

TEST_F(Launch, EachFailureIsOneErrorEntryWithALinePerTextLine) {
  // Nobody signed in.
  auto launched = launch_game(false);
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error(), NOT_SIGNED_IN_TEXT);
  EXPECT_EQ(log_lines("ERROR"),
            std::vector<std::string>{"게임 실행 실패 · 먼저 Microsoft 로그인을 완료해 주세요."});

  // An authorisation failure of several lines: one log line per line of the text.
  save_install_path();
  save_login(3'600'000);
  host_.route("GET", "/launcher/developer-accounts.json",
              FakeResponse::json(nlohmann::json{{"accounts", {auth_.profile_id}}}.dump()));
  auth_.on_profile = [](const RecordedRequest&) { return FakeResponse::json("{}", 401); };
  launched = launch_game(true);
  ASSERT_FALSE(launched);
  std::vector<std::string> lines;
  std::string text = launched.error();
  // The <= makes a text that ends in a newline still give a final empty line, matching one log
  // line per text line.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_GE(lines.size(), 2u);
  auto errors = log_lines("ERROR");
  // One earlier line from the not-signed-in failure, plus one per line here; only the first line
  // carries the development-server prefix.
  ASSERT_EQ(errors.size(), 1u + lines.size());
  EXPECT_EQ(errors[1], "개발 서버 실행 실패 · " + lines[0]);
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(errors[1 + i], lines[i]);
}

TEST_F(Launch, DevelopmentServerNeedsTheAccountOnTheListBeforeAndAfterTheAuthorisation) {
  save_install_path();
  save_login(3'600'000);
  nlohmann::json listed = {{"accounts", {auth_.profile_id}}};
  host_.route("GET", "/launcher/developer-accounts.json",
              FakeResponse::json(nlohmann::json{{"accounts", nlohmann::json::array()}}.dump()));
  // An empty list refuses the launch before any profile request is made.
  auto refused = launch_game(true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), NO_DEVELOPER_ACCESS_TEXT);
  EXPECT_EQ(auth_.requests("/minecraft/profile").size(), 0u);

  // Listed when the launch starts, removed while it authorises.
  host_.route("GET", "/launcher/developer-accounts.json", FakeResponse::json(listed.dump()));
  // Empties the access list while authorisation runs, so the check after authorisation must refuse
  // the launch.
  auth_.on_profile = [this](const RecordedRequest&) {
    developer::set_developer_accounts({});
    return auth_.profile_answer();
  };
  fs::remove(auth::account_file_path());
  auth::save_account_file({auth_.profile_id, auth_.profile_name});
  auto removed = launch_game(true);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), NO_DEVELOPER_ACCESS_TEXT);
  // Losing access keeps the login: only an authorisation refusal deletes it.
  EXPECT_TRUE(signed_in());  // the account stays recorded
  EXPECT_EQ(install_->java().calls(), 0);

  // Listed throughout: the development server is joined with its own pack.
  auth_.on_profile = [this](const RecordedRequest&) { return auth_.profile_answer(); };
  // The development manifest points at the release pack, so the ready install accepts it without a
  // new download.
  nlohmann::json manifest = {{"version", install_->release_version()},
                             {"url", host_.url("/packs/release.mrpack")},
                             {"sha1", install_->release_sha1()}};
  host_.route("GET", "/launcher/client-developer-current.json", FakeResponse::json(manifest.dump()));
  auto launched = launch_game(true);
  wait_detached_tasks_for_test();
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_EQ(install_->java().arguments().back(), "dev.orlune.net:25566");
  EXPECT_EQ(host_.request_count("/launcher/client-developer-current.json"), 1u);
  EXPECT_NE(log_text().find("개발 서버 실행 요청 · dev.orlune.net:25566"), std::string::npos);
}

TEST_F(Launch, InstallFolderRule) {
  save_login(3'600'000);
  // No saved folder, but the game is ready in the default folder: the launch proceeds.
  auto launched = launch_game(false);
  wait_detached_tasks_for_test();
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_EQ(install_->java().calls(), 1);

  // No saved folder and not ready: refused before any sign-in request.
  fs::remove(install_->install_dir() / client::CLIENT_MARKER_FILE);
  std::size_t profiles = auth_.requests("/minecraft/profile").size();
  auto refused = launch_game(false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), NO_INSTALL_FOLDER_TEXT);
  // An unchanged profile count shows the refusal came before any sign-in request.
  EXPECT_EQ(auth_.requests("/minecraft/profile").size(), profiles);
}

TEST_F(Launch, GameAlreadyRunningStillAuthorisesButStartsNothing) {
  save_install_path();
  save_login(3'600'000);
  // Marks a game as running; the launch still authorises and reports success, but Java is never
  // called.
  GAME_RUNNING.store(true);
  auto launched = launch_game(false);
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_EQ(auth_.requests("/minecraft/profile").size(), 1u);
  EXPECT_EQ(install_->java().calls(), 0);
}

}  // namespace
}  // namespace orlune::game
