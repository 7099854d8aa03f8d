/*
 * Exercises the HTTP client end to end against local peers: FakeServer for well-formed HTTP and
 * HTTPS, and RawPeer, which writes fixed bytes on a loopback socket for answers a normal server
 * would not send. The tests cover default headers, JSON and form bodies, address encoding and the
 * allowed-address rule, redirect policy and credential dropping, streaming through head and body
 * callbacks, memory bounds, stalls and stop tokens, connection reuse and the texts that failures
 * give. Tests that talk plain HTTP to a RawPeer first allow loopback HTTP through
 * config::set_endpoints_for_test. Failures are judged by FailureKind and by whether
 * request_error_text gives NETWORK_ERROR_TEXT or a chain naming the address without its query.
 */
#include "net/http.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/ascii.hpp"
#include "config/config.hpp"
#include "net/download.hpp"
#include "net/error_text.hpp"
#include "net/handle_pool.hpp"
#include "net/hop_wait.hpp"
#include "net/stop_wakeup.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"
#include "support/raw_socket.hpp"
#include "support/test_tls.hpp"
#include "support/wine.hpp"

namespace orlune::net {
namespace {

using test::FakeResponse;
using test::FakeServer;
using namespace std::chrono_literals;

// Sets only method and URL, so every other field keeps the client defaults that the tests check.
Request at(std::string url, Method method = Method::Get) {
  Request request;
  request.method = method;
  request.url = std::move(url);
  return request;
}

// Joins the error's chain of messages with slashes, so a failed assertion shows the whole cause.
std::string describe(const HttpError& error) {
  return fmt::format("{}", fmt::join(error.chain, " / "));
}

TEST(Http, GetsOverHttpAndHttpsWithTheClientsDefaults) {
  for (auto scheme : {FakeServer::Scheme::Http, FakeServer::Scheme::Https}) {
    FakeServer server(scheme);
    server.route("GET", "/a",
                 FakeResponse::text("hello").with_header("Date", "Tue, 01 Jul 2025 10:00:00 GMT"));
    auto response = get(server.url("/a?x=1"));
    ASSERT_TRUE(response.has_value()) << describe(response.error());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "hello");
    // Header lookup ignores case: the server sent Date and the lookup asks for date.
    EXPECT_EQ(response->header("date"), "Tue, 01 Jul 2025 10:00:00 GMT");
    EXPECT_EQ(response->content_length, 5u);
    // With no redirect, the final URL is the address asked for, query included.
    EXPECT_EQ(response->final_url, server.url("/a?x=1"));
    auto seen = server.requests("/a");
    ASSERT_EQ(seen.size(), 1u);
    // The client's own agent and Accept header are sent when the request sets none.
    EXPECT_EQ(seen[0].header("user-agent"), "ORLUNE-Launcher/0.3.0");
    EXPECT_EQ(seen[0].header("accept"), "*/*");
    EXPECT_EQ(seen[0].query, "x=1");
  }
}

TEST(Http, PostsJsonAndFormsWithTheirOwnAgentAndHeaders) {
  FakeServer server;
  server.route("POST", "/json", FakeResponse::json(R"({"ok":true})"));
  server.route("POST", "/form", FakeResponse::text("", 204));

  Request json_request = at(server.url("/json"), Method::Post);
  // The expected body further down has the keys sorted and the Hangul left unescaped in UTF-8.
  set_json_body(json_request, nlohmann::json{{"b", 1}, {"a", "한글"}});
  // A request's own user_agent replaces the default; the form request below sets none and gets the
  // default.
  json_request.user_agent = "MinecraftLauncher/2.2.10675";
  json_request.headers.push_back({"x-xbl-contract-version", "1"});
  json_request.timeout = 5s;
  auto json_response = send(json_request);
  ASSERT_TRUE(json_response) << describe(json_response.error());
  EXPECT_EQ(json_response->body, R"({"ok":true})");

  Request form_request = at(server.url("/form"), Method::Post);
  // The & and = inside a value are percent-encoded and blanks become +, as form_seen's body shows.
  set_form_body(form_request,
                {{"client_id", "abc"}, {"scope", "XboxLive.signin offline_access"}, {"x", "a&b=c"}});
  add_no_cache_headers(form_request);
  auto form_response = send(form_request);
  ASSERT_TRUE(form_response) << describe(form_response.error());
  EXPECT_EQ(form_response->status, 204);

  auto json_seen = server.requests("/json").at(0);
  EXPECT_EQ(json_seen.method, "POST");
  EXPECT_EQ(json_seen.body, R"({"a":"한글","b":1})");
  EXPECT_EQ(json_seen.header("content-type"), "application/json");
  EXPECT_EQ(json_seen.header("user-agent"), "MinecraftLauncher/2.2.10675");
  EXPECT_EQ(json_seen.header("x-xbl-contract-version"), "1");
  auto form_seen = server.requests("/form").at(0);
  EXPECT_EQ(form_seen.body, "client_id=abc&scope=XboxLive.signin+offline_access&x=a%26b%3Dc");
  EXPECT_EQ(form_seen.header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(form_seen.header("cache-control"), "no-cache");
  EXPECT_EQ(form_seen.header("pragma"), "no-cache");
  EXPECT_EQ(form_seen.header("user-agent"), "ORLUNE-Launcher/0.3.0");
}

TEST(Http, ErrorStatusesAreResponsesNotFailures) {
  FakeServer server;
  server.route("GET", "/gone", FakeResponse::json(R"({"error":"x"})", 401));
  auto response = get(server.url("/gone"));
  // A 401 still yields a value: only transport trouble becomes an HttpError, and ok() is false for
  // this status.
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 401);
  EXPECT_FALSE(response->ok());
  EXPECT_EQ(response->body, R"({"error":"x"})");
}

TEST(Http, AddressesFromOutsideAreSentEncoded) {
  // Names from a feed or an index as they are called: blanks and Hangul once made the address
  // malformed before any request.
  const std::string hangul = "%EC%98%A4%EB%A5%BC%EB%A3%A8%EB%84%A4%20%EB%9F%B0%EC%B2%98%200.3.1.exe";
  FakeServer server;
  server.route("GET", "/files/ORLUNE Launcher Setup 0.3.1.exe", FakeResponse::text("blank"));
  server.route("GET", "/files/오를루네 런처 0.3.1.exe", FakeResponse::text("hangul"));
  server.route("GET", "/files/a b", FakeResponse::text("encoded"));
  server.redirect("GET", "/moved", "/files/오를루네 런처 0.3.1.exe");
  struct Case {
    std::string address;
    std::string target;  // as the server receives it
    std::string body;
  };
  // Each case gives an address as written, the target the server must receive and the body that
  // proves which route answered. An existing %20 is left alone and a raw blank becomes %20, so
  // both spellings of /files/a b reach one target.
  const std::vector<Case> cases = {
      {server.url("/files/ORLUNE Launcher Setup 0.3.1.exe"), "/files/ORLUNE%20Launcher%20Setup%200.3.1.exe",
       "blank"},
      {server.url("/files/오를루네 런처 0.3.1.exe"), "/files/" + hangul, "hangul"},
      {server.url("/files/a%20b?x=1%202"), "/files/a%20b?x=1%202", "encoded"},
      {server.url("/files/a b?x=1 2"), "/files/a%20b?x=1%202", "encoded"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(is_allowed_url(c.address)) << c.address;
    auto response = get(c.address);
    ASSERT_TRUE(response) << c.address << ": " << request_error_text(response.error());
    EXPECT_EQ(response->status, 200) << c.address;
    EXPECT_EQ(response->body, c.body) << c.address;
    EXPECT_EQ(response->final_url, server.url(c.target)) << c.address;
    // requests().back() is the request just made, so this checks what actually went over the wire.
    EXPECT_EQ(server.requests().back().target, c.target) << c.address;
  }
  // A redirect to such a name is followed, encoded as a first address is.
  auto moved = get(server.url("/moved"));
  ASSERT_TRUE(moved) << request_error_text(moved.error());
  EXPECT_EQ(moved->body, "hangul");
  EXPECT_EQ(server.requests().back().target, "/files/" + hangul);

  // Failures tell the address as sent, without its query; a control character is still refused.
  test::RefusedPort nobody;
  // Base address of a port that refuses connections; it is used to build the expected error text.
  const std::string gone_base = nobody.url("/");
  auto unreachable = get(gone_base + "a b?key=x y");
  ASSERT_FALSE(unreachable);
  // The error names the path with its blank encoded and drops the query, which held a key.
  EXPECT_EQ(unreachable.error().chain.front(), "error connecting to " + gone_base + "a%20b");
  // A tab is not encoded the way a blank is, so the address is refused before any connection as
  // FailureKind::Address.
  auto control = get(server.url("/a b\tc"));
  ASSERT_FALSE(control);
  EXPECT_EQ(control.error().kind, FailureKind::Address);
  // The refused address is reported with its blank encoded but the tab left in place.
  EXPECT_EQ(control.error().chain.front(), "invalid or refused address " + server.url("/a%20b\tc"));
  EXPECT_FALSE(is_allowed_url(server.url("/a\tb")));
  // libcurl reads an address only up to a NUL byte: it would fetch "/a" for "/a\0b".
  using namespace std::string_literals;
  const std::string with_nul = server.url("/a") + "\0b"s;
  EXPECT_FALSE(is_allowed_url(with_nul));
  // get refuses the address outright rather than sending the shortened path.
  auto cut = get(with_nul);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, FailureKind::Address);
}

TEST(Http, NetworkFailuresGiveTheNetworkSentence) {
  // A port that refuses: bound, and nobody listens there.
  test::RefusedPort nobody;
  const std::string refused = nobody.url("/x");
  FakeServer slow;
  FakeResponse hang = FakeResponse::text("late");
  hang.delay = 120s;  // beyond the default stall limit too
  slow.route("GET", "/slow", hang);

  FakeServer tls(FakeServer::Scheme::Https);
  tls.route("GET", "/x", FakeResponse::text("secret"));
  const std::string tls_url = tls.url("/x");

  // A failure found at once ends before the connect time-out (whose end would be a time-out), in
  // half of it where one certificate is loaded; the whole system store alone takes seconds under the
  // sanitizers' allocator on a busy machine. The hang ends far below the stall limit.
  const auto at_once = CONNECT_TIMEOUT / 2;
  // Each case runs one failing request and gives the FailureKind it must report and the longest it
  // may take.
  struct Case {
    const char* name;
    std::function<HttpResult<Response>()> run;
    FailureKind kind;
    std::chrono::milliseconds limit;
  };
  std::vector<Case> cases = {
      {"refused port", [&] { return get(refused); }, FailureKind::Connect, at_once},
      {"hang past the time-out",
       [&] {
         Request request = at(slow.url("/slow"));
         // A total timeout of 150 ms ends the request long before the 120 s delay, so the failure
         // counts as a Timeout.
         request.timeout = 150ms;
         return send(request);
       },
       FailureKind::Timeout, 15s},
      {"untrusted certificate",
       [&] {
         // Trust another issuer than the one that signed the server's certificate.
         auto other = test::write_certificate(test::make_test_certificate(), test::sandbox_root() / "other");
         auto endpoints = config::endpoints();
         // The extra CA file now holds a certificate that did not sign the server's, so the
         // handshake cannot verify the server.
         endpoints.extra_ca_file = other.cert_file.string();
         config::set_endpoints_for_test(endpoints);
         auto result = get(tls_url);
         tls.trust();
         return result;
       },
       FailureKind::Connect, at_once},
      {"no trust anchor at all",
       [&] {
         auto endpoints = config::endpoints();
         // With no extra CA file, the self-signed test server has no anchor to verify against;
         // this case may run for the whole connect timeout.
         endpoints.extra_ca_file.clear();
         config::set_endpoints_for_test(endpoints);
         auto result = get(tls_url);
         tls.trust();
         return result;
       },
       FailureKind::Connect, CONNECT_TIMEOUT},
  };
  // Where test::under_wine holds, a self-signed server is accepted, so the no-anchor case would
  // succeed; it is skipped and the test reports a skip at the end.
  const bool accepts_self_signed = test::under_wine();
  for (const auto& c : cases) {
    if (accepts_self_signed && std::string_view(c.name) == "no trust anchor at all") continue;
    auto start = std::chrono::steady_clock::now();
    auto result = c.run();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << describe(result.error());
    // Each of these transport failures gives the same user-facing sentence, whatever its kind.
    EXPECT_EQ(request_error_text(result.error()), NETWORK_ERROR_TEXT) << c.name;
    // The elapsed time shows that the failure was found, rather than reached by waiting out a
    // timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, c.limit) << c.name;
  }
  if (accepts_self_signed)
    GTEST_SKIP()
        << "all but 'no trust anchor at all': Wine's Schannel accepts a self-signed server without a CA";
}

// A peer on 127.0.0.1 that writes fixed bytes: answers no HTTP library would send. Each scripted
// connection is accepted in turn and answers one request head with each of its replies in order,
// an empty reply closing it at once (after reading the request); extra connections are closed unanswered.
// Replies per connection, connections in order of acceptance.
using Script = std::vector<std::vector<std::string>>;

// Owns a loopback listener and one accepting thread. The thread counts connections in accepted_
// and publishes the socket it serves in current_, so the destructor can unblock it.
class RawPeer {
 public:
  // A single reply becomes a script of one connection that answers one request.
  explicit RawPeer(std::string reply) : RawPeer(Script{{std::move(reply)}}) {}
  // listen_on_loopback writes the bound port into port_; the accept loop runs on a jthread that
  // owns its own copy of the script.
  explicit RawPeer(Script connections) : listener_(test::listen_on_loopback(16, port_)) {
    if (listener_ == test::NO_SOCKET) throw std::runtime_error("raw peer could not listen");
    thread_ = std::jthread([this, connections = std::move(connections)] {
      // n counts accepted connections and indexes the script, so connection n plays the script's
      // entry n.
      for (std::size_t n = 0;; ++n) {
        test::RawSocket client = test::accept_connection(listener_);
        // A failed accept ends the thread.
        if (client == test::NO_SOCKET) return;
        // Once the destructor has set stopping_, the connection just accepted is its waker, so it
        // is closed and the loop ends.
        if (stopping_) {
          test::close_socket(client);
          return;
        }
        ++accepted_;
        // Published so the destructor can shut this socket down if the thread is blocked reading
        // from it.
        current_ = client;
        // Connections beyond the script fall through and are closed without an answer.
        if (n < connections.size()) {
          for (const auto& reply : connections[n]) {
            // Each reply waits for a full request head first; a client that closes early ends this
            // connection's replies.
            if (!read_request_head(client)) break;
            // An empty reply closes the connection after its request is read, so the client gets
            // no byte of an answer.
            if (reply.empty()) break;
            test::send_bytes(client, reply);
          }
        }
        current_ = test::NO_SOCKET;
        test::close_socket(client);
      }
    });
  }
  ~RawPeer() {
    // A connection of its own wakes the accept (closing the listener does not on Windows).
    stopping_ = true;
    // Shutting down the served socket unblocks a read in the thread before the join.
    if (test::RawSocket client = current_; client != test::NO_SOCKET) test::shut_down(client);
    // The waker makes the blocked accept return. It is closed only after the join, so the thread
    // has accepted it first.
    test::RawSocket waker = test::connect_to_loopback(port_);
    thread_.join();
    if (waker != test::NO_SOCKET) test::close_socket(waker);
    // The listener is closed last, once the thread no longer uses it.
    test::close_socket(listener_);
  }
  std::string url(std::string_view path = "/x") const {
    return fmt::format("http://127.0.0.1:{}{}", port_, path);
  }
  // Connections accepted so far.
  int accepted() const { return accepted_; }

