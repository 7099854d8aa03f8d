/*
 * Tests sign_in_with_device_code from start to end against a fake auth server, a fake browser and
 * a fake clock whose waits are recorded. A run checks the PC clock, asks for a device code and
 * opens the verification page. It then polls the token address after each wait until it gets a
 * token, a terminal error, the deadline or a stop. With a token it runs the Xbox and Minecraft
 * chain, reads the profile and saves it. The tests count requests, waits and pages, read the saved
 * files and check log lines; failed runs leave no login files.
 */
#include "auth/device_code.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "auth/sign_in_fixture.hpp"
#include "auth/stored_login.hpp"
#include "config/config.hpp"
#include "support/latch.hpp"
#include "support/raw_socket.hpp"

namespace orlune::auth::test {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using orlune::test::FakeAuthServer;
using orlune::test::FakeResponse;
using orlune::test::read_file;
using orlune::test::RecordedRequest;

// Wraps one canned response in a handler that returns a copy of it for every request.
orlune::test::FakeHandler answer(FakeResponse response) {
  return [response](const RecordedRequest&) { return response; };
}

class DeviceCodeTest : public SignInTest {
 protected:
  // Polls and token refreshes share the token address; only poll bodies carry the device-code
  // grant, whose encoded form contains grant_type=urn.
  std::vector<RecordedRequest> polls() {
    std::vector<RecordedRequest> out;
    for (auto& r : auth->requests("/oauth20_token.srf")) {
      if (r.body.find("grant_type=urn") != std::string::npos) out.push_back(r);
    }
    return out;
  }

  // Pending answers for the first `pending` polls, then the fake's token.
  void pending_then_token(int pending) {
    // The counter is shared so that every copy of the handler counts the same polls. With pending
    // 10, polls 1 to 10 get authorization_pending and the 11th gets the real handler's token.
    auto count = std::make_shared<std::atomic<int>>(0);
    auto real = auth->on_poll;
    auth->on_poll = [count, pending, real](const RecordedRequest& request) {
      return ++*count <= pending ? FakeAuthServer::poll_error("authorization_pending") : real(request);
    };
  }

  // Saves a profile and a fresh MSA token, then requires that they load, so a test can see whether
  // a run keeps them or removes them.
  void store_a_login() {
    save_account_file(Profile{"ffffffffffffffffffffffffffffffff", "Previous"});
    Tokens tokens;
    tokens.msa = Token{"stored-access", "stored-refresh", 3600, unix_millis_now()};
    save_token_cache(tokens);
    ASSERT_TRUE(load_saved_login_blocking());
  }

  // Signed out means neither the account file nor the token cache folder exists.
  static bool login_files_absent() {
    return !fs::exists(account_file_path()) && !fs::exists(auth_cache_dir());
  }
};

// Runs the same fixture against a fake server that speaks HTTPS.
class DeviceCodeHttpsTest : public DeviceCodeTest {
  orlune::test::FakeServer::Scheme scheme() const override { return orlune::test::FakeServer::Scheme::Https; }
};

}  // namespace

