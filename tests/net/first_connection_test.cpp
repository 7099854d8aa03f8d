#include "net/first_connection.hpp"
#include "net/address.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "config/config.hpp"
#include "net/error_text.hpp"
#include "net/hop_options.hpp"
#include "net/http.hpp"
#include "os/system_proxy.hpp"
#include "support/fake_proxy.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"
#include "support/latch.hpp"
#include "support/raw_socket.hpp"
#include "support/test_tls.hpp"
#include "support/wine.hpp"

namespace orlune::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Turn = FirstConnectionGate::Turn;
using test::FakeResponse;
using test::FakeServer;

const std::string ORIGIN = "https://objects.test:443";

// Far beyond any test: only what the test does ends a wait.
constexpr std::chrono::minutes NO_LONGEST_WAIT{10};

// Bounds a test's wait for what should come at once; far beyond it even on a loaded machine.
constexpr std::chrono::seconds GENEROUS{30};

// enter() on a thread of its own, with a stop of its own; stopped and joined at the end.
class Waiter {
 public:
  Waiter(FirstConnectionGate& gate, std::optional<Clock::time_point> deadline = std::nullopt)
      : thread_([this, &gate, deadline] {
          Turn turn = gate.enter(ORIGIN, deadline, stop_.get_token()).turn;
          std::lock_guard guard(lock_);
          turn_ = turn;
          changed_.notify_all();
        }) {}
  ~Waiter() {
    stop_.request_stop();
    thread_.join();
  }

  void stop() { stop_.request_stop(); }
  std::optional<Turn> answer_within(std::chrono::milliseconds bound) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, bound, [&] { return turn_.has_value(); });
    return turn_;
  }
  std::optional<Turn> answer_now() { return answer_within(0ms); }

 private:
  std::stop_source stop_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::optional<Turn> turn_;
  std::thread thread_;
};

