#include "net/handle_pool.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "net/download.hpp"
#include "net/http.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"
#include "support/latch.hpp"
#include "support/wine.hpp"

namespace orlune::net {
namespace {

using test::FakeResponse;
using test::FakeServer;
using namespace std::chrono_literals;

// Long beside the moments between a test's requests, so only the client closes a connection.
constexpr std::chrono::seconds KEEP_ALIVE{5};

std::string describe(const HttpResult<Response>& result) {
  return result ? fmt::format("HTTP {}", result->status)
                : fmt::format("{}", fmt::join(result.error().chain, " / "));
}

// The request on a thread of its own, as the launcher's tasks send theirs.
HttpResult<Response> get_on_new_thread(const std::string& url) {
  HttpResult<Response> result = std::unexpected(HttpError{});
  std::thread([&] { result = get(url); }).join();
  return result;
}

void wait_for_requests(const FakeServer& server, std::string_view path, std::size_t count) {
  auto until = std::chrono::steady_clock::now() + 60s;
  while (server.request_count(path) < count && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(server.request_count(path), count);  // the test goes on, so its gates open and it ends
}

TEST(HandlePool, OriginsOfASetAreKeptLastFirstAsFarAsItsCacheGoes) {
  Handles handles;
  for (auto origin : {"https://a:443", "https://b:443", "https://a:443", "", "https://c:443", "https://d:443",
                      "https://e:443"}) {
    handles.talked_to(origin);
  }
  EXPECT_EQ(handles.origins,
            (std::vector<std::string>{"https://e:443", "https://d:443", "https://c:443", "https://a:443"}));
}

// Three sets connected to A lie idle above the one that also holds a connection to B: requests to
// B, each from a thread of its own, still find that connection.
TEST(HandlePool, RequestsToOneHostFromThreadAfterThreadKeepOneConnection) {
  FakeServer a(FakeServer::Scheme::Http, KEEP_ALIVE);
  FakeServer b(FakeServer::Scheme::Http, KEEP_ALIVE);
  b.route("GET", "/b", FakeResponse::text("b"));
  std::vector<std::unique_ptr<test::Latch>> gates;
  for (int i = 0; i < 3; ++i) gates.push_back(std::make_unique<test::Latch>(1));
  a.route("GET", "/a", [&](const test::RecordedRequest& request) {
    gates.at(std::stoul(request.param("i").value_or("0")))->wait();
    return FakeResponse::text("a");
  });

  auto first = get_on_new_thread(b.url("/b"));
  ASSERT_TRUE(first && first->ok()) << describe(first);

  // The first A request takes the set connected to B; the two others, sent while it runs, get sets
  // of their own, which are put back last.
  std::vector<std::thread> senders;
  std::vector<HttpResult<Response>> answers(3, std::unexpected(HttpError{}));
  for (std::size_t i = 0; i < 3; ++i) {
    senders.emplace_back([&, i] { answers[i] = get(a.url(fmt::format("/a?i={}", i))); });
    wait_for_requests(a, "/a", i + 1);
  }
  gates[0]->count_down();
  senders[0].join();
  gates[1]->count_down();
  gates[2]->count_down();
  senders[1].join();
  senders[2].join();
  for (const auto& answer : answers) ASSERT_TRUE(answer && answer->ok()) << describe(answer);

  for (int i = 0; i < 4; ++i) {
    auto again = get_on_new_thread(b.url("/b"));
    ASSERT_TRUE(again && again->ok()) << describe(again);
  }
  EXPECT_EQ(b.request_count("/b"), 5u);
  EXPECT_EQ(b.accepted_connections(), 1u);
  EXPECT_EQ(a.accepted_connections(), 3u);
}

// Stopping at the head of an answer that has no body ends the transfer normally and leaves the
// connection for the next request; stopping before a body cuts the connection, as promised.
TEST(HandlePool, ARefusedHeadLeavesItsConnectionOnlyWhenTheAnswerHasNoBody) {
  struct Case {
    Method method;
    FakeResponse answer;
    bool kept;
  } cases[] = {
      {Method::Head, FakeResponse::text("a body a GET would get", 200), true},
      {Method::Get, FakeResponse::text("", 404), true},
      {Method::Get, FakeResponse::text("", 204), true},
      {Method::Get, FakeResponse::text("not found", 404), false},
  };
  for (const auto& c : cases) {
    FakeServer server(FakeServer::Scheme::Http, KEEP_ALIVE);
    server.route("GET", "/x", c.answer);
    server.route("GET", "/next", FakeResponse::text("next"));
    Request request;
    request.method = c.method;
    request.url = server.url("/x");
    std::optional<Response> head;
    bool body_seen = false;
    auto result = send_streamed(
        request,
        [&](const Response& answer) {
          head = answer;
          return false;
        },
        [&](std::string_view) {
          body_seen = true;
          return true;
        });
    ASSERT_TRUE(result) << describe(result);
    EXPECT_EQ(result->status, c.answer.status);
    EXPECT_TRUE(head);
    EXPECT_FALSE(body_seen);
    auto next = get(server.url("/next"));
    ASSERT_TRUE(next && next->body == "next") << describe(next);
    EXPECT_EQ(server.accepted_connections(), c.kept ? 1u : 2u) << c.answer.status << " " << c.answer.body;
  }
}

// A download whose answer failed with an empty body leaves the connection too.
TEST(HandlePool, AFailedDownloadWithoutBodyLeavesItsConnection) {
  FakeServer server(FakeServer::Scheme::Https, KEEP_ALIVE);
  server.route("GET", "/gone", FakeResponse::text("", 404));
  server.route("GET", "/file", FakeResponse::text("content"));
  auto failed = download_file(server.url("/gone"), test::sandbox_root() / "gone");
  ASSERT_FALSE(failed);
  ASSERT_TRUE(download_file(server.url("/file"), test::sandbox_root() / "file"));
  EXPECT_EQ(server.accepted_connections(), 1u);
}

// Every hop has a fresh easy handle; the shared session cache lets a second connection to a host
// resume the first one's TLS session.
TEST(HandlePool, ASecondConnectionToAHostResumesItsTlsSession) {
  FakeServer server(FakeServer::Scheme::Https);  // one request per connection
  server.route("GET", "/s", FakeResponse::text("s"));
  for (int i = 0; i < 3; ++i) {
    auto answer = get_on_new_thread(server.url("/s"));
    ASSERT_TRUE(answer && answer->ok()) << describe(answer);
  }
  ASSERT_EQ(server.accepted_connections(), 3u);
  if (test::under_wine() && server.resumed_tls_sessions() == 0) {
    GTEST_SKIP() << "Wine's Schannel offers no earlier session when it connects again";
  }
  EXPECT_EQ(server.resumed_tls_sessions(), 2u);
}

}  // namespace
}  // namespace orlune::net