TEST_F(DeviceCodeTest, TenPendingAnswersThenATokenSignIn) {
  // A login stored first lets the test check that the new one replaces it.
  store_a_login();
  pending_then_token(10);
  auto profile = sign_in_with_device_code();
  ASSERT_TRUE(profile) << message_with_causes(profile.error());
  EXPECT_EQ(*profile, (Profile{auth->profile_id, auth->profile_name}));

  // Requests: the clock check, the device code, 11 polls, the chain of three and the profile.
  EXPECT_EQ(auth->requests("/").size(), 1u);
  EXPECT_EQ(auth->requests("/").front().method, "HEAD");
  EXPECT_EQ(auth->requests("/oauth20_connect.srf").size(), 1u);
  EXPECT_EQ(polls().size(), 11u);
  EXPECT_EQ(auth->requests("/device/authenticate").size(), 1u);
  EXPECT_EQ(auth->requests("/authorize").size(), 1u);
  EXPECT_EQ(auth->requests("/authentication/login_with_xbox").size(), 1u);
  EXPECT_EQ(auth->requests("/minecraft/profile").size(), 1u);
  EXPECT_EQ(auth->requests().size(), 17u);

  auto device_code = auth->requests("/oauth20_connect.srf").front();
  // The scope's colons are form-encoded as %3A, and the body must match exactly, in this field
  // order.
  EXPECT_EQ(device_code.body,
            "scope=service%3A%3Auser.auth.xboxlive.com%3A%3AMBI_SSL&client_id=00000000402b5328"
            "&response_type=device_code");
  EXPECT_EQ(device_code.header("Content-Type"), "application/x-www-form-urlencoded");
  for (const auto& poll : polls()) {
    EXPECT_EQ(poll.query, "client_id=00000000402b5328");
    EXPECT_TRUE(poll.body.starts_with("client_id=00000000402b5328&device_code=device_code-"));
    EXPECT_TRUE(poll.body.ends_with("&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code"));
    // Every poll repeats the same body, so the device code stays the same for the whole run.
    EXPECT_EQ(poll.body, polls().front().body);
    EXPECT_EQ(poll.header("Content-Type"), "application/x-www-form-urlencoded");
  }
  // Every wait is the interval the answer named (1 s).
  EXPECT_EQ(sleeps(), std::vector<std::int64_t>(11, 1000));
  for (const auto& check : auth->signature_checks()) EXPECT_TRUE(check.verified && check.fresh) << check.path;

  ASSERT_EQ(opened_pages().size(), 1u);
  // The page is the verification address with the user code added as otc, and it is opened once.
  EXPECT_EQ(opened_pages()[0], "https://www.microsoft.com/link?otc=" + auth->last_user_code());
  // Once the run ends, no page is left to reopen.
  EXPECT_FALSE(pending_login_url());

  // The stored login is the new one.
  EXPECT_EQ(load_account_file(), *profile);
  // The account file is written with two-space indents and no final newline, and it holds the new
  // profile, not the stored one.
  EXPECT_EQ(read_file(account_file_path()), "{\n  \"authVersion\": 2,\n  \"profile\": {\n    \"id\": \"" +
                                                auth->profile_id + "\",\n    \"name\": \"" +
                                                auth->profile_name + "\"\n  }\n}");
  auto tokens = load_cached_tokens();
  ASSERT_TRUE(tokens && tokens->msa && tokens->mc);
  EXPECT_EQ(tokens->msa->access_token, auth->last_msa_access_token());
  EXPECT_EQ(tokens->msa->refresh_token, auth->last_msa_refresh_token());
  EXPECT_EQ(tokens->mc->access_token, auth->last_minecraft_token());
  // The cache on disk is protected: no token in the clear.
  std::string cache = read_file(token_cache_path());
  // Only the protected form reaches disk: the cache marks itself encrypted, and the access token's
  // text does not appear in it.
  EXPECT_NE(cache.find("\"encrypted\":true"), std::string::npos);
  EXPECT_EQ(cache.find(auth->last_msa_access_token()), std::string::npos);

  std::string log = log_text();
  EXPECT_EQ(count_of(log, "[INFO] 로그인 · 브라우저 로그인 대기 중\n"), 1u);
  EXPECT_EQ(
      count_of(log,
               "[INFO] 로그인 · 브라우저 로그인 페이지 열기 · https://www.microsoft.com/link · 제한 15분\n"),
      1u);
  // The wait runs from the first pending poll (after 1 s) to the token (after 11 s).
  EXPECT_EQ(count_of(log, "[INFO] 로그인 · 브라우저 로그인 완료 · 대기 10초 · 확인 11회\n"), 1u);
  EXPECT_EQ(count_of(log, "[INFO] 로그인 · Microsoft 기기 코드 요청 · HTTP 200 · "), 1u);
  EXPECT_EQ(count_of(log, "[INFO] 로그인 · 완료 · " + auth->profile_name + " · "), 1u);
  EXPECT_NE(log.find(" · 인증 요청 5회\n"), std::string::npos);
  // The clock check logs its line once per run.
  EXPECT_EQ(count_of(log, "로그인 · 시계 확인 · PC 시계가 서버보다 "), 1u);
  expect_no_secret_in_log();
}

TEST_F(DeviceCodeHttpsTest, SignsInOverTls) {
  auto profile = sign_in_with_device_code();
  ASSERT_TRUE(profile) << message_with_causes(profile.error());
  EXPECT_TRUE(load_saved_login_blocking());
}

