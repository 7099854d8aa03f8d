#include "auth/session.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "auth/sign_in_fixture.hpp"
#include "auth/stored_login.hpp"
#include "auth/xbox_login.hpp"
#include "config/config.hpp"
#include "support/raw_socket.hpp"

namespace orlune::auth::test {

namespace {

using nlohmann::json;
using orlune::test::FakeAuthServer;
using orlune::test::FakeResponse;
using orlune::test::RecordedRequest;

orlune::test::FakeHandler answer(FakeResponse response) {
  return [response](const RecordedRequest&) { return response; };
}

class SessionTest : public SignInTest {
 protected:
  // A Microsoft token issued by the fake that expires `expires_in_ms` from now.
  Token msa_token_expiring_in(std::int64_t expires_in_ms) {
    json issued = json::parse(auth->msa_token_answer().body);
    Token token;
    token.access_token = issued["access_token"];
    token.refresh_token = issued["refresh_token"].get<std::string>();
    token.expires_in = 3600;
    token.obtained_on = unix_millis_now() - 3600 * 1000 + expires_in_ms;
    return token;
  }

  std::size_t refreshes() {
    std::size_t n = 0;
    for (const auto& r : auth->requests("/oauth20_token.srf"))
      n += r.body.find("grant_type=refresh_token") != std::string::npos;
    return n;
  }

  AuthTrace trace = make_auth_trace(LAUNCH_AUTH_LABEL);
};

}  // namespace

TEST_F(SessionTest, RefreshSendsTheFormAndKeepsTheOldRefreshTokenWhenNoneComes) {
  auth->on_refresh = answer(auth->msa_token_answer(7200, false));
  auto token = refresh_microsoft_token("old refresh/token", trace);
  ASSERT_TRUE(token) << format_auth_error(token.error());
  EXPECT_EQ(token->access_token, auth->last_msa_access_token());
  EXPECT_EQ(token->refresh_token, "old refresh/token");
  EXPECT_EQ(token->expires_in, 7200u);

  auto sent = auth->requests("/oauth20_token.srf");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body,
            "scope=service%3A%3Auser.auth.xboxlive.com%3A%3AMBI_SSL&client_id=00000000402b5328"
            "&grant_type=refresh_token&refresh_token=old+refresh%2Ftoken");
  EXPECT_EQ(sent[0].query, "");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(trace.last_step, "Microsoft 토큰 갱신 · HTTP 200");
  expect_no_secret_in_log();
}

TEST_F(SessionTest, RefreshFailureTable) {
  struct Case {
    FakeResponse response;
    AuthError expected;
  };
  const Case cases[] = {
      {FakeResponse::json(R"({"error":"invalid_grant","error_description":"expired"})", 400),
       AuthError::login_required("LOGIN_REQUIRED (invalid_grant)")},
      {FakeResponse::text("", 401), AuthError::login_required("LOGIN_REQUIRED (401)")},
      {FakeResponse::json(R"({"error":7})", 400), AuthError::login_required("LOGIN_REQUIRED (400)")},
      {FakeResponse::json(R"({"error":"invalid_grant"})", 500),
       AuthError::login_required("LOGIN_REQUIRED (invalid_grant)")},
      {FakeResponse::text("", 503), AuthError::http("응답 본문 없음", 503)},
      {FakeResponse::json(R"({"error":"temporarily_unavailable"})", 503),
       AuthError::http("error=temporarily_unavailable", 503)},
      {FakeResponse::json(R"({"XErr":2148916238})", 500), AuthError::xbox(2148916238)},
      {FakeResponse::text("not json"), AuthError::other("응답을 읽지 못했습니다 (HTTP 200)")},
      {FakeResponse::json(R"({"refresh_token":"r"})"), AuthError::other("Microsoft 토큰을 읽지 못했습니다")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response.body + " " + std::to_string(c.response.status));
    auth->on_refresh = answer(c.response);
    auto result = refresh_microsoft_token("r", trace);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected) << format_auth_error(result.error());
  }
}

TEST_F(SessionTest, TokenThatExpiresWithinTheMarginIsRefreshedFirstAndSaved) {
  Tokens tokens;
  tokens.msa = msa_token_expiring_in(59000);
  const Token old = *tokens.msa;
  auto mc = ensure_minecraft_session(tokens, trace, 0);
  ASSERT_TRUE(mc) << format_auth_error(mc.error());
  EXPECT_EQ(refreshes(), 1u);
  ASSERT_TRUE(tokens.msa);
  EXPECT_EQ(tokens.msa->access_token, auth->last_msa_access_token());
  EXPECT_NE(tokens.msa->access_token, old.access_token);
  // The renewed pair is already on disk; the Minecraft token is the caller's to store.
  auto saved = load_cached_tokens();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->msa, tokens.msa);
  EXPECT_FALSE(saved->mc);
  // SISU got the renewed access token.
  auto sisu = auth->requests("/authorize");
  ASSERT_EQ(sisu.size(), 1u);
  EXPECT_NE(sisu[0].body.find("\"t=" + tokens.msa->access_token + "\""), std::string::npos);
}