TEST(FirstConnectionGate, OnlyNewConnectionsToHttpsOriginsPassAGate) {
  struct Case {
    const char* url;
    std::vector<std::string> held;
    std::string gated;
  } cases[] = {
      {"https://Objects.test/a/b?c", {}, ORIGIN},
      {"https://objects.test:443/a", {"https://index.test:443"}, ORIGIN},
      {"https://objects.test/a", {"https://index.test:443", ORIGIN}, ""},
      {"https://objects.test:8443/a", {ORIGIN}, "https://objects.test:8443"},
      {"http://127.0.0.1:8080/a", {}, ""},
      {"not an address", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(gated_origin(c.held, origin_of(c.url)), c.gated) << c.url;
}

TEST(FirstConnectionGate, AStopEndsAWaiterAtOnce) {
  FirstConnectionGate gate(NO_LONGEST_WAIT);
  ASSERT_EQ(gate.enter(ORIGIN, std::nullopt, {}).turn, Turn::Open);
  Waiter waiter(gate);
  std::this_thread::sleep_for(50ms);  // most likely waiting by now; a stop before its wait ends it too
  EXPECT_FALSE(waiter.answer_now());
  waiter.stop();
  EXPECT_EQ(waiter.answer_within(GENEROUS), Turn::Stopped);
}

// Neither the request's deadline nor a server whose first answer is slow holds a waiter for longer
// than it may take to connect; it then connects on its own.
TEST(FirstConnectionGate, TheDeadlineOrTheLongestWaitEndsAWait) {
  struct Case {
    const char* name;
    std::chrono::milliseconds longest_wait;
    std::optional<std::chrono::milliseconds> deadline_in;
  } cases[] = {
      {"the deadline", NO_LONGEST_WAIT, 100ms},
      {"the longest wait", 100ms, std::nullopt},
  };
  for (const auto& c : cases) {
    FirstConnectionGate gate(c.longest_wait);
    ASSERT_EQ(gate.enter(ORIGIN, std::nullopt, {}).turn, Turn::Open);
    std::optional<Clock::time_point> deadline;
    if (c.deadline_in) deadline = Clock::now() + *c.deadline_in;
    Waiter waiter(gate, deadline);
    EXPECT_EQ(waiter.answer_within(GENEROUS), Turn::Go) << c.name;
  }
}

// An opener that the stop ended, or that left before its hop ended, says nothing of the origin:
// one waiter opens next and the others wait on for that one's answer.
TEST(FirstConnectionGate, AnOpenerThatLeavesHandsOverToOneWaiter) {
  enum class End { Stopped, LeftBeforeConnecting };
  for (End end : {End::Stopped, End::LeftBeforeConnecting}) {
    FirstConnectionGate gate(NO_LONGEST_WAIT);
    auto opener = std::make_unique<FirstConnectionTurn>(gate, ORIGIN, std::nullopt, std::stop_token{});
    ASSERT_TRUE(opener->opener());
    std::vector<std::unique_ptr<Waiter>> waiters;
    for (int i = 0; i < 3; ++i) waiters.push_back(std::make_unique<Waiter>(gate));
    std::this_thread::sleep_for(50ms);
    for (auto& waiter : waiters) ASSERT_FALSE(waiter->answer_now()) << static_cast<int>(end);

    if (end == End::Stopped) opener->hop_ended(true);
    opener.reset();

    std::size_t next = waiters.size();
    for (auto until = Clock::now() + GENEROUS; next == waiters.size() && Clock::now() < until;) {
      for (std::size_t i = 0; i < waiters.size(); ++i) {
        if (waiters[i]->answer_now()) next = i;
      }
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_LT(next, waiters.size()) << "nobody took over";
    EXPECT_EQ(waiters[next]->answer_now(), Turn::Open);
    std::this_thread::sleep_for(100ms);
    for (std::size_t i = 0; i < waiters.size(); ++i) {
      if (i == next) continue;
      EXPECT_FALSE(waiters[i]->answer_now()) << "a second opener at once";
    }
    gate.answered(ORIGIN);
    for (std::size_t i = 0; i < waiters.size(); ++i) {
      if (i == next) continue;
      EXPECT_EQ(waiters[i]->answer_within(GENEROUS), Turn::Go);
    }
  }
}

// An opener whose connection failed (its hop ended without an answer, not by a stop) lets every
// waiter connect at once, as each would alone; a hop that comes later opens alone again.
TEST(FirstConnectionGate, AFailedOpenerLetsEveryWaiterGoAtOnce) {
  FirstConnectionGate gate(NO_LONGEST_WAIT);
  auto opener = std::make_unique<FirstConnectionTurn>(gate, ORIGIN, std::nullopt, std::stop_token{});
  ASSERT_TRUE(opener->opener());
  opener->connected();  // a handshake refused after the connection was made fails it all the same
  std::vector<std::unique_ptr<Waiter>> waiters;
  for (int i = 0; i < 3; ++i) waiters.push_back(std::make_unique<Waiter>(gate));
  std::this_thread::sleep_for(50ms);
  for (auto& waiter : waiters) ASSERT_FALSE(waiter->answer_now());
  opener->hop_ended(false);
  opener.reset();
  for (auto& waiter : waiters) EXPECT_EQ(waiter->answer_within(GENEROUS), Turn::Go);
  EXPECT_EQ(gate.enter(ORIGIN, std::nullopt, {}).turn, Turn::Open);
}

// A waiter's time at the gate counts against its connect limit until the opener's connection is
// made: a host that takes none then costs it no more than its own limit, while a slow answer on a
// connection that was made leaves it the rest of its limit.
TEST(FirstConnectionGate, TheWaitBeforeTheOriginIsReachedCountsAgainstTheConnectLimit) {
  constexpr auto FULL = std::chrono::duration_cast<std::chrono::milliseconds>(NO_LONGEST_WAIT);
  constexpr auto BEFORE = 300ms;  // how long the opener takes to connect or to fail
  for (bool reached : {false, true}) {
    FirstConnectionGate gate(NO_LONGEST_WAIT);
    FirstConnectionTurn opener(gate, ORIGIN, std::nullopt, {});
    ASSERT_TRUE(opener.opener());
    Clock::time_point connected_by;
    std::thread opening([&] {
      std::this_thread::sleep_for(BEFORE);
      if (!reached) return opener.hop_ended(false);
      opener.connected();
      connected_by = Clock::now();
      std::this_thread::sleep_for(BEFORE);  // the answer is slow
      opener.answer_began();
    });
    const auto entered_by = Clock::now();
    FirstConnectionTurn waiter(gate, ORIGIN, std::nullopt, {});
    opening.join();
    ASSERT_FALSE(waiter.stopped() || waiter.opener()) << reached;
    if (reached) {
      const auto before_reached = std::chrono::ceil<std::chrono::milliseconds>(connected_by - entered_by);
      EXPECT_GE(waiter.connect_limit(FULL), FULL - before_reached) << "the slow answer counted";
    } else {
      // Far below the opener's time, which the waiter spent at the gate almost whole.
      EXPECT_LE(waiter.connect_limit(FULL), FULL - BEFORE / 3);
      EXPECT_EQ(waiter.connect_limit(BEFORE / 3), 1ms) << "curl reads 0 as its default";
    }
  }
}

// Once an answer began, no new connection waits, whatever its hop or the opener's comes to, until
// a new connection fails (not by a stop): then the next one opens alone again.
TEST(FirstConnectionGate, NoWaitOnceTheOriginAnsweredUntilANewConnectionFails) {
  FirstConnectionGate gate(NO_LONGEST_WAIT);
  // A turn that would wait shows as stopped: its stop was asked for before it came.
  std::stop_source asked;
  asked.request_stop();
  auto next_turn = [&] {
    return std::make_unique<FirstConnectionTurn>(gate, ORIGIN, std::nullopt, asked.get_token());
  };
  auto goes_at_once = [](const FirstConnectionTurn& turn) { return !turn.stopped() && !turn.opener(); };
  auto first = next_turn();
  ASSERT_TRUE(first->opener());
  first->answer_began();
  auto beside = next_turn();
  EXPECT_TRUE(goes_at_once(*beside)) << "beside the first connection, which still runs";
  first->hop_ended(false);  // its body failed: its connection answered all the same
  first.reset();
  for (bool by_stop : {false, true}) {
    auto answered = next_turn();
    EXPECT_TRUE(goes_at_once(*answered));
    answered->answer_began();
    answered->hop_ended(by_stop);
  }
  auto stopped = next_turn();
  EXPECT_TRUE(goes_at_once(*stopped));
  stopped->hop_ended(true);
  auto failed = next_turn();
  EXPECT_TRUE(goes_at_once(*failed));
  failed->hop_ended(false);
  auto after_failure = next_turn();
  EXPECT_TRUE(after_failure->opener()) << "the origin is cold again once a new connection failed";
  EXPECT_TRUE(next_turn()->stopped()) << "the next new connection waits for that one";
}

// ---- Through the client: concurrent requests to a host whose connections take long to set up.

// Each connection waits this long before its handshake, so that the requests of a batch all start
// theirs before one ends: without the gate none finds a session to resume. Long enough that even
// on a loaded machine none starts after another's resumed handshake ended: it could then find the
// session that one used up (OpenSSL's client takes a TLS 1.3 ticket for one use) before that one's
// new ticket came.
constexpr std::chrono::milliseconds SLOW_CONNECTION{1000};
constexpr int AT_ONCE = 16;

std::string describe(const HttpResult<Response>& result) {
  return result ? fmt::format("HTTP {}", result->status)
                : fmt::format("{}", fmt::join(result.error().chain, " / "));
}

// Sends the requests all at once, each from a thread of its own, and expects every one answered.
void send_at_once(const std::vector<std::string>& urls) {
  test::Latch start(1);
  std::vector<HttpResult<Response>> answers(urls.size(), std::unexpected(HttpError{}));
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    senders.emplace_back([&, i] {
      start.wait();
      answers[i] = get(urls[i]);
    });
  }
  start.count_down();
  for (auto& sender : senders) sender.join();
  for (const auto& answer : answers) EXPECT_TRUE(answer && answer->ok()) << describe(answer);
}

// The full handshakes a server made: the connections that resumed no session.
std::size_t full_handshakes(const FakeServer& server) {
  return server.accepted_connections() - server.resumed_tls_sessions();
}

void expect_one_full_handshake(const FakeServer& server) {
  EXPECT_GE(server.accepted_connections(), 2u) << "the requests ran one after another";
  EXPECT_LE(full_handshakes(server), 1u)
      << server.accepted_connections() << " connections, " << server.resumed_tls_sessions() << " resumed";
}

constexpr const char* NO_SESSIONS_UNDER_WINE =
    "Wine's Schannel offers no earlier session when it connects again";

class FirstConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    first_connection_gate().forget_all();
    slow_.delay_connections(SLOW_CONNECTION);
    for (int i = 0; i < AT_ONCE; ++i) {
      slow_.route("GET", fmt::format("/o/{}", i), FakeResponse::text(fmt::format("object {}", i)));
    }
  }
  // Whether the client resumed no session at all, which only Wine's Schannel does.
  bool resumes_nothing() const { return test::under_wine() && slow_.resumed_tls_sessions() == 0; }

  FakeServer slow_{FakeServer::Scheme::Https};  // one request per connection
};

