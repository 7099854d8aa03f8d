/*
 * Tests check_clock_skew, which sends a HEAD to the Xbox sisu root address, reads the Date header
 * of any answer and compares it with the frozen PC clock. It returns the difference in
 * milliseconds only when it is large enough to matter, otherwise 0, and logs one line either way.
 * It leaves the trace's request count, last step and attempts untouched. An unreadable or missing
 * date, or a refused connection, gives 0 with a warning.
 */
#include <gtest/gtest.h>

#include "auth/clock_skew.hpp"
#include "auth_fixture.hpp"
#include "config/config.hpp"
#include "net/http.hpp"
#include "support/fake_server.hpp"
#include "support/raw_socket.hpp"

namespace orlune::auth {
namespace {

using orlune::test::answer;
using orlune::test::FakeResponse;
using orlune::test::FakeServer;

// Sun, 06 Nov 1994 08:49:37 GMT
constexpr std::int64_t SERVER_MS = 784111777000;
// The same instant as SERVER_MS, in the HTTP date form.
constexpr const char* SERVER_DATE = "Sun, 06 Nov 1994 08:49:37 GMT";

class ClockSkewTest : public test::AuthTest {
 protected:
  // Copies the current endpoints and changes only the sisu root, so every other address stays as
  // it was.
  void point_sisu_at(const FakeServer& server) {
    config::Endpoints e = config::endpoints();
    e.xbox_sisu_root_url = server.url("/");
    config::set_endpoints_for_test(e);
  }
};

// A difference is server time minus PC time. Up to 30000 ms the offset is 0 with an info line;
// 30001 gives the full offset with a warning. Seconds round half away from zero, so -400 shows 0 s
// under the slower wording and -500 shows 1 s faster. Minutes round the same way, so 30001 ms
// reads as about 1 minute and -125400 ms as -125 s, about 2 minutes.
TEST_F(ClockSkewTest, DifferenceTable) {
  struct Case {
    std::int64_t difference;
    std::int64_t offset;
    std::string line;
  } cases[] = {
      {30000, 0, "[INFO] 로그인 · 시계 확인 · PC 시계가 서버보다 30초 느림\n"},
      {-30000, 0, "[INFO] 로그인 · 시계 확인 · PC 시계가 서버보다 30초 빠름\n"},
      {-400, 0, "[INFO] 로그인 · 시계 확인 · PC 시계가 서버보다 0초 느림\n"},
      {-500, 0, "[INFO] 로그인 · 시계 확인 · PC 시계가 서버보다 1초 빠름\n"},
      {30001, 30001,
       "[WARN] 로그인 · PC 시계가 약 1분 느립니다 (30초). Xbox 요청은 서버 시각으로 서명합니다.\n"},
      {-125400, -125400,
       "[WARN] 로그인 · PC 시계가 약 2분 빠릅니다 (-125초). Xbox 요청은 서버 시각으로 서명합니다.\n"},
      {120000, 120000,
       "[WARN] 로그인 · PC 시계가 약 2분 느립니다 (120초). Xbox 요청은 서버 시각으로 서명합니다.\n"},
  };
  FakeServer server;
  server.route("GET", "/", answer(200, "", {{"Date", SERVER_DATE}}));
  point_sisu_at(server);
  for (const auto& c : cases) {
    // Freezing the PC at SERVER_MS minus the difference puts the server that far ahead.
    freeze_clock(SERVER_MS - c.difference);
    // The log grows across cases, so only this case's added text is compared, from just after the
    // first "] ".
    std::string before = log_text();
    AuthTrace trace = make_auth_trace(SIGN_IN_LABEL);
    EXPECT_EQ(check_clock_skew(trace), c.offset) << c.difference;
    std::string log = log_text().substr(before.size());
    ASSERT_NE(log.find("] "), std::string::npos);
    EXPECT_EQ(log.substr(log.find("] ") + 2), c.line);
    // The clock check must not count as a sign-in request or change the last step.
    EXPECT_EQ(trace.requests, 0u);
    EXPECT_EQ(trace.last_step, "");
    EXPECT_TRUE(trace.attempts.empty());
  }
  auto requests = server.requests("/");
  ASSERT_FALSE(requests.empty());
  // The route is registered for GET, yet the check arrives as a HEAD.
  EXPECT_EQ(requests.front().method, "HEAD");
}

TEST_F(ClockSkewTest, AnyStatusWithADateIsUsed) {
  FakeServer server;
  // The Date of a 500 answer is used all the same.
  server.route("GET", "/", answer(500, "oops", {{"Date", SERVER_DATE}}));
  point_sisu_at(server);
  freeze_clock(SERVER_MS - 90000);
  AuthTrace trace = make_auth_trace(LAUNCH_AUTH_LABEL);
  EXPECT_EQ(check_clock_skew(trace), 90000);
}

TEST_F(ClockSkewTest, UnreadableDates) {
  // A weekday that does not fit the date, a day past the month's end, and free text are each
  // refused.
  for (const char* date : {"Mon, 06 Nov 1994 08:49:37 GMT", "Sun, 31 Nov 1994 08:49:37 GMT", "yesterday"}) {
    FakeServer server;
    server.route("GET", "/", answer(404, "", {{"Date", date}}));
    point_sisu_at(server);
    freeze_clock(SERVER_MS - 600000);
    std::string before = log_text();
    AuthTrace trace = make_auth_trace(SIGN_IN_LABEL);
    EXPECT_EQ(check_clock_skew(trace), 0) << date;
    EXPECT_NE(log_text()
                  .substr(before.size())
                  .find("[WARN] 로그인 · 시계 확인 실패 · 서버 시각을 읽지 못했습니다\n"),
              std::string::npos)
        << date;
  }
}

// The HEAD ends with its head, so the next request to the host goes on the same connection.
TEST_F(ClockSkewTest, TheCheckLeavesItsConnectionForTheNextRequest) {
  FakeServer server(FakeServer::Scheme::Https, std::chrono::seconds{5});
  server.route("GET", "/", answer(200, "a body only a GET gets", {{"Date", SERVER_DATE}}));
  point_sisu_at(server);
  freeze_clock(SERVER_MS - 90000);
  AuthTrace trace = make_auth_trace(LAUNCH_AUTH_LABEL);
  EXPECT_EQ(check_clock_skew(trace), 90000);
  auto next = net::get(server.url("/"));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "a body only a GET gets");
  auto requests = server.requests("/");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "HEAD");
  // One accepted connection for both requests shows the HEAD answer was read without a body,
  // leaving the connection ready for the GET.
  EXPECT_EQ(server.accepted_connections(), 1u);
}

TEST_F(ClockSkewTest, NoDateHeader) {
  FakeServer server;
  server.route("GET", "/", answer(200, ""));
  point_sisu_at(server);
  AuthTrace trace = make_auth_trace(SIGN_IN_LABEL);
  // With no Date header the result is 0, with the same warning.
  EXPECT_EQ(check_clock_skew(trace), 0);
  EXPECT_NE(log_text().find("[WARN] 로그인 · 시계 확인 실패 · 서버 시각을 읽지 못했습니다\n"),
            std::string::npos)
      << log_text();
}

TEST_F(ClockSkewTest, NoAnswer) {
  // A port that refuses connections gives no answer at all, so the result is 0 with a warning.
  orlune::test::RefusedPort nobody;
  config::Endpoints e = config::endpoints();
  e.xbox_sisu_root_url = nobody.url("/");
  config::set_endpoints_for_test(e);
  AuthTrace trace = make_auth_trace(SIGN_IN_LABEL);
  EXPECT_EQ(check_clock_skew(trace), 0);
  EXPECT_NE(log_text().find("[WARN] 로그인 · 시계 확인 실패 · "), std::string::npos);
}

}  // namespace
}  // namespace orlune::auth
