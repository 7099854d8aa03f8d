// A scripted HTTP or HTTPS server on 127.0.0.1 that plays a network peer in tests.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orlune::test {

// What a route answers.
struct FakeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string content_type = "application/octet-stream";
  // Waited before the head is sent (ends early when the server stops).
  std::chrono::milliseconds delay{0};
  // Send the body with chunked transfer encoding (no content length), in pieces of chunk_size.
  bool chunked = false;
  // Pieces of the body; 0 sends it in one piece.
  std::size_t chunk_size = 0;
  // Waited between pieces.
  std::chrono::milliseconds chunk_delay{0};
  // Send only this many body bytes, then close the connection (the full length is announced
  // unless chunked).
  std::optional<std::size_t> cut_after;
  // After cut_after bytes, hold the connection this long (a stall) before closing it.
  std::chrono::milliseconds stall{0};

  // Shorthands: a body with a status; a JSON text as application/json.
  static FakeResponse text(std::string body, int status = 200);
  static FakeResponse json(std::string json_text, int status = 200);
  // A fluent way to add a header.
  FakeResponse& with_header(std::string name, std::string value);
};

// A response with a status, a body and headers, as an octet stream.
FakeResponse answer(int status, std::string body,
                    std::vector<std::pair<std::string, std::string>> headers = {});

// One request as the server saw it.
struct RecordedRequest {
  std::string method;
  // Percent-decoded, as routes match it.
  std::string path;
  // The request line's target as sent, query included.
  std::string target;
  // The raw query after "?", empty when none.
  std::string query;
  std::multimap<std::string, std::string> params;
  // Names as sent; look up with header().
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header, name compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
  std::optional<std::string> param(const std::string& name) const;
};

using FakeHandler = std::function<FakeResponse(const RecordedRequest&)>;

class FakeServer {
 public:
  enum class Scheme { Http, Https };

  // Starts listening on a free port of 127.0.0.1 and lets the client reach it: plain http is
  // allowed to loopback, and for HTTPS the test certificate becomes the extra CA of the client.
  // With a keep-alive time the server keeps each connection open that long after an answer for
  // the next request, as CDNs do; without, it serves one request per connection.
  explicit FakeServer(Scheme scheme = Scheme::Http,
                      std::chrono::seconds keep_alive = std::chrono::seconds{0});
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // Fixed answer for a method ("GET", "POST") and an exact path (no query).
  void route(const std::string& method, const std::string& path, FakeResponse response);
  // Scripted answer, computed per request.
  void route(const std::string& method, const std::string& path, FakeHandler handler);
  // Answers in turn; the last one repeats.
  void route_sequence(const std::string& method, const std::string& path,
                      std::vector<FakeResponse> responses);
  // A redirect with a Location header.
  void redirect(const std::string& method, const std::string& path, std::string location, int status = 302);

  // http(s)://127.0.0.1:<port> followed by the path.
  std::string url(std::string_view path = "/") const;
  int port() const;
  Scheme scheme() const;

  // Every request so far, in order of arrival; unrouted ones answer 404.
  std::vector<RecordedRequest> requests() const;
  // The requests of one path.
  std::vector<RecordedRequest> requests(std::string_view path) const;
  std::size_t request_count(std::string_view path) const;

  // Connections accepted so far.
  std::size_t accepted_connections() const;
  // TLS handshakes so far that resumed an earlier session (0 over plain http).
  std::size_t resumed_tls_sessions() const;
  // TLS handshakes completed so far, resumed ones included (0 over plain http); those less the
  // resumed ones are the full handshakes, which a connection given up before its handshake is not.
  std::size_t completed_tls_handshakes() const;
  // Every connection accepted from now on waits this long before the server reads from it, so its
  // TLS handshake takes that much longer, as over a link with a long round trip.
  void delay_connections(std::chrono::milliseconds delay);

  // Lets the client trust this server again (after a test replaced the endpoints).
  void trust() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orlune::test