// A declined code stops polling at once, no chain request follows, and the login stored before the
// run is gone, since a run signs out at its start.
TEST_F(DeviceCodeTest, DeclinedCodeEndsSignedOut) {
  store_a_login();
  auth->on_poll = answer(FakeAuthServer::poll_error("authorization_declined"));
  auto result = sign_in_with_device_code();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Microsoft 로그인에 실패했습니다. 다시 시도해 주세요.");
  EXPECT_EQ(result.error().cause,
            "Failed to acquire authorization code from device token (authorization_declined)");
  // The last step names the poll and its HTTP status.
  EXPECT_EQ(result.error().last_step, "브라우저 로그인 확인 · HTTP 400");
  EXPECT_TRUE(login_files_absent());
  EXPECT_FALSE(pending_login_url());
  EXPECT_EQ(auth->requests("/device/authenticate").size(), 0u);
  EXPECT_EQ(
      count_of(log_text(), "[WARN] 로그인 · 브라우저 로그인 확인 · HTTP 400 · error=authorization_declined"),
      1u);
  expect_no_secret_in_log();
}

// The fixture lives across the loop, so polls add up: each terminal error ends its run after one
// poll, four in all.
TEST_F(DeviceCodeTest, EveryTerminalPollErrorEndsTheRun) {
  for (const char* error :
       {"authorization_declined", "expired_token", "bad_verification_code", "access_denied"}) {
    SCOPED_TRACE(error);
    auth->on_poll = answer(FakeAuthServer::poll_error(error));
    auto result = sign_in_with_device_code();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().cause,
              fmt::format("Failed to acquire authorization code from device token ({})", error));
  }
  EXPECT_EQ(polls().size(), 4u);
}

TEST_F(DeviceCodeTest, SecondSignInIsRefusedAndLeavesTheStoredLogin) {
  orlune::test::Latch polling(1);
  orlune::test::Latch release(1);
  // The first run's poll signals that it has arrived and then blocks, holding that run in the
  // middle of polling until release.
  auth->on_poll = [&, real = auth->on_poll](const RecordedRequest& request) {
    polling.count_down();
    release.wait();
    return real(request);
  };
  // std::launch::async starts the first run on its own thread at once.
  auto first = std::async(std::launch::async, [] { return sign_in_with_device_code(); });
  polling.wait();
  // The first run signed out at its start; a login stored now must survive the refused second run.
  store_a_login();
  const std::string account = read_file(account_file_path());
  const std::string cache = read_file(token_cache_path());
  auto second = sign_in_with_device_code();
  ASSERT_FALSE(second);
  // The refused run has an empty cause and last step, and it touches neither file.
  EXPECT_EQ(second.error(), (SignInFailure{"로그인이 이미 진행 중입니다.", "", ""}));
  EXPECT_EQ(read_file(account_file_path()), account);
  EXPECT_EQ(read_file(token_cache_path()), cache);

  // Meanwhile the account button reopens the running sign-in's page.
  ASSERT_TRUE(pending_login_url());
  // Reopening uses the running sign-in's page, so the second page equals the first and no new
  // device code is requested.
  reopen_login_page();
  release.count_down();
  auto result = first.get();
  ASSERT_TRUE(result) << message_with_causes(result.error());
  ASSERT_EQ(opened_pages().size(), 2u);
  EXPECT_EQ(opened_pages()[0], opened_pages()[1]);
  EXPECT_EQ(count_of(log_text(), "[INFO] 로그인 · 브라우저 로그인 페이지 다시 열기\n"), 1u);
  EXPECT_EQ(auth->requests("/oauth20_connect.srf").size(), 1u);
}

// With no sign-in in progress, reopening opens nothing and writes no log at all.
TEST_F(DeviceCodeTest, ReopenWithoutASignInDoesNothing) {
  reopen_login_page();
  EXPECT_TRUE(opened_pages().empty());
  EXPECT_EQ(log_text(), "");
}