TEST_F(SessionTest, TokenValidBeyondTheMarginIsUsedAsItIs) {
  Tokens tokens;
  tokens.msa = msa_token_expiring_in(61000);
  const Tokens before = tokens;
  auto mc = ensure_minecraft_session(tokens, trace, 0);
  ASSERT_TRUE(mc) << format_auth_error(mc.error());
  EXPECT_EQ(refreshes(), 0u);
  EXPECT_EQ(tokens, before);
  EXPECT_FALSE(load_cached_tokens());
}

TEST_F(SessionTest, NoUsableMicrosoftTokenNeedsALogin) {
  Tokens none;
  EXPECT_EQ(ensure_minecraft_session(none, trace, 0).error(), AuthError::login_required("LOGIN_REQUIRED"));
  Tokens expired;
  expired.msa = msa_token_expiring_in(0);
  expired.msa->refresh_token.reset();
  EXPECT_EQ(ensure_minecraft_session(expired, trace, 0).error(), AuthError::login_required("LOGIN_REQUIRED"));
  EXPECT_EQ(auth->requests().size(), 0u);
}

TEST_F(SessionTest, XboxErrorCodeIsNeverRetried) {
  auth->on_sisu = answer(FakeResponse::json(R"({"XErr":2148916233})", 401));
  Tokens tokens;
  tokens.msa = msa_token_expiring_in(3600000);
  auto mc = ensure_minecraft_session(tokens, trace, 0);
  ASSERT_FALSE(mc);
  EXPECT_EQ(mc.error(), AuthError::xbox(2148916233));
  EXPECT_EQ(refreshes(), 0u);
  EXPECT_EQ(auth->requests("/device/authenticate").size(), 1u);
}

TEST_F(SessionTest, MinecraftLogin401RefreshesOnceAndRunsTheChainAgain) {
  int logins = 0;
  auto real = auth->on_minecraft_login;
  auth->on_minecraft_login = [&, real](const RecordedRequest& request) {
    return ++logins == 1 ? FakeResponse::text("", 401) : real(request);
  };
  Tokens tokens;
  tokens.msa = msa_token_expiring_in(3600000);
  auto mc = ensure_minecraft_session(tokens, trace, 0);
  ASSERT_TRUE(mc) << format_auth_error(mc.error());
  EXPECT_EQ(refreshes(), 1u);
  EXPECT_EQ(auth->requests("/device/authenticate").size(), 2u);
  EXPECT_EQ(auth->requests("/authentication/login_with_xbox").size(), 2u);
  EXPECT_EQ(mc->access_token, auth->last_minecraft_token());
  EXPECT_EQ(load_cached_tokens()->msa, tokens.msa);
  // The second round of each step is counted in the log.
  std::string log = log_text();
  EXPECT_EQ(count_of(log, "실행 인증 · Minecraft 인증 · HTTP 401 · "), 1u);
  EXPECT_EQ(count_of(log, "실행 인증 · Minecraft 인증 (2번째) · HTTP 200 · "), 1u);
  EXPECT_EQ(count_of(log, "실행 인증 · Xbox 기기 인증 (2번째) · HTTP 200 · "), 1u);
}

TEST_F(SessionTest, SecondFailureIsFinal) {
  int logins = 0;
  auth->on_minecraft_login = [&](const RecordedRequest&) {
    return ++logins == 1 ? FakeResponse::text("", 401) : FakeResponse::text("", 500);
  };
  Tokens tokens;
  tokens.msa = msa_token_expiring_in(3600000);
  auto mc = ensure_minecraft_session(tokens, trace, 0);
  ASSERT_FALSE(mc);
  EXPECT_EQ(mc.error(), AuthError::http("응답 본문 없음", 500));
  EXPECT_EQ(logins, 2);
  EXPECT_EQ(refreshes(), 1u);
}

TEST_F(SessionTest, ExpiredTokenIsRefreshedAtMostTwice) {
  auth->on_minecraft_login = answer(FakeResponse::text("", 401));
  Tokens tokens;
  tokens.msa = msa_token_expiring_in(-1000);
  auto mc = ensure_minecraft_session(tokens, trace, 0);
  ASSERT_FALSE(mc);
  EXPECT_EQ(refreshes(), 2u);
  EXPECT_EQ(auth->requests("/authentication/login_with_xbox").size(), 2u);
}

TEST_F(SessionTest, RefusedRetryRefreshReturnsTheRefreshError) {
  auth->on_minecraft_login = answer(FakeResponse::text("", 401));
  auth->on_refresh = answer(FakeResponse::json(R"({"error":"invalid_grant"})", 400));
  Tokens tokens;
  tokens.msa = msa_token_expiring_in(3600000);
  auto mc = ensure_minecraft_session(tokens, trace, 0);
  ASSERT_FALSE(mc);
  EXPECT_EQ(mc.error(), AuthError::login_required("LOGIN_REQUIRED (invalid_grant)"));
  EXPECT_EQ(auth->requests("/authentication/login_with_xbox").size(), 1u);
}