TEST_F(FirstConnection, RequestsStartedTogetherMakeOneFullHandshake) {
  std::vector<std::string> urls;
  for (int i = 0; i < AT_ONCE; ++i) urls.push_back(slow_.url(fmt::format("/o/{}", i)));
  send_at_once(urls);
  if (resumes_nothing()) GTEST_SKIP() << NO_SESSIONS_UNDER_WINE;
  expect_one_full_handshake(slow_);
}

// Each hop passes the gate of its own origin: requests redirected at once to the slow host open
// their connections there after the first one's answer. The front host is as slow, so that the
// redirected requests come to the slow host together.
TEST_F(FirstConnection, RedirectsToAHostPassItsGate) {
  FakeServer front(FakeServer::Scheme::Https);
  front.delay_connections(SLOW_CONNECTION);
  std::vector<std::string> urls;
  for (int i = 0; i < AT_ONCE; ++i) {
    front.redirect("GET", fmt::format("/r/{}", i), slow_.url(fmt::format("/o/{}", i)));
    urls.push_back(front.url(fmt::format("/r/{}", i)));
  }
  send_at_once(urls);
  if (resumes_nothing()) GTEST_SKIP() << NO_SESSIONS_UNDER_WINE;
  expect_one_full_handshake(slow_);
  expect_one_full_handshake(front);
}

