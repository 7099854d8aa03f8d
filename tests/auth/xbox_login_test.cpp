/*
 * Drives the Xbox and Minecraft sign-in chain against a fake auth server and checks each of its
 * three POSTs: device authentication, SISU authorization and the Minecraft login. The fixture
 * gives each run a fresh MSA token and a fresh trace, so request counts and last steps cover one
 * run only. Tests compare bodies byte for byte and check that the two signed requests verify, with
 * one proof key, over the bytes the fake received. A table of broken answers shows the chain stops
 * at the step that failed. Clock skew, TLS and an unreachable host are also covered.
 */
#include "auth/xbox_login.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "auth/sign_in_fixture.hpp"
#include "config/config.hpp"
#include "support/raw_socket.hpp"

namespace orlune::auth::test {

namespace {

using nlohmann::json;
using orlune::test::FakeResponse;
using orlune::test::RecordedRequest;

// Fixture base for the chain tests. The fake server, its clock and the log come from SignInTest,
// and the trace member is replaced on every run().
class XboxLoginTest : public SignInTest {
 protected:
  // A Microsoft access token that the fake knows.
  std::string msa_token() {
    // Has the fake produce a fresh token answer, then reads back that latest token, so each call
    // yields a token the fake has just issued.
    auth->msa_token_answer();
    return auth->last_msa_access_token();
  }

  AuthResult<Token> run(std::int64_t offset_ms = 0) {
    // A new trace per call keeps step counts from an earlier run out of this run's checks. Tests
    // that call login_xbox_and_minecraft directly use the trace made at construction instead.
    trace = make_auth_trace(SIGN_IN_LABEL);
    return login_xbox_and_minecraft(msa_token(), offset_ms, trace);
  }

  AuthTrace trace = make_auth_trace(SIGN_IN_LABEL);
};

class XboxLoginHttpsTest : public XboxLoginTest {
  // Only the scheme changes, so the same fake answers over TLS and the happy path is repeated
  // through it.
  orlune::test::FakeServer::Scheme scheme() const override { return orlune::test::FakeServer::Scheme::Https; }
};

// Matches a lower-case, braced version-4 UUID: the third group starts with 4 and the fourth with
// 8, 9, a or b.
const std::regex BRACED_UUID_V4("\\{[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\}");

}  // namespace

TEST_F(XboxLoginTest, ChainSendsExactBodiesAndHeadersAndSignsTheBytesSent) {
  const std::string access = msa_token();
  // Called directly rather than through run() so the test keeps the token it sent and can find it
  // again inside the SISU body.
  auto token = login_xbox_and_minecraft(access, 0, trace);
  ASSERT_TRUE(token) << format_auth_error(token.error());
  EXPECT_EQ(token->access_token, auth->last_minecraft_token());
  EXPECT_EQ(token->expires_in, 86400u);
  EXPECT_FALSE(token->refresh_token);

  // Each path is looked up in the fake's recorded requests; exactly one of each proves no step was
  // retried or skipped.
  auto device = auth->requests("/device/authenticate");
  auto sisu = auth->requests("/authorize");
  auto login = auth->requests("/authentication/login_with_xbox");
  ASSERT_EQ(device.size(), 1u);
  ASSERT_EQ(sisu.size(), 1u);
  ASSERT_EQ(login.size(), 1u);

  // Device authentication: the body rebuilt here from what was sent, in the expected key order.
  json device_body = json::parse(device[0].body);
  // Id and SerialNumber are random per run, so they are read back from the sent body and spliced
  // into the expected text.
  const json& props = device_body["Properties"];
  std::string id = props["Id"], serial = props["SerialNumber"];
  EXPECT_TRUE(std::regex_match(id, BRACED_UUID_V4)) << id;
  EXPECT_TRUE(std::regex_match(serial, BRACED_UUID_V4)) << serial;
  EXPECT_NE(id, serial);
  const std::string jwk = props["ProofKey"].dump();
  // The comparison is on the raw string, not parsed JSON, so key order, spacing and escaping must
  // match exactly; at each level the expected keys are in sorted order.
  EXPECT_EQ(device[0].body,
            R"({"Properties":{"AuthMethod":"ProofOfPossession","DeviceType":"Win32","Id":")" + id +
                R"(","ProofKey":)" + jwk + R"(,"SerialNumber":")" + serial +
                R"(","Version":"0.0.0"},"RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
  // The proof key is a compact JWK whose x and y are 43 base64url characters each, the unpadded
  // width of a 32-byte coordinate.
  EXPECT_TRUE(std::regex_match(
      jwk,
      std::regex(
          R"(\{"alg":"ES256","crv":"P-256","kty":"EC","use":"sig","x":"[A-Za-z0-9_-]{43}","y":"[A-Za-z0-9_-]{43}"\})")))
      << jwk;
  // The device request carries cache and contract-version headers that the SISU request, checked
  // below, must not carry.
  EXPECT_EQ(device[0].header("Cache-Control"), "no-store, must-revalidate, no-cache");
  EXPECT_EQ(device[0].header("x-xbl-contract-version"), "1");
  EXPECT_EQ(device[0].header("Content-Type"), "application/json");
  EXPECT_EQ(device[0].header("User-Agent"), "ORLUNE-Launcher/0.3.0");

