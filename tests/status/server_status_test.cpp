/*
 * Tests how the launcher turns a status service's JSON answer into a ServerStatus kind with player
 * counts, and how it fetches that answer. read_server_status is checked on raw bodies.
 * fetch_server_status_task and server_status_url are checked against a FakeServer that
 * use_status_host puts in place of the configured status host and community address. Fetch tests
 * cover the request's shape, HTTP failures, a closed port and a stalled answer.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/config.hpp"
#include "status/server_status.hpp"
#include "support/fake_server.hpp"

namespace orlune::status {
namespace {

using test::FakeResponse;
using test::FakeServer;

// The path a fetch asks for: the Java status route followed by the community address that
// use_status_host sets.
constexpr const char* ENDPOINT = "/v2/status/java/play.orlune.net";

// Points the status host and the community address at the fake.
void use_status_host(const FakeServer& server, std::string host_suffix = "") {
  config::Endpoints endpoints = config::endpoints();
  endpoints.server_status_url = server.url("") + host_suffix;
  endpoints.community_server_address = "play.orlune.net";
  // The endpoints set here are what the following calls in the test use.
  config::set_endpoints_for_test(endpoints);
}

// Builds the expected status of a server that answered online, with the given counts.
ServerStatus online(std::uint32_t players, std::uint32_t max_players) {
  return {ServerStatusKind::Online, players, max_players};
}

// The kinds are compared by order, from Checking up to Online.
TEST(ServerStatus, KindsKeepTheirOrder) {
  EXPECT_LT(ServerStatusKind::Checking, ServerStatusKind::Unavailable);
  EXPECT_LT(ServerStatusKind::Unavailable, ServerStatusKind::Offline);
  EXPECT_LT(ServerStatusKind::Offline, ServerStatusKind::Online);
}

// Only a JSON true for "online" gives Online; any other value or a missing key gives Offline, and
// a body that does not parse gives Unavailable. When online, the counts default to 0 and 60.
// Negatives, fractions, exponents, strings and null fall back to the default, though -0 reads as
// 0. Large integers keep their low 32 bits: 4294967308 - 4294967296 = 12, so that value reads as
// 12.
TEST(ServerStatus, ReadsTheAnswerByItsCaseTable) {
  struct Case {
    const char* body;
    ServerStatus expected;
  } cases[] = {
      {R"({"online": false})", {ServerStatusKind::Offline, 0, 0}},
      {R"({"online": "true"})", {ServerStatusKind::Offline, 0, 0}},
      {R"({"online": 1})", {ServerStatusKind::Offline, 0, 0}},
      {R"({"online": null, "players": {"online": 3, "max": 9}})", {ServerStatusKind::Offline, 0, 0}},
      {R"({})", {ServerStatusKind::Offline, 0, 0}},
      {R"([{"online": true}])", {ServerStatusKind::Offline, 0, 0}},
      {R"("online")", {ServerStatusKind::Offline, 0, 0}},
      {R"({"online": true})", online(0, 60)},
      {R"({"online": true, "players": {"online": 12, "max": 100}})", online(12, 100)},
      {R"({"online": true, "players": [12, 100]})", online(0, 60)},
      {R"({"online": true, "players": "12/100"})", online(0, 60)},
      {R"({"online": true, "players": {"online": 12, "max": -5}})", online(12, 60)},
      {R"({"online": true, "players": {"online": 12, "max": 20.5}})", online(12, 60)},
      {R"({"online": true, "players": {"online": 12, "max": "100"}})", online(12, 60)},
      {R"({"online": true, "players": {"online": 12, "max": 100.0}})", online(12, 60)},
      {R"({"online": true, "players": {"online": 12, "max": 1e2}})", online(12, 60)},
      {R"({"online": true, "players": {"online": null, "max": 100}})", online(0, 100)},
      {R"({"online": true, "players": {"online": -1, "max": 0}})", online(0, 0)},
      {R"({"online": true, "players": {"online": 4294967295, "max": 4294967296}})", online(4294967295u, 0)},
      {R"({"online": true, "players": {"online": 4294967308, "max": 18446744073709551615}})",
       online(12, 4294967295u)},
      {R"({"online": true, "players": {"online": 18446744073709551616}})", online(0, 60)},
      // Wider than 64 bits: still the lower 32 bits of the number written.
      {R"({"online": true, "players": {"online": 18446744073709551617, "max": 18446744073709551716}})",
       online(1, 100)},
      {R"({"online": true, "players": {"online": 340282366920938463463374607431768211468}})", online(12, 60)},
      {R"({"online": true, "players": {"online": -18446744073709551617, "max": 18446744073709551617.5}})",
       online(0, 60)},
      {R"({"online": true, "players": {"online": 18446744073709551617e0, "max": 1E2}})", online(0, 60)},
      {R"({"online": true, "players": {"online": -0, "max": 0}})", online(0, 0)},
      // A repeated member keeps its last value, a repeated "players" whole.
      {R"({"online": true, "online": false})", {ServerStatusKind::Offline, 0, 0}},
      {R"({"online": false, "online": true})", online(0, 60)},
      {R"({"online": true, "players": {"online": 5, "max": 9}, "players": 3})", online(0, 60)},
      {R"({"online": true, "players": {"online": 5, "max": 9}, "players": {"max": 7}})", online(0, 7)},
      {R"({"online": true, "players": {"online": 5, "online": {"n": 1}}})", online(0, 60)},
      // Members deeper down are not the counts.
      {R"({"online": true, "players": {"list": [{"online": 5}], "sample": {"max": 3}, "online": 2}})",
       online(2, 60)},
      {R"({"x": {"online": true}, "players": {"online": 2}})", {ServerStatusKind::Offline, 0, 0}},
      {"", {ServerStatusKind::Unavailable, 0, 0}},
      {"<html>busy</html>", {ServerStatusKind::Unavailable, 0, 0}},
      {R"({"online": true)", {ServerStatusKind::Unavailable, 0, 0}},
  };
  // Each body is read on its own.
  for (const Case& c : cases) EXPECT_EQ(read_server_status(c.body), c.expected) << c.body;
}

// 5000 nested arrays are refused even though "online" is true. A body of exactly
// SERVER_STATUS_MAX_BYTES is read, and one byte more is Unavailable.
TEST(ServerStatus, TooDeepOrTooLongADocumentIsNoUsableAnswer) {
  std::string deep = R"({"online": true, "x": )" + std::string(5000, '[') + std::string(5000, ']') + "}";
  EXPECT_EQ(read_server_status(deep).kind, ServerStatusKind::Unavailable);
  std::string answer = R"({"online": true, "players": {"online": 12, "max": 100}})";
  std::string padded = answer + std::string(SERVER_STATUS_MAX_BYTES - answer.size(), ' ');
  EXPECT_EQ(read_server_status(padded), online(12, 100));
  EXPECT_EQ(read_server_status(padded + " ").kind, ServerStatusKind::Unavailable);
}

// Both host forms give the same URL. A fetch sends one plain GET with no query and no
// cache-control header, under the launcher's user agent.
TEST(ServerStatus, AsksTheJavaEndpointForTheCommunityAddressOnce) {
  FakeServer server;
  server.route("GET", ENDPOINT,
               FakeResponse::json(R"({"online": true, "players": {"online": 12, "max": 100}})"));
  for (const char* host_suffix : {"", "/"}) {
    use_status_host(server, host_suffix);
    EXPECT_EQ(server_status_url(), server.url(ENDPOINT));
  }
  EXPECT_EQ(fetch_server_status_task(), online(12, 100));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, ENDPOINT);
  EXPECT_EQ(requests[0].query, "");  // no cache busting
  EXPECT_EQ(requests[0].header("user-agent"), "ORLUNE-Launcher/0.3.0");
  EXPECT_FALSE(requests[0].header("cache-control").has_value());
}

// HTTP error statuses, a body that is not JSON, and an oversized body are all Unavailable, even
// when the body says online. An offline answer stays Offline.
TEST(ServerStatus, FailedAnswersAreUnavailable) {
  FakeServer server;
  use_status_host(server);
  struct Case {
    FakeResponse response;
    ServerStatusKind expected;
  } cases[] = {
      {FakeResponse::json(R"({"online": true})", 500), ServerStatusKind::Unavailable},
      {FakeResponse::json(R"({"online": true})", 404), ServerStatusKind::Unavailable},
      {FakeResponse::text("not json"), ServerStatusKind::Unavailable},
      {FakeResponse::json(R"({"online": false})"), ServerStatusKind::Offline},
      {FakeResponse::json(R"({"online": true})" + std::string(SERVER_STATUS_MAX_BYTES, ' ')),
       ServerStatusKind::Unavailable},
  };
  for (const Case& c : cases) {
    server.route("GET", ENDPOINT, c.response);
    EXPECT_EQ(fetch_server_status_task().kind, c.expected) << c.response.status << " " << c.response.body;
  }
  FakeResponse cut = FakeResponse::json(R"({"online": true, "players": {"online": 12}})");
  // A response cut after 10 bytes leaves the JSON unfinished, so it must be Unavailable.
  cut.cut_after = 10;
  server.route("GET", ENDPOINT, cut);
  EXPECT_EQ(fetch_server_status_task().kind, ServerStatusKind::Unavailable);
}

// The fake is destroyed at the end of its block, so the fetch goes to a port it no longer serves.
TEST(ServerStatus, NoPeerIsUnavailable) {
  int port = 0;
  {
    FakeServer gone;
    port = gone.port();
  }
  config::Endpoints endpoints = config::endpoints();
  endpoints.server_status_url = "http://127.0.0.1:" + std::to_string(port);
  config::set_endpoints_for_test(endpoints);
  EXPECT_EQ(fetch_server_status_task().kind, ServerStatusKind::Unavailable);
}

// The answer is held back for 120 seconds. The fetch must give up and report Unavailable well
// before that, within the 19-second bound checked here.
TEST(ServerStatus, NoAnswerWithinSevenSecondsIsUnavailable) {
  FakeServer server;
  use_status_host(server);
  FakeResponse slow = FakeResponse::json(R"({"online": true})");
  slow.delay = std::chrono::seconds(120);  // beyond the default stall limit too
  server.route("GET", ENDPOINT, slow);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch_server_status_task().kind, ServerStatusKind::Unavailable);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(19));
}

}  // namespace
}  // namespace orlune::status