// Through a proxy's tunnel the handshake is still the origin's, and so is the gate.
TEST_F(FirstConnection, RequestsThroughAProxyMakeOneFullHandshakeWithTheOrigin) {
  test::FakeProxy proxy;
  os::set_system_proxy_for_test({[address = proxy.address()] {
                                   os::ProxySettings settings;
                                   settings.proxy = "http://" + address;
                                   settings.bypass = "<-loopback>";
                                   return settings;
                                 },
                                 nullptr});
  std::vector<std::string> urls;
  for (int i = 0; i < AT_ONCE; ++i) urls.push_back(slow_.url(fmt::format("/o/{}", i)));
  send_at_once(urls);
  EXPECT_EQ(proxy.tunnels().size(), slow_.accepted_connections());
  if (resumes_nothing()) GTEST_SKIP() << NO_SESSIONS_UNDER_WINE;
  expect_one_full_handshake(slow_);
}

// Waiters whose wait for a slow first answer outlasts the connect limit still connect: only the wait
// before the opener's connection was made counts against their limit.
TEST_F(FirstConnection, ASlowFirstAnswerLeavesTheWaitersTheirConnectLimit) {
  constexpr std::chrono::milliseconds LIMIT{1000};
  set_connect_timeout_for_test(LIMIT);
  // Each handshake takes a fifth of the limit: well within what a waiter has left, far beyond the
  // least limit that one whose whole wait counted would get.
  slow_.delay_connections(LIMIT / 5);
  FakeResponse late = FakeResponse::text("late");
  late.delay = 2 * LIMIT;
  slow_.route_sequence("GET", "/late", {late, FakeResponse::text("at once")});
  send_at_once(std::vector<std::string>(AT_ONCE / 2, slow_.url("/late")));
  EXPECT_EQ(slow_.request_count("/late"), static_cast<std::size_t>(AT_ONCE / 2));
}

// ---- Through the client: a first connection that fails.

// How one request of a batch ended, and how long it took from its own start.
struct Ended {
  HttpResult<Response> result = std::unexpected(HttpError{});
  Clock::duration took{};
};

Ended send_timed(const std::string& url) {
  Ended ended;
  const auto start = Clock::now();
  ended.result = get(url);
  ended.took = Clock::now() - start;
  return ended;
}