  // SISU: names inside the body keep their production values although the hosts are fakes.
  json sisu_body = json::parse(sisu[0].body);
  std::string device_token = sisu_body["DeviceToken"];
  // The MSA token is sent with a t= prefix, and the SISU body embeds the very JWK from the device
  // body.
  EXPECT_EQ(sisu[0].body, R"({"AccessToken":"t=)" + access +
                              R"(","AppId":"00000000402b5328","DeviceToken":")" + device_token +
                              R"(","ProofKey":)" + jwk +
                              R"(,"RelyingParty":"rp://api.minecraftservices.com/","Sandbox":"RETAIL",)"
                              R"("SiteName":"user.auth.xboxlive.com","UseModernGamertag":true})");
  EXPECT_EQ(sisu[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(sisu[0].header("Cache-Control"));
  EXPECT_FALSE(sisu[0].header("x-xbl-contract-version"));

  // Minecraft login: not signed, its own user agent.
  json login_body = json::parse(login[0].body);
  std::string identity = login_body["identityToken"];
  EXPECT_EQ(login[0].body, R"({"identityToken":")" + identity + R"("})");
  // The identity token is built from the user hash and the token in the fake's SISU answer, which
  // start with user_hash- and xbox_token- there.
  EXPECT_TRUE(identity.starts_with("XBL3.0 x=user_hash-"));
  EXPECT_NE(identity.find(";xbox_token-"), std::string::npos);
  // The login request must carry no Signature header at all.
  EXPECT_FALSE(login[0].header("Signature"));
  EXPECT_EQ(login[0].header("User-Agent"), "MinecraftLauncher/2.2.10675");
  EXPECT_EQ(login[0].header("Content-Type"), "application/json");

  // Both signatures verify (OpenSSL) over the bytes the server received, with one key.
  auto checks = auth->signature_checks();
  // Two checks: one for the device request and one for SISU; the unsigned login adds none.
  ASSERT_EQ(checks.size(), 2u);
  for (const auto& check : checks) {
    EXPECT_TRUE(check.well_formed && check.verified && check.fresh) << check.path;
    // Both signatures carry the JWK sent in the device body, so one key signs the whole run.
    EXPECT_EQ(check.proof_key, jwk);
  }

  // One count per HTTP request of this run; the last step names the Minecraft step with its
  // status.
  EXPECT_EQ(trace.requests, 3u);
  EXPECT_EQ(trace.last_step, "Minecraft 인증 · HTTP 200");
  std::string log = log_text();
  // Each step is logged once at INFO with its status; count_of counts occurrences of the prefix,
  // so a duplicated log line would fail.
  EXPECT_EQ(count_of(log, "[INFO] 로그인 · Xbox 기기 인증 · HTTP 200 · "), 1u);
  EXPECT_EQ(count_of(log, "[INFO] 로그인 · Xbox 인증 · HTTP 200 · "), 1u);
  EXPECT_EQ(count_of(log, "[INFO] 로그인 · Minecraft 인증 · HTTP 200 · "), 1u);
  expect_no_secret_in_log();
}

TEST_F(XboxLoginHttpsTest, ChainWorksOverTls) {
  auto token = run();
  ASSERT_TRUE(token) << format_auth_error(token.error());
  EXPECT_EQ(token->access_token, auth->last_minecraft_token());
}

TEST_F(XboxLoginTest, TwoRunsShareNoKeyOrDeviceIdentity) {
  // Two complete runs; run() makes a new token and trace each time, and the device bodies of both
  // are compared.
  ASSERT_TRUE(run());
  ASSERT_TRUE(run());
  auto device = auth->requests("/device/authenticate");
  ASSERT_EQ(device.size(), 2u);
  json a = json::parse(device[0].body)["Properties"], b = json::parse(device[1].body)["Properties"];
  // Each run gets a fresh proof key and a fresh Id and SerialNumber; the last check also rules out
  // one run's Id turning up as the other's serial.
  EXPECT_NE(a["ProofKey"], b["ProofKey"]);
  EXPECT_NE(a["Id"], b["Id"]);
  EXPECT_NE(a["SerialNumber"], b["SerialNumber"]);
  EXPECT_NE(a["Id"], b["SerialNumber"]);
}

TEST_F(XboxLoginTest, ClockOffsetMovesTheSignedTime) {
  // The PC runs two minutes behind the service, which accepts stamps within a minute.
  time->pc_skew_ms = -120000;
  // With no offset the stamp is two minutes stale, so the fake refuses the first signed request
  // with an empty 401 and the chain stops there.
  auto unsigned_right = run(0);
  ASSERT_FALSE(unsigned_right);
  EXPECT_EQ(unsigned_right.error(), AuthError::http("응답 본문 없음", 401));
  EXPECT_FALSE(auth->signature_checks().back().fresh);

  // Adding the 120000 ms the PC lacks brings the stamp back in line with the service's time.
  auto corrected = run(120000);
  ASSERT_TRUE(corrected) << format_auth_error(corrected.error());
  auto checks = auth->signature_checks();
  // Three checks in all: the one refused request of the first run, then device and SISU of the
  // second.
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_TRUE(checks[1].fresh && checks[1].verified);
  EXPECT_TRUE(checks[2].fresh && checks[2].verified);
}

TEST_F(XboxLoginTest, EachStepChecksItsAnswer) {
  // Each case scripts one broken answer and gives the expected error plus how many requests each
  // endpoint should see, proving the chain stops at the failing step.
  struct Case {
    const char* name;
    std::function<void(orlune::test::FakeAuthServer&)> script;
    AuthError expected;
    std::size_t device_requests, sisu_requests, login_requests;
  };
  // Wraps a fixed response in a handler that ignores the request, for use as any step's answer.
  auto answer = [](FakeResponse response) { return [response](const RecordedRequest&) { return response; }; };
  const Case cases[] = {
      {"device token is a number",
       [&](auto& a) { a.on_device_auth = answer(FakeResponse::json(R"({"Token":12})")); },
       AuthError::other("Xbox 기기 토큰이 없습니다"), 1, 0, 0},
      {"device answer nested beyond any real answer",
       [&](auto& a) {
         // 300000 nested brackets go far past any real answer; the parse must end in the same
         // unreadable-body error as a non-JSON answer.
         a.on_device_auth = answer(
             FakeResponse::json(R"({"Token":)" + std::string(300000, '[') + std::string(300000, ']') + "}"));
       },
       AuthError::other("응답을 읽지 못했습니다 (HTTP 200)"), 1, 0, 0},
      {"device answer not JSON", [&](auto& a) { a.on_device_auth = answer(FakeResponse::text("<html>")); },
       AuthError::other("응답을 읽지 못했습니다 (HTTP 200)"), 1, 0, 0},
      {"device refused with x-err",
       [&](auto& a) {
         // The code in the x-err header becomes an xbox error carrying that number, even though
         // the body is valid JSON.
         a.on_device_auth = answer(FakeResponse::json("{}", 400).with_header("x-err", "2148916227"));
       },
       AuthError::xbox(2148916227), 1, 0, 0},
      {"sisu without AuthorizationToken",
       [&](auto& a) { a.on_sisu = answer(FakeResponse::json(R"({"x":1})")); },
       AuthError::other("Xbox 인증 토큰이 없습니다"), 1, 1, 0},
      {"sisu token not a text",
       [&](auto& a) { a.on_sisu = answer(FakeResponse::json(R"({"AuthorizationToken":{"Token":null}})")); },
       AuthError::other("Xbox 인증 토큰이 없습니다"), 1, 1, 0},
      {"sisu token nested beyond any real answer",
       [&](auto& a) {
         a.on_sisu = answer(FakeResponse::json(R"({"AuthorizationToken":)" + std::string(300000, '[') +
                                               std::string(300000, ']') + "}"));
       },
       AuthError::other("응답을 읽지 못했습니다 (HTTP 200)"), 1, 1, 0},
      {"sisu with empty xui",
       [&](auto& a) {
         a.on_sisu =
             answer(FakeResponse::json(R"({"AuthorizationToken":{"Token":"t","DisplayClaims":{"xui":[]}}})"));
       },
       AuthError::other("Xbox 사용자 정보가 없습니다"), 1, 1, 0},
      {"sisu without DisplayClaims",
       [&](auto& a) { a.on_sisu = answer(FakeResponse::json(R"({"AuthorizationToken":{"Token":"t"}})")); },
       AuthError::other("Xbox 사용자 정보가 없습니다"), 1, 1, 0},
      {"sisu uhs a number",
       [&](auto& a) {
         a.on_sisu = answer(FakeResponse::json(
             R"({"AuthorizationToken":{"Token":"t","DisplayClaims":{"xui":[{"uhs":5}]}}})"));
       },
       AuthError::other("Xbox 사용자 정보가 없습니다"), 1, 1, 0},
      {"sisu refused with XErr in the body",
       [&](auto& a) { a.on_sisu = answer(FakeResponse::json(R"({"XErr":2148916233,"Message":""})", 401)); },
       AuthError::xbox(2148916233), 1, 1, 0},
      {"minecraft answer without access_token",
       [&](auto& a) { a.on_minecraft_login = answer(FakeResponse::json(R"({"expires_in":1})")); },
       AuthError::other("Minecraft 토큰을 읽지 못했습니다"), 1, 1, 1},
      {"minecraft answer a JSON array",
       [&](auto& a) { a.on_minecraft_login = answer(FakeResponse::json("[]")); },
       AuthError::other("Minecraft 토큰을 읽지 못했습니다"), 1, 1, 1},
      {"minecraft refused", [&](auto& a) { a.on_minecraft_login = answer(FakeResponse::text("", 401)); },
       AuthError::http("응답 본문 없음", 401), 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own fake, so scripted handlers and recorded requests do not carry over;
    // the verifier and service clock are copied so signatures are still checked against the same
    // time.
    auto fresh = std::make_unique<orlune::test::FakeAuthServer>();
    fresh->verifier = openssl_verify_xbox_signature;
    fresh->service_clock = auth->service_clock;
    auth = std::move(fresh);
    // The script must run after the swap, on the fake that this case's run talks to.
    c.script(*auth);
    auto result = run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected) << format_auth_error(result.error());
    // The three counts show which steps ran: a failure at one step leaves every later endpoint at
    // zero.
    EXPECT_EQ(auth->requests("/device/authenticate").size(), c.device_requests);
    EXPECT_EQ(auth->requests("/authorize").size(), c.sisu_requests);
    EXPECT_EQ(auth->requests("/authentication/login_with_xbox").size(), c.login_requests);
  }
}

TEST_F(XboxLoginTest, NoAnswerIsANetworkErrorAndStopsTheChain) {
  // Nobody listens there.
  orlune::test::RefusedPort nobody;
  // Only the SISU address is moved to the refused port, so device authentication still succeeds
  // and the failure lands on the second step.
  config::Endpoints e = config::endpoints();
  e.xbox_sisu_authorize_url = nobody.url("/authorize");
  config::set_endpoints_for_test(e);
  auto result = run();
  ASSERT_FALSE(result);
  // A refused connection is reported as the Network kind, not as an HTTP status, and the login
  // endpoint is never reached.
  EXPECT_EQ(result.error().kind, AuthError::Kind::Network);
  EXPECT_EQ(trace.last_step, "Xbox 인증 · 연결 실패");
  EXPECT_EQ(trace.requests, 1u);
  EXPECT_EQ(auth->requests("/authentication/login_with_xbox").size(), 0u);
}

TEST(XboxLoginBodies, UuidsAreVersion4AndDistinct) {
  std::string a = random_uuid_v4(), b = random_uuid_v4();
  // random_uuid_v4 returns the bare form, so braces are added to reuse the braced pattern.
  EXPECT_TRUE(std::regex_match("{" + a + "}", BRACED_UUID_V4)) << a;
  EXPECT_NE(a, b);
}

}  // namespace orlune::auth::test
