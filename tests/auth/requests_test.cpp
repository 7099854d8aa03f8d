/*
 * Tests send_with_log against a local FakeServer. Each call records the step label, count and
 * status on an AuthTrace, writes one log line with the duration, and returns the status, body and
 * x-err header. xbox_error_code then turns a failed answer into an AuthError. The clock is stepped
 * so every duration logs as 1234ms, and URLs carry secrets in their queries to prove the log omits
 * them.
 */
#include <gtest/gtest.h>

#include <limits>

#include "auth/requests.hpp"
#include "auth_fixture.hpp"
#include "config/config.hpp"
#include "support/fake_server.hpp"
#include "support/raw_socket.hpp"

namespace orlune::auth {
namespace {

using orlune::test::answer;
// Sets cut_after on a copy of the response; BrokenBodyKeepsTheStatus uses 100 against a 4096-byte
// body.
orlune::test::FakeResponse cut(orlune::test::FakeResponse response, std::size_t after) {
  response.cut_after = after;
  return response;
}

using orlune::test::FakeResponse;
using orlune::test::FakeServer;

class RequestsTest : public test::AuthTest {
 protected:
  // Every reading of the monotonic clock is 1234 ms after the one before.
  void step_monotonic_clock() {
    // Shared so every copy of the lambda advances one counter, which makes a step timed by two
    // readings always measure 1234 ms.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    Seams s;
    s.monotonic = [now] {
      *now += std::chrono::milliseconds(1234);
      return *now;
    };
    // Installs a Seams whose only field set is the monotonic clock.
    set_seams_for_test(std::move(s));
  }

  static net::Request post(const FakeServer& server, std::string path) {
    net::Request request;
    request.method = net::Method::Post;
    // The query is a secret that the server must receive and the log must never show.
    request.url = server.url(path) + "?secret=query";
    request.body = "{}";
    request.headers.push_back({"Content-Type", "application/json"});
    return request;
  }
};

TEST_F(RequestsTest, StepsAreCountedAndLogged) {
  step_monotonic_clock();
  FakeServer server;
  server.route("POST", "/ok", answer(200, R"({"Token":"t"})"));
  server.route("POST", "/other", answer(204, ""));
  AuthTrace trace = make_auth_trace(LAUNCH_AUTH_LABEL);

  // Three sends under one label: the count suffix appears from the second send on, and last_step
  // shows the latest.
  for (int i = 0; i < 3; ++i) {
    auto response = send_with_log(post(server, "/ok"), trace, "Xbox 인증");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, R"({"Token":"t"})");
    EXPECT_FALSE(response->x_err);
  }
  EXPECT_EQ(trace.last_step, "Xbox 인증 (3번째) · HTTP 200");
  ASSERT_TRUE(send_with_log(post(server, "/other"), trace, "Minecraft 인증"));
  EXPECT_EQ(trace.last_step, "Minecraft 인증 · HTTP 204");
  // requests counts every answered request across labels, while attempts counts them per label.
  EXPECT_EQ(trace.requests, 4u);
  EXPECT_EQ(trace.attempts.at("Xbox 인증"), 3u);

  std::string log = log_text();
  EXPECT_NE(log.find("[INFO] 실행 인증 · Xbox 인증 · HTTP 200 · 1234ms\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[INFO] 실행 인증 · Xbox 인증 (2번째) · HTTP 200 · 1234ms\n"), std::string::npos);
  EXPECT_NE(log.find("[INFO] 실행 인증 · Minecraft 인증 · HTTP 204 · 1234ms\n"), std::string::npos);
  // The query string is dropped from the log, yet the server still received it.
  EXPECT_EQ(log.find("secret"), std::string::npos);
  EXPECT_EQ(server.requests("/ok").at(0).param("secret"), "query");
}

TEST_F(RequestsTest, FailingStatusIsAnAnswer) {
  step_monotonic_clock();
  FakeServer server;
  // A 401 with both an x-err header and an XErr body; the answer still comes back as a value, not
  // an error.
  server.route("POST", "/sisu", answer(401, R"({"XErr":2148916233})", {{"x-err", "2148916233"}}));
  server.route("POST", "/empty", answer(500, ""));
  AuthTrace trace = make_auth_trace(SIGN_IN_LABEL);

  auto refused = send_with_log(post(server, "/sisu"), trace, "Xbox 인증");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(refused->x_err, "2148916233");
  EXPECT_EQ(xbox_error_code(*refused), AuthError::xbox(2148916233));

  auto empty = send_with_log(post(server, "/empty"), trace, "Minecraft 프로필");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 500);
  EXPECT_EQ(trace.requests, 2u);
  EXPECT_EQ(xbox_error_code(*empty), AuthError::http("응답 본문 없음", 500));