// Sends the same request `count` times at once, each from a thread of its own.
std::vector<Ended> send_together(const std::string& url, int count) {
  test::Latch start(1);
  std::vector<Ended> ended(static_cast<std::size_t>(count));
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < ended.size(); ++i) {
    senders.emplace_back([&, i] {
      start.wait();
      ended[i] = send_timed(url);
    });
  }
  start.count_down();
  for (auto& sender : senders) sender.join();
  return ended;
}

long long ms(Clock::duration duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

constexpr int TOGETHER = 8;

// A lone request fails, then as many at once: each fails as the lone one did, with its text, and
// none takes more than `extra` longer than it.
void expect_each_fails_as_alone(const std::string& url, std::chrono::milliseconds extra) {
  const Ended lone = send_timed(url);
  ASSERT_FALSE(lone.result.has_value());
  const HttpError& alone = lone.result.error();
  Clock::duration last{};
  for (const Ended& ended : send_together(url, TOGETHER)) {
    ASSERT_FALSE(ended.result.has_value());
    EXPECT_EQ(ended.result.error().kind, alone.kind) << describe(ended.result);
    EXPECT_EQ(request_error_text(ended.result.error()), request_error_text(alone));
    last = std::max(last, ended.took);
  }
  EXPECT_LT(last, lone.took + extra) << "alone " << ms(lone.took) << " ms, the last of " << TOGETHER
                                     << " at once " << ms(last) << " ms";
}

// Each handshake with the host takes this long: one after another, the last of the batch would end
// after TOGETHER of them, while together it ends one handshake after the first one's failure.
constexpr std::chrono::milliseconds SLOW_HANDSHAKE{1000};

// Behind a network that intercepts TLS, every host's certificate fails: requests started together
// must not fail one handshake after another.
TEST(FailedFirstConnection, AnUntrustedCertificateFailsEveryRequestOfABatchAsALoneOne) {
  FakeServer server(FakeServer::Scheme::Https);
  server.route("GET", "/a", FakeResponse::text("secret"));
  server.delay_connections(SLOW_HANDSHAKE);
  // Trust another issuer than the one that signed the server's certificate.
  auto other = test::write_certificate(test::make_test_certificate(), test::sandbox_root() / "other");
  auto endpoints = config::endpoints();
  endpoints.extra_ca_file = other.cert_file.string();
  config::set_endpoints_for_test(endpoints);
  expect_each_fails_as_alone(server.url("/a"), 3 * SLOW_HANDSHAKE);
  EXPECT_EQ(server.request_count("/a"), 0u);
}

// A refusal comes at once: no waiter may sit out the gate's longest wait after it.
TEST(FailedFirstConnection, ARefusedConnectionFailsEveryRequestOfABatchAsALoneOne) {
  test::RefusedPort refused;
  expect_each_fails_as_alone(fmt::format("https://127.0.0.1:{}/a", refused.port()),
                             FIRST_CONNECTION_WAIT / 2);
}

// Where a host's packets are dropped, the time a request waited at the gate for the first
// connection counts against its own connect limit: it never waits out the opener's limit and then
// its own.
TEST(FailedFirstConnection, RequestsToAHostThatDropsPacketsEndWithinTheirConnectLimit) {
  test::SilentPort silent;
  if (!silent.drops()) {
    GTEST_SKIP() << "this system answers a connection to a full queue instead of dropping it, so no port "
                    "here takes none (the refusal is tested above)";
  }
  constexpr std::chrono::milliseconds LIMIT{2000};
  set_connect_timeout_for_test(LIMIT);
  for (const Ended& ended : send_together("https://" + silent.address() + "/a", TOGETHER)) {
    ASSERT_FALSE(ended.result.has_value());
    EXPECT_EQ(ended.result.error().kind, FailureKind::Timeout) << describe(ended.result);
    EXPECT_EQ(request_error_text(ended.result.error()), NETWORK_ERROR_TEXT);
    EXPECT_LT(ended.took, LIMIT + LIMIT / 2)
        << ms(ended.took) << " ms against a connect limit of " << LIMIT.count() << " ms";
  }
}

}  // namespace
}  // namespace orlune::net