TEST_F(DeviceCodeTest, IntervalTable) {
  struct Case {
    std::string interval;
    std::int64_t wait_ms;
  };
  // Each run gets the fake's token on its first poll, so it records exactly one wait. The table
  // shows 0 raised to 1 s, while 2.5, a quoted "5", an empty value and -3 all give 5 s.
  const Case cases[] = {{"0", 1000}, {"1", 1000},  {"2.5", 5000}, {"\"5\"", 5000},
                        {"", 5000},  {"-3", 5000}, {"7", 7000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    auth->on_device_code = [this, c](const RecordedRequest&) {
      return auth->device_code_answer("https://www.microsoft.com/link", c.interval);
    };
    // Waits from the previous case are cleared, so each case sees only its own.
    time->sleeps_ms.clear();
    ASSERT_TRUE(sign_in_with_device_code());
    EXPECT_EQ(sleeps(), std::vector<std::int64_t>{c.wait_ms});
  }
}

// A lifetime of 0 runs out before the first wait: the page opens but no poll is sent, and the page
// line ends right after the address, with no limit part.
TEST_F(DeviceCodeTest, ZeroLifetimeTimesOutBeforeAnyPoll) {
  auth->on_device_code = [this](const RecordedRequest&) {
    return auth->device_code_answer("https://www.microsoft.com/link", "1", "0");
  };
  auto result = sign_in_with_device_code();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "브라우저 로그인이 제한 시간 안에 끝나지 않았습니다. 다시 시도해 주세요.");
  EXPECT_EQ(result.error().cause, "Authentication failed, timed out");
  EXPECT_EQ(polls().size(), 0u);
  EXPECT_EQ(opened_pages().size(), 1u);
  EXPECT_TRUE(login_files_absent());
  EXPECT_EQ(count_of(log_text(), "브라우저 로그인 페이지 열기 · https://www.microsoft.com/link\n"), 1u);
}

TEST_F(DeviceCodeTest, DeadlineIsCheckedBeforeEachWait) {
  // 20 s of lifetime, polls every 5 s: at 5, 10, 15 and 20 s (the last one past the deadline).
  auth->on_device_code = [this](const RecordedRequest&) {
    return auth->device_code_answer("https://www.microsoft.com/link", "5", "20");
  };
  auth->on_poll = answer(FakeAuthServer::poll_error("slow_down"));
  auto result = sign_in_with_device_code();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().cause, "Authentication failed, timed out");
  EXPECT_EQ(polls().size(), 4u);
  // slow_down leaves the interval as it was.
  EXPECT_EQ(sleeps(), std::vector<std::int64_t>(4, 5000));
  // The failure's last step is the wait, not a poll.
  EXPECT_EQ(result.error().last_step, "브라우저 로그인 대기");
  // 20 s round to no whole minute: no limit part.
  EXPECT_EQ(count_of(log_text(), "브라우저 로그인 페이지 열기 · https://www.microsoft.com/link\n"), 1u);
}

// Seven scripted failures come before the real token, so the eighth poll succeeds. unexpected_a
// appears four times but is logged twice, around the single unexpected_b, while each of the two
// bodiless 502 answers is logged. The reported wait is 0 s because no pending answer came to start
// it.
TEST_F(DeviceCodeTest, OtherPollFailuresAreLoggedOnceEachAndPollingGoesOn) {
  std::vector<FakeResponse> script = {FakeAuthServer::poll_error("unexpected_a"),
                                      FakeAuthServer::poll_error("unexpected_a"),
                                      FakeAuthServer::poll_error("unexpected_a"),
                                      FakeAuthServer::poll_error("unexpected_b"),
                                      FakeAuthServer::poll_error("unexpected_a"),
                                      FakeResponse::text("", 502),
                                      FakeResponse::text("", 502)};
  auto count = std::make_shared<std::size_t>(0);
  auth->on_poll = [script, count, real = auth->on_poll](const RecordedRequest& request) {
    std::size_t n = (*count)++;
    return n < script.size() ? script[n] : real(request);
  };
  auto result = sign_in_with_device_code();
  ASSERT_TRUE(result) << message_with_causes(result.error());
  std::string log = log_text();
  EXPECT_EQ(count_of(log, "[WARN] 로그인 · 브라우저 로그인 확인 · HTTP 400 · error=unexpected_a"), 2u);
  EXPECT_EQ(count_of(log, "[WARN] 로그인 · 브라우저 로그인 확인 · HTTP 400 · error=unexpected_b"), 1u);
  EXPECT_EQ(count_of(log, "[WARN] 로그인 · 브라우저 로그인 확인 · HTTP 502 · 응답 본문 없음\n"), 2u);
  EXPECT_EQ(count_of(log, "[INFO] 로그인 · 브라우저 로그인 완료 · 대기 0초 · 확인 8회\n"), 1u);
}