  std::string log = log_text();
  // Failing statuses log at WARN with the x-err header and a body summary, and an empty body is
  // written as 응답 본문 없음.
  EXPECT_NE(log.find("[WARN] 로그인 · Xbox 인증 · HTTP 401 · 1234ms · x-err 2148916233 · XErr=2148916233\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[WARN] 로그인 · Minecraft 프로필 · HTTP 500 · 1234ms · 응답 본문 없음\n"),
            std::string::npos);
}

TEST_F(RequestsTest, NoAnswerIsNetwork) {
  step_monotonic_clock();
  // A port with no listener, so the connection is refused and no status exists.
  orlune::test::RefusedPort nobody;
  const int port = nobody.port();
  net::Request request;
  request.method = net::Method::Post;
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/token?code=user-secret";
  AuthTrace trace = make_auth_trace(SIGN_IN_LABEL);
  auto result = send_with_log(request, trace, "Microsoft 토큰 갱신");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, AuthError::Kind::Network);
  EXPECT_FALSE(result.error().text.empty());
  // A failed connection is not counted as a request, but last_step still records it.
  EXPECT_EQ(trace.requests, 0u);
  EXPECT_EQ(trace.last_step, "Microsoft 토큰 갱신 · 연결 실패");
  std::string log = log_text();
  EXPECT_NE(log.find("[WARN] 로그인 · Microsoft 토큰 갱신 · 연결 실패 · "), std::string::npos) << log;
  EXPECT_NE(log.find(" · 1234ms\n"), std::string::npos);
  // As with an answered request, the query never reaches the log.
  EXPECT_EQ(log.find("user-secret"), std::string::npos);
}

TEST_F(RequestsTest, BrokenBodyKeepsTheStatus) {
  FakeServer server;
  // A 200 with cut_after at 100: the status survives, the body comes back empty, and it still
  // counts as one request.
  server.route("POST", "/cut", cut(answer(200, std::string(4096, 'x')), 100));
  AuthTrace trace = make_auth_trace(SIGN_IN_LABEL);
  auto result = send_with_log(post(server, "/cut"), trace, "Minecraft 인증");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "");
  EXPECT_EQ(trace.requests, 1u);
}

TEST_F(RequestsTest, XboxErrorCodeTable) {
  // One past the largest uint64, so the header cannot be parsed.
  const std::string over = "18446744073709551616";  // 2^64
  struct Case {
    std::optional<std::string> x_err;
    std::string body;
    AuthError expected;
  } cases[] = {
      {"5", "", AuthError::xbox(5)},
      {"+5", "", AuthError::xbox(5)},
      {"18446744073709551615", "", AuthError::xbox(std::numeric_limits<std::uint64_t>::max())},
      {"-5", "", AuthError::http("응답 본문 없음", 400)},
      {"", "", AuthError::http("응답 본문 없음", 400)},
      {"+", "", AuthError::http("응답 본문 없음", 400)},
      {" 5", "", AuthError::http("응답 본문 없음", 400)},
      {over, R"({"XErr":7})", AuthError::xbox(7)},
      {"0x10", R"({"XErr":2148916233})", AuthError::xbox(2148916233)},
      {std::nullopt, R"({"XErr":2148916233})", AuthError::xbox(2148916233)},
      {std::nullopt, R"({"XErr":"2148916233"})", AuthError::http("XErr=2148916233", 400)},
      {std::nullopt, R"({"XErr":-1})", AuthError::http("XErr=-1", 400)},
      {std::nullopt, R"({"XErr":2.5})", AuthError::http("XErr=2.5", 400)},
      {std::nullopt, R"({"error":"invalid_grant"})", AuthError::http("error=invalid_grant", 400)},
      {std::nullopt, "not json", AuthError::http("not json", 400)},
  };
  // The x-err header wins when it is plain decimal with an optional '+' that fits uint64. A sign,
  // a space, hex, or an empty or overflowing value falls back to the body. The body's XErr must be
  // a non-negative integer. Otherwise the error is HTTP status 400 with 'XErr=' and the raw value,
  // the 'error' field, the body text itself, or 응답 본문 없음 when the body is empty.
  for (const auto& c : cases) {
    AuthResponse response{400, c.body, c.x_err};
    EXPECT_EQ(xbox_error_code(response), c.expected) << c.x_err.value_or("(none)") << " " << c.body;
  }
}

}  // namespace
}  // namespace orlune::auth