TEST_F(SessionTest, RetryRuleByKindOfFirstFailure) {
  // expected none: the second chain succeeds; chains: how often the device authentication was sent.
  struct Case {
    const char* name;
    std::function<void(FakeAuthServer&)> script;
    bool with_refresh_token;
    std::optional<AuthError::Kind> expected;
    std::size_t refreshes, chains;
  };
  auto first_then_real = [](FakeResponse first, orlune::test::FakeHandler real) {
    auto count = std::make_shared<int>(0);
    return [=](const RecordedRequest& request) { return ++*count == 1 ? first : real(request); };
  };
  const Case cases[] = {
      {"no answer from the device authentication",
       [](FakeAuthServer&) {
         // Static: the run after this set-up still needs the port refused.
         static orlune::test::RefusedPort nobody;
         config::Endpoints e = config::endpoints();
         e.xbox_device_auth_url = nobody.url("/device/authenticate");
         config::set_endpoints_for_test(e);
       },
       true, AuthError::Kind::Network, 0, 1},
      {"Xbox code in the x-err header",
       [](FakeAuthServer& a) {
         a.on_sisu = answer(FakeResponse::json("{}", 401).with_header("x-err", "2148916235"));
       },
       true, AuthError::Kind::Xbox, 0, 1},
      {"device answer without a token",
       [&](FakeAuthServer& a) {
         a.on_device_auth = first_then_real(FakeResponse::json("{}"), a.on_device_auth);
       },
       true, std::nullopt, 1, 2},
      {"SISU failing without a code",
       [&](FakeAuthServer& a) { a.on_sisu = first_then_real(FakeResponse::text("", 500), a.on_sisu); }, true,
       std::nullopt, 1, 2},
      {"failure without a refresh token to retry with",
       [](FakeAuthServer& a) { a.on_sisu = answer(FakeResponse::text("", 500)); }, false,
       AuthError::Kind::LoginRequired, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auth = std::make_unique<FakeAuthServer>();
    auth->verifier = openssl_verify_xbox_signature;
    c.script(*auth);
    trace = make_auth_trace(LAUNCH_AUTH_LABEL);
    Tokens tokens;
    tokens.msa = msa_token_expiring_in(3600000);
    if (!c.with_refresh_token) tokens.msa->refresh_token.reset();
    auto mc = ensure_minecraft_session(tokens, trace, 0);
    EXPECT_EQ(refreshes(), c.refreshes);
    EXPECT_EQ(trace.attempts[XBOX_DEVICE_STEP], c.chains);
    if (!c.expected) {
      EXPECT_TRUE(mc) << format_auth_error(mc.error());
    } else {
      ASSERT_FALSE(mc);
      EXPECT_EQ(mc.error().kind, *c.expected) << format_auth_error(mc.error());
    }
  }
}

TEST_F(SessionTest, ProfileAnswers) {
  struct Case {
    FakeResponse response;
    AuthResult<Profile> expected;
  };
  const Case cases[] = {
      {FakeResponse::json(R"({"id":"0123456789abcdef0123456789abcdef","name":"Pikachu_KR","skins":[]})"),
       Profile{"0123456789abcdef0123456789abcdef", "Pikachu_KR"}},
      // 404 means no Java Edition even when the body carries an Xbox code.
      {FakeResponse::json(R"({"XErr":2148916233,"error":"NOT_FOUND"})", 404),
       std::unexpected(AuthError::user_facing("이 Microsoft 계정에는 Minecraft Java Edition이 없습니다. "
                                              "브라우저에 로그인된 계정을 확인해 주세요."))},
      {FakeResponse::json(R"({"XErr":2148916233})", 401), std::unexpected(AuthError::xbox(2148916233))},
      {FakeResponse::text("", 500), std::unexpected(AuthError::http("응답 본문 없음", 500))},
      {FakeResponse::text("<html>"), std::unexpected(AuthError::other("응답을 읽지 못했습니다 (HTTP 200)"))},
      {FakeResponse::json(R"({"id":"0123","name":7})"),
       std::unexpected(AuthError::user_facing("Minecraft Java Edition 프로필을 확인할 수 없습니다."))},
      {FakeResponse::json(R"({"name":"x"})"),
       std::unexpected(AuthError::user_facing("Minecraft Java Edition 프로필을 확인할 수 없습니다."))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response.body);
    auth->on_profile = answer(c.response);
    EXPECT_EQ(fetch_minecraft_profile(trace, "mc-token"), c.expected);
  }
  auto sent = auth->requests("/minecraft/profile");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer mc-token");
  EXPECT_EQ(sent[0].header("User-Agent"), "MinecraftLauncher/2.2.10675");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(log_text().find("mc-token"), std::string::npos);
}

TEST_F(SessionTest, ScopeAndClientIdFollowTheSettingsNotTheAddresses) {
  EXPECT_EQ(xbox_scope(), "service::user.auth.xboxlive.com::MBI_SSL");
  EXPECT_EQ(msa_client_id(), "00000000402b5328");
}

}  // namespace orlune::auth::test