 private:
  // Reads up to the blank line that ends a request head (the client sends no body here).
  static bool read_request_head(test::RawSocket client) {
    std::string head;
    char byte = 0;
    // Reads one byte at a time, so nothing past the head is taken from the socket; a failed
    // receive returns false.
    while (!head.ends_with("\r\n\r\n")) {
      if (!test::receive_byte(client, byte)) return false;
      head.push_back(byte);
    }
    return true;
  }

  // Written by listen_on_loopback with the port it bound.
  int port_ = 0;
  test::RawSocket listener_;
  // Set by the destructor and read by the thread, so it is atomic, like the two fields below.
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  // NO_SOCKET whenever the thread is not serving a connection.
  std::atomic<test::RawSocket> current_{test::NO_SOCKET};
  std::jthread thread_;
};

TEST(Http, AnswersBrokenInsideTheHeadGiveTheNetworkSentence) {
  auto endpoints = config::endpoints();
  endpoints.allow_loopback_http = true;
  config::set_endpoints_for_test(endpoints);
  // Replies that end inside the head: nothing, text that is not HTTP, a cut status code, a head
  // without its blank line and a cut header name. Each must fail as FailureKind::Send.
  for (std::string reply : {std::string(), std::string("garbage\r\n\r\n"), std::string("HTTP/1.1 2"),
                            std::string("HTTP/1.1 200 OK\r\n"), std::string("HTTP/1.1 200 OK\r\nContent-")}) {
    RawPeer peer(reply);
    auto result = get(peer.url());
    // result->status appears only in the failure message, which is built only when result
    // unexpectedly holds a value.
    ASSERT_FALSE(result) << reply << ": status " << result->status;
    EXPECT_EQ(result.error().kind, FailureKind::Send) << reply << ": " << describe(result.error());
    EXPECT_EQ(request_error_text(result.error()), NETWORK_ERROR_TEXT) << reply;
  }
}

TEST(Http, TrailersOfAChunkedBodyNeverStartANewHead) {
  auto endpoints = config::endpoints();
  endpoints.allow_loopback_http = true;
  config::set_endpoints_for_test(endpoints);
  // A trailer line of blanks once read as the end of a second head: the download then reopened
  // its staging file and put an empty file on the target, reported as a success.
  const std::string reply =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
      "5\r\nhello\r\n0\r\nX-Trailer: 1\r\n \r\n\r\n";
  RawPeer peer(reply);
  // Counts head callbacks: a trailer read as a new head would raise this above one.
  int heads = 0;
  std::string body;
  auto result = send_streamed(
      at(peer.url()),
      [&](const Response&) {
        ++heads;
        return true;
      },
      [&](std::string_view chunk) {
        body.append(chunk);
        return true;
      });
  ASSERT_TRUE(result) << describe(result.error());
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(body, "hello");

  // Through download_file the same reply must replace the target's old content with the body.
  RawPeer download_peer(reply);
  const auto target = test::sandbox_root() / "file.bin";
  test::write_file(target, "old");
  auto downloaded = download_file(download_peer.url(), target);
  ASSERT_TRUE(downloaded) << downloaded.error();
  EXPECT_EQ(test::read_file(target), "hello");
}

void allow_loopback_http() {
  auto endpoints = config::endpoints();
  endpoints.allow_loopback_http = true;
  config::set_endpoints_for_test(endpoints);
}

// A complete answer with no body, so the client may keep the connection for the next request.
const std::string EMPTY_OK = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

TEST(Http, RequestsToOnePeerShareOneConnection) {
  allow_loopback_http();
  // One scripted connection with two replies: the second get succeeds only by reusing it, since
  // any further connection is closed unanswered.
  RawPeer peer(Script{
      {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb"}});
  auto first = get(peer.url());
  auto second = get(peer.url());
  ASSERT_TRUE(first) << describe(first.error());
  ASSERT_TRUE(second) << describe(second.error());
  EXPECT_EQ(first->body + second->body, "ab");
  EXPECT_EQ(peer.accepted(), 1);
}

// curl 7.88 appended a folded first header line to a header that the same easy handle had stored
// and freed in its previous transfer (a use-after-free that AddressSanitizer reports).
TEST(Http, AFoldedFirstHeaderAfterAnEarlierTransferIsRefusedCleanly) {
  allow_loopback_http();
  // A header line that starts with a blank directly after the status line, a continuation with no
  // earlier header to continue.
  const std::string folded = "HTTP/1.1 200 OK\r\n t: a\r\nContent-Length: 0\r\n\r\n";
  {
    // The first transfer stores header X on the handle; the second answer, on the same connection,
    // opens with the folded line.
    RawPeer peer(Script{{"HTTP/1.1 200 OK\r\nX: y\r\nContent-Length: 0\r\n\r\n", folded}});
    ASSERT_TRUE(get(peer.url()));
    auto second = get(peer.url());
    // The second request must fail with the network sentence instead of returning a response.
    ASSERT_FALSE(second) << second->status;
    EXPECT_EQ(request_error_text(second.error()), NETWORK_ERROR_TEXT) << describe(second.error());
  }
  {
    // The same, with the stored header from a redirect hop inside one get: the hop to /y reuses
    // the connection and meets the folded answer.
    RawPeer peer(Script{{"HTTP/1.1 302 Found\r\nLocation: /y\r\nX: y\r\nContent-Length: 0\r\n\r\n", folded}});
    auto redirected = get(peer.url());
    ASSERT_FALSE(redirected) << redirected->status;
    EXPECT_EQ(request_error_text(redirected.error()), NETWORK_ERROR_TEXT) << describe(redirected.error());
  }
}

// A kept connection that the peer closes or resets after reading the next request, before any
// byte of an answer: the request goes again on a fresh connection, as a real server may do this.
TEST(Http, ARequestThatGotNoByteOnAReusedConnectionIsSentAgain) {
  allow_loopback_http();
  // The first connection answers once, then reads the next request and closes without a byte; the
  // second connection gives the answer the retry must get.
  RawPeer peer(Script{{EMPTY_OK, ""}, {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
  ASSERT_TRUE(get(peer.url()));
  auto again = get(peer.url());
  ASSERT_TRUE(again) << describe(again.error());
  EXPECT_EQ(again->body, "ok");
  // Two accepted connections show that the request went again on a fresh one.
  EXPECT_EQ(peer.accepted(), 2);
}

TEST(Http, SendKeepingHeadKeepsTheHeadOfAnAnswerWhoseBodyBreaksOff) {
  FakeServer server;
  FakeResponse cut = FakeResponse::text(std::string(1000, 'x'), 400);
  // The body breaks off after 100 of its 1000 bytes.
  cut.cut_after = 100;
  server.route("GET", "/cut", cut);
  server.route("GET", "/whole", FakeResponse::text("whole", 201));

  Request request;
  request.url = server.url("/cut");
  // send_keeping_head returns result, head and body apart, so a failed transfer still exposes the
  // status and the bytes that arrived.
  auto broken = send_keeping_head(request);
  ASSERT_FALSE(broken.result);
  ASSERT_TRUE(broken.head);
  EXPECT_EQ(broken.head->status, 400);
  EXPECT_EQ(broken.body, std::string(100, 'x'));

  request.url = server.url("/whole");
  auto whole = send_keeping_head(request);
  ASSERT_TRUE(whole.result);
  EXPECT_EQ(whole.result->status, 201);
  EXPECT_EQ(whole.body, "whole");

  // A request whose connection is refused returns neither a result nor a head.
  request.url = "http://127.0.0.1:1/refused";
  auto refused = send_keeping_head(request);
  EXPECT_FALSE(refused.result);
  EXPECT_FALSE(refused.head);
}

TEST(Http, BodiesHeldInMemoryAreBounded) {
  // A peer that sends without end must not exhaust memory; a body of exactly the bound still arrives.
  FakeServer server;
  server.route("GET", "/limit", FakeResponse::text(std::string(MAX_BODY_IN_MEMORY, 'x')));
  // One byte over the bound, sent chunked in 1 MiB pieces, so there is no Content-Length to refuse
  // up front and the limit must hold while reading.
  FakeResponse endless = FakeResponse::text(std::string(MAX_BODY_IN_MEMORY + 1, 'x'));
  endless.chunked = true;
  endless.chunk_size = 1 << 20;
  server.route("GET", "/endless", endless);

  auto limit = get(server.url("/limit"));
  ASSERT_TRUE(limit) << describe(limit.error());
  EXPECT_EQ(limit->body.size(), MAX_BODY_IN_MEMORY);

  const std::string too_large = fmt::format("the body is larger than {} bytes", MAX_BODY_IN_MEMORY);
  // The query holds a secret; the expected chain names the address without it.
  auto refused = get(server.url("/endless?key=secret"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FailureKind::Body);
  // error_chain_text joins the chain with ←, outer cause first.
  EXPECT_EQ(error_chain_text(refused.error()),
            fmt::format("error reading response body from {} ← {}", server.url("/endless"), too_large));

  Request request;
  request.url = server.url("/endless");
  auto kept = send_keeping_head(request);
  ASSERT_FALSE(kept.result);
  // The bound's message is the innermost entry of the chain.
  EXPECT_EQ(kept.result.error().chain.back(), too_large);
  ASSERT_TRUE(kept.head);
  EXPECT_EQ(kept.head->status, 200);
  // What was read before the stop is kept, but never more than the bound.
  EXPECT_LE(kept.body.size(), MAX_BODY_IN_MEMORY);
}

TEST(Http, ChainFailuresGiveTheChainText) {
  FakeServer server;
  FakeResponse cut = FakeResponse::text(std::string(1000, 'x'));
  cut.cut_after = 100;
  server.route("GET", "/cut", cut);

  auto body = get(server.url("/cut?token=secret"));
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, FailureKind::Body) << describe(body.error());
  std::string body_text = request_error_text(body.error());
  // The text names the address without its query, followed by a cause; the token from the query
  // must not appear.
  EXPECT_NE(body_text.find(server.url("/cut") + " ← "), std::string::npos) << body_text;
  EXPECT_NE(body_text.find(" ← "), std::string::npos) << body_text;
  EXPECT_EQ(body_text.find("secret"), std::string::npos) << body_text;

  // Malformed addresses, schemes other than HTTP(S) and plain HTTP to a non-loopback host are each
  // refused as Address failures. Their text explains the cause instead of giving the network
  // sentence.
  for (std::string bad : {"https://exa mple.com/", "not an address", "https://", "ftp://127.0.0.1/x",
                          "file:///etc/passwd", "http://example.com/"}) {
    auto result = get(bad);
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error().kind, FailureKind::Address) << bad;
    std::string text = request_error_text(result.error());
    EXPECT_NE(text, NETWORK_ERROR_TEXT) << bad;
    EXPECT_NE(text.find(" ← "), std::string::npos) << text;
  }
}

TEST(Http, PlainHttpOnlyToLoopbackAndOnlyWhenAllowed) {
  {
    auto endpoints = config::endpoints();
    endpoints.allow_loopback_http = true;
    // The returned value bounds the change to this block: the checks after the block show plain
    // HTTP to loopback refused again.
    auto loopback_allowed = config::ENDPOINTS.set(endpoints);
    EXPECT_TRUE(is_allowed_url("http://127.0.0.1:8080/a"));
    EXPECT_TRUE(is_allowed_url("http://localhost/a"));
    EXPECT_TRUE(is_allowed_url("http://[::1]:9/a"));
    // The scheme is matched without regard to case.
    EXPECT_TRUE(is_allowed_url("HTTPS://example.com/a"));
    EXPECT_FALSE(is_allowed_url("http://example.com/a"));
    // Loopback must be the whole host, not the start of a longer name.
    EXPECT_FALSE(is_allowed_url("http://127.0.0.1.example.com/a"));
    EXPECT_FALSE(is_allowed_url("file:///tmp/x"));
    EXPECT_FALSE(is_allowed_url("gopher://127.0.0.1/"));
  }
  EXPECT_FALSE(is_allowed_url("http://127.0.0.1:8080/a"));
  EXPECT_TRUE(is_allowed_url("https://127.0.0.1:8080/a"));
}

TEST(Http, FollowsRedirectsWithinTheRules) {
  FakeServer server;
  FakeServer other;
  server.redirect("GET", "/start", "/middle");
  // other listens on another port, so this 301 hop leaves for another origin.
  server.redirect("GET", "/middle", other.url("/end?q=1"), 301);
  other.route("GET", "/end", FakeResponse::text("arrived"));
  server.redirect("GET", "/outside", "http://example.com/x");
  server.redirect("GET", "/file", "file:///etc/passwd");
  server.redirect("GET", "/loop", "/loop");
  server.redirect("POST", "/see-other", "/landing", 303);
  server.route("GET", "/landing", FakeResponse::text("landed"));
  server.redirect("POST", "/keep", "/target", 307);
  server.route("POST", "/target", FakeResponse::text("kept"));

  Request start = at(server.url("/start"));
  start.headers.push_back({"Authorization", "Bearer abc"});
  auto followed = send(start);
  ASSERT_TRUE(followed) << describe(followed.error());
  EXPECT_EQ(followed->body, "arrived");
  EXPECT_EQ(followed->final_url, other.url("/end?q=1"));
  EXPECT_EQ(server.requests("/middle").at(0).header("authorization"), "Bearer abc");
  // Authorization reaches the same-origin hop but is dropped once the redirect leaves for another
  // origin.
  EXPECT_EQ(other.requests("/end").at(0).header("authorization"), std::nullopt);

  // Plain HTTP to a non-loopback host, a file: address and a redirect to itself each fail as
  // Redirect, with a text of their own.
  for (const char* path : {"/outside", "/file", "/loop"}) {
    auto refused = get(server.url(path));
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error().kind, FailureKind::Redirect) << path;
    EXPECT_NE(request_error_text(refused.error()), NETWORK_ERROR_TEXT);
  }

  Request see_other = at(server.url("/see-other"), Method::Post);
  set_json_body(see_other, {{"a", 1}});
  // A 303 turns the POST into a GET at the landing page.
  auto landed = send(see_other);
  ASSERT_TRUE(landed) << describe(landed.error());
  EXPECT_EQ(landed->body, "landed");
  EXPECT_EQ(server.requests("/landing").at(0).method, "GET");

  Request keep = at(server.url("/keep"), Method::Post);
  keep.body = "payload";
  // A 307 keeps both the method and the body.
  auto kept = send(keep);
  ASSERT_TRUE(kept) << describe(kept.error());
  EXPECT_EQ(kept->body, "kept");
  EXPECT_EQ(server.requests("/target").at(0).body, "payload");
}

TEST(Http, RedirectsGoWhereABrowserResolvesThem) {
  FakeServer server;
  FakeServer other;
  server.redirect("GET", "/dir/r", "files/a b 한.jar?q=a b");
  server.redirect("GET", "/dir/plus", "/dir/files/a+b%20c.jar?q=1+2%203#part two");
  server.route("GET", "/dir/files/a b 한.jar", FakeResponse::text("relative"));
  server.route("GET", "/dir/files/a+b c.jar", FakeResponse::text("plus"));
  struct Case {
    std::string path;
    std::string target;  // as the server receives it
    std::string body;
  } cases[] = {
      {"/dir/r", "/dir/files/a%20b%20%ED%95%9C.jar?q=a%20b", "relative"},
      {"/dir/plus", "/dir/files/a+b%20c.jar?q=1+2%203", "plus"},
  };
  for (const Case& c : cases) {
    auto response = get(server.url(c.path));
    ASSERT_TRUE(response) << c.path << ": " << describe(response.error());
    EXPECT_EQ(response->body, c.body) << c.path;
    EXPECT_EQ(server.requests().back().target, c.target) << c.path;
    // final_url is the address as sent, encoded.
    EXPECT_EQ(response->final_url, server.url(c.target)) << c.path;
  }

  // One slash after the scheme names a host all the same: credentials go only where they came from.
  const std::string one_slash = "http:/127.0.0.1:";
  server.redirect("GET", "/stay", fmt::format("{}{}/kept", one_slash, server.port()));
  server.route("GET", "/kept", FakeResponse::text("kept"));
  // The same one-slash form to the other server's port, which is another origin.
  server.redirect("GET", "/leave", fmt::format("{}{}/end a", one_slash, other.port()));
  other.route("GET", "/end a", FakeResponse::text("left"));
  for (const char* path : {"/stay", "/leave"}) {
    Request request = at(server.url(path));
    request.headers.push_back({"Authorization", "Bearer abc"});
    auto response = send(request);
    ASSERT_TRUE(response) << path << ": " << describe(response.error());
  }
  EXPECT_EQ(server.requests("/kept").at(0).header("authorization"), "Bearer abc");
  ASSERT_EQ(other.requests("/end a").size(), 1u);
  // That hop's path is encoded too, and it arrives without the credentials.
  EXPECT_EQ(other.requests("/end a").at(0).target, "/end%20a");
  EXPECT_EQ(other.requests("/end a").at(0).header("authorization"), std::nullopt);
}

TEST(Http, StreamsTheBodyInChunksAfterTheHead) {
  FakeServer server;
  FakeResponse chunked = FakeResponse::text(std::string(300000, 'z'));
  chunked.chunked = true;
  chunked.chunk_size = 65536;
  server.route("GET", "/big", chunked);
  server.route("GET", "/missing", FakeResponse::text("no such file", 404));

  std::vector<std::string> order;
  std::size_t received = 0;
  auto response = send_streamed(
      at(server.url("/big")),
      [&](const Response& head) {
        order.push_back("head");
        EXPECT_EQ(head.status, 200);
        // A chunked answer carries no Content-Length, so the head has none.
        EXPECT_EQ(head.content_length, std::nullopt);
        return true;
      },
      [&](std::string_view chunk) {
        // Records body once, at the first chunk; the order shows the head callback ran before any
        // chunk.
        if (order.back() != "body") order.push_back("body");
        received += chunk.size();
        return true;
      });
  ASSERT_TRUE(response) << describe(response.error());
  EXPECT_EQ(order, (std::vector<std::string>{"head", "body"}));
  EXPECT_EQ(received, 300000u);
  // A streamed body goes only to the callback, so the returned response's body stays empty.
  EXPECT_TRUE(response->body.empty());

  bool body_called = false;
  auto refused = send_streamed(
      at(server.url("/missing")), [](const Response& head) { return head.ok(); },
      [&](std::string_view) { return body_called = true; });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 404);
  EXPECT_FALSE(body_called);

  auto aborted = send_streamed(
      at(server.url("/big")), [](const Response&) { return true; }, [](std::string_view) { return false; });
  ASSERT_FALSE(aborted);
  EXPECT_EQ(aborted.error().kind, FailureKind::Body);
}

TEST(Http, StallsAndStopRequestsEndTheTransferPromptly) {
  FakeServer server;
  FakeResponse stalls = FakeResponse::text(std::string(1000, 'x'));
  // Ten bytes arrive, then the server goes silent for 120 s.
  stalls.cut_after = 10;
  stalls.stall = 120s;  // beyond the default stall limit too
  server.route("GET", "/stall", stalls);

  auto start = std::chrono::steady_clock::now();
  Request stalling = at(server.url("/stall"));
  // When no byte arrives for 200 ms the request ends, and the failure is reported as a Timeout.
  stalling.stall_timeout = 200ms;
  auto stalled = send(stalling);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind, FailureKind::Timeout);
  EXPECT_EQ(request_error_text(stalled.error()), NETWORK_ERROR_TEXT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);

  std::stop_source stop;
  // Requests the stop 100 ms into the stalled transfer.
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  start = std::chrono::steady_clock::now();
  // The token given to send ends the stalled transfer as Cancelled, long before the stall would
  // end.
  auto cancelled = send(at(server.url("/stall")), stop.get_token());
  stopper.join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, FailureKind::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}

// A wait for a slow answer sleeps until its socket or curl's timers need it: one that looked at its
// stop token every 20 ms made about 75 looks here.
TEST(Http, AWaitForASlowAnswerLooksAtItsHopSeldom) {
  FakeServer server;
  FakeResponse slow = FakeResponse::text("late");
  slow.delay = 1500ms;
  server.route("GET", "/slow", slow);
  std::stop_source stop;
  // HOP_LOOKS counts how often waits look at their hop; over one request delayed by 1.5 s the
  // increase must stay below 25.
  const std::uint64_t before = HOP_LOOKS.load();
  auto response = send(at(server.url("/slow")), stop.get_token());
  ASSERT_TRUE(response) << describe(response.error());
  EXPECT_EQ(response->body, "late");
  EXPECT_LT(HOP_LOOKS.load() - before, 25u);
}

// The stop of a request wakes its wait at once, however long the wait would sleep.
TEST(StopWakeup, AStopEndsAPollOnTheMultiHandle) {
  init_curl_once();
  CURLM* multi = curl_multi_init();
  ASSERT_NE(multi, nullptr);
  std::stop_source stop;
  auto start = std::chrono::steady_clock::now();
  {
    // StopWakeup links the token to the multi handle for as long as it lives; a stop while
    // curl_multi_poll sleeps must wake it.
    StopWakeup wakeup(multi, stop.get_token());
    std::thread stopper([&] {
      std::this_thread::sleep_for(100ms);
      stop.request_stop();
    });
    // A 20 s poll on a handle with no transfers, which only the wakeup can end early.
    curl_multi_poll(multi, nullptr, 0, 20000, nullptr);
    stopper.join();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // Cleaned up only after the wakeup, which refers to the handle, has gone at the end of its
  // block.
  curl_multi_cleanup(multi);
}

TEST(Http, ConcurrentRequestsFromManyThreads) {
  FakeServer server(FakeServer::Scheme::Https);
  // Each answer echoes its i parameter, so a response mixed up between threads shows as a wrong
  // body.
  server.route("GET", "/n", [](const test::RecordedRequest& request) {
    return FakeResponse::text(request.param("i").value_or("?"));
  });
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  std::mutex lock;
  std::string first_failure;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // t*100+i keeps ids apart across 8 threads of 10 requests; for example, thread 3's request
        // 7 is 307.
        std::string id = std::to_string(t * 100 + i);
        auto response = get(server.url("/n?i=" + id));
        if (response && response->body == id) {
          ++good;
          continue;
        }
        // Only the first failure is kept, under the mutex, for the message.
        std::lock_guard guard(lock);
        if (first_failure.empty())
          first_failure = response ? "body " + response->body : describe(response.error());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Eight threads times ten requests each gives 80 good answers.
  EXPECT_EQ(good, 80) << first_failure;
}

TEST(Http, CacheBustingAppendsTheMillisecondsParameter) {
  EXPECT_EQ(cache_busted_url("https://h/launcher/client-current.json", 1700000000123),
            "https://h/launcher/client-current.json?_=1700000000123");
  EXPECT_EQ(cache_busted_url("https://h/a?x=1", 5), "https://h/a?x=1&_=5");
  // A bare ? is kept as it is, so the parameter follows an &.
  EXPECT_EQ(cache_busted_url("https://h/a?", 5), "https://h/a?&_=5");
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  std::string now = cache_busted_url("https://h/a");
  ASSERT_TRUE(now.starts_with("https://h/a?_="));
  EXPECT_GE(std::stoll(now.substr(14)), before);
}

TEST(Http, RedactedAddressesLoseQueryAndFragment) {
  EXPECT_EQ(redact_url("https://h/a/b?code=1&x=2#frag"), "https://h/a/b");
  EXPECT_EQ(redact_url("https://h/a#frag?x"), "https://h/a");
  EXPECT_EQ(redact_url("https://h/a"), "https://h/a");
  // An address that is only a query reduces to nothing.
  EXPECT_EQ(redact_url("?x"), "");
  // Credentials before @ in the authority are removed and the port is kept.
  EXPECT_EQ(redact_url("https://user:secret@h:8443/a?x"), "https://h:8443/a");
  // An @ in the path is not part of the authority, so it stays.
  EXPECT_EQ(redact_url("https://h/a@b/c"), "https://h/a@b/c");
  // Credentials are removed even when one or three slashes follow the scheme.
  EXPECT_EQ(redact_url("https:/user:secret@h/a?x"), "https:/h/a");
  EXPECT_EQ(redact_url("https:///user:secret@h/a"), "https:///h/a");
  // Credentials inside the query go with the query.
  EXPECT_EQ(redact_url("https:/h/a?u=http://user:secret@y/"), "https:/h/a");
}

}  // namespace
}  // namespace orlune::net