// A 3 s lifetime with a 1 s interval gives three waits, three polls that cannot connect and three
// warnings, then the deadline.
TEST_F(DeviceCodeTest, PollsWithoutAnswerAreLoggedAndOnlyTheDeadlineEndsThem) {
  auth->on_device_code = [this](const RecordedRequest&) {
    return auth->device_code_answer("https://www.microsoft.com/link", "1", "3");
  };
  orlune::test::RefusedPort nobody;
  config::Endpoints e = config::endpoints();
  // Only the token address points at the refused port, so the device code request still succeeds.
  e.msa_token_url = nobody.url("/oauth20_token.srf");
  config::set_endpoints_for_test(e);
  auto result = sign_in_with_device_code();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().cause, "Authentication failed, timed out");
  EXPECT_EQ(result.error().last_step, "브라우저 로그인 확인 · 연결 실패");
  EXPECT_EQ(count_of(log_text(), "[WARN] 로그인 · 브라우저 로그인 확인 · 연결 실패 · "), 3u);
  EXPECT_EQ(sleeps().size(), 3u);
  // The poll address is never logged with its query.
  EXPECT_EQ(log_text().find("?client_id"), std::string::npos) << log_text();
}

TEST_F(DeviceCodeTest, BrowserFailureEndsSignedOut) {
  // The fake browser fails to open the page; the run ends before any poll, with the system's text
  // as its cause.
  browser->fail = true;
  auto result = sign_in_with_device_code();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "기본 브라우저를 열 수 없습니다.");
  EXPECT_EQ(result.error().cause, "No such file or directory (os error 2)");
  EXPECT_EQ(
      count_of(log_text(), "[WARN] 로그인 · 브라우저 열기 실패 · No such file or directory (os error 2)\n"),
      1u);
  EXPECT_EQ(polls().size(), 0u);
  EXPECT_TRUE(login_files_absent());
}

// Each bad answer to the device-code request fails the run before any page opens: a 500 with no
// body, a body that is not JSON, and JSON without a device code, whether an object or an array.
TEST_F(DeviceCodeTest, DeviceCodeRequestFailures) {
  struct Case {
    FakeResponse response;
    std::string message;
    std::string cause;
  };
  const Case cases[] = {
      {FakeResponse::text("", 500),
       "Xbox·Minecraft 인증 서버가 응답하지 않습니다. 잠시 후 다시 시도해 주세요. (HTTP 500)",
       "500 응답 본문 없음"},
      {FakeResponse::text("<html>"), "Microsoft 로그인에 실패했습니다. 다시 시도해 주세요.",
       "응답을 읽지 못했습니다 (HTTP 200)"},
      {FakeResponse::json(R"({"user_code":"X"})"), "Microsoft 로그인에 실패했습니다. 다시 시도해 주세요.",
       "기기 코드가 없습니다"},
      {FakeResponse::json("[1]"), "Microsoft 로그인에 실패했습니다. 다시 시도해 주세요.",
       "기기 코드가 없습니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response.body);
    auth->on_device_code = answer(c.response);
    auto result = sign_in_with_device_code();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(result.error().cause, c.cause);
    EXPECT_TRUE(opened_pages().empty());
    EXPECT_TRUE(login_files_absent());
  }
}

TEST_F(DeviceCodeTest, ProfileWithoutJavaEditionEndsSignedOut) {
  // A 404 profile answer that carries XErr gives the message about a missing Java Edition, and the
  // run ends signed out.
  auth->on_profile = answer(FakeResponse::json(R"({"XErr":2148916233})", 404));
  auto result = sign_in_with_device_code();
  ASSERT_FALSE(result);
  EXPECT_EQ(
      result.error().message,
      "이 Microsoft 계정에는 Minecraft Java Edition이 없습니다. 브라우저에 로그인된 계정을 확인해 주세요.");
  EXPECT_EQ(result.error().last_step, "Minecraft 프로필 · HTTP 404");
  EXPECT_TRUE(login_files_absent());
  expect_no_secret_in_log();
}

TEST_F(DeviceCodeTest, PcClockTwoMinutesBehindStillSignsValidly) {
  // The fake PC clock runs two minutes behind; the clock check supplies the service time, so both
  // signed requests still verify as fresh.
  time->pc_skew_ms = -120000;
  auto result = sign_in_with_device_code();
  ASSERT_TRUE(result) << message_with_causes(result.error());
  auto checks = auth->signature_checks();
  ASSERT_EQ(checks.size(), 2u);
  for (const auto& check : checks) EXPECT_TRUE(check.verified && check.fresh) << check.path;
  EXPECT_EQ(count_of(log_text(), "[WARN] 로그인 · PC 시계가 약 2분 느립니다 ("), 1u);
}

TEST_F(DeviceCodeTest, PcClockWrongAndUncheckableIsRefusedByXbox) {
  time->pc_skew_ms = -120000;
  // The clock answer carries no date, so no offset is applied.
  auth->on_clock = [this](const RecordedRequest&) { return auth->clock_answer(std::nullopt); };
  auto result = sign_in_with_device_code();
  ASSERT_FALSE(result);
  // Without a readable service clock the stamps stay two minutes off and Xbox refuses them.
  EXPECT_EQ(result.error().message, "Xbox·Minecraft 인증이 거부되었습니다. (HTTP 401)");
  EXPECT_TRUE(login_files_absent());
}

// The poll's token gets a lifetime of 3600.5 s. The test expects one refresh before the chain,
// counted as the token requests beyond the polls, and expects the newest token in the cache.
TEST_F(DeviceCodeTest, TokenWithFractionalLifetimeIsRenewedBeforeTheChain) {
  auth->on_poll = [this](const RecordedRequest&) {
    json token = json::parse(auth->msa_token_answer().body);
    token["expires_in"] = 3600.5;
    return FakeResponse::json(token.dump());
  };
  auto result = sign_in_with_device_code();
  ASSERT_TRUE(result) << message_with_causes(result.error());
  auto refreshes = auth->requests("/oauth20_token.srf").size() - polls().size();
  EXPECT_EQ(refreshes, 1u);
  EXPECT_EQ(load_cached_tokens()->msa->access_token, auth->last_msa_access_token());
}

TEST_F(DeviceCodeTest, StopDuringTheWaitEndsTheRunSignedOut) {
  std::stop_source quit;
  auto real = auth->on_poll;
  auth->on_poll = answer(FakeAuthServer::poll_error("authorization_pending"));
  // The hook runs at each wait and requests the stop at the third, so only two polls go out.
  time->on_sleep = [this, &quit] {
    if (sleeps().size() == 3) quit.request_stop();
  };
  auto result = sign_in_with_device_code(quit.get_token());
  ASSERT_FALSE(result);
  EXPECT_EQ(polls().size(), 2u);
  EXPECT_TRUE(login_files_absent());
  EXPECT_FALSE(pending_login_url());
  // The permit is free again.
  time->on_sleep = nullptr;
  auth->on_poll = real;
  // A later run that succeeds shows the stopped run gave back its hold, since only one sign-in may
  // run at a time.
  EXPECT_TRUE(sign_in_with_device_code());
}

// verification_url adds the user code as otc, form-encoded so that a space becomes + and ~ becomes
// %7E, and joins it with & when the address already has a query. Without a code the address is
// left bare. With no address, a plain http address or a javascript: one, the default address is
// used.
TEST(VerificationUrl, Table) {
  struct Case {
    std::optional<std::string> uri;
    std::optional<std::string> code;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "AB12 CD~", "https://www.microsoft.com/link?otc=AB12+CD%7E"},
      {std::nullopt, std::nullopt, "https://www.microsoft.com/link"},
      {"https://microsoft.com/devicelogin", "ABC", "https://microsoft.com/devicelogin?otc=ABC"},
      {"https://login.live.com/oauth20_remoteconnect.srf?lc=1042", "ABC",
       "https://login.live.com/oauth20_remoteconnect.srf?lc=1042&otc=ABC"},
      {"http://evil.example/link", "ABC", "https://www.microsoft.com/link?otc=ABC"},
      {"javascript:alert(1)", std::nullopt, "https://www.microsoft.com/link"},
  };
  for (const Case& c : cases) EXPECT_EQ(verification_url(c.uri, c.code), c.expected);
}

}  // namespace orlune::auth::test
