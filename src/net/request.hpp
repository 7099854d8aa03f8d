// A request of the shared HTTP client and its answer or failure, the handlers that take an answer
// in parts, and the client's limits.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/seam.hpp"
#include "config_defaults.hpp"

namespace orlune::net {

// The launcher's version, from the project's declaration; the user agent carries it.
inline constexpr std::string_view LAUNCHER_VERSION = config::defaults::LAUNCHER_VERSION;

// The client's own user agent: "ORLUNE-Launcher/<version>".
inline constexpr std::string_view CLIENT_USER_AGENT = config::defaults::CLIENT_USER_AGENT;

// The one text for a server that cannot be reached.
inline constexpr std::string_view NETWORK_ERROR_TEXT =
    "서버에 연결하지 못했습니다. 네트워크 상태를 확인해 주세요.";

// Connection set-up limit (TLS included) of every request.
inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT{10000};

// Idle pooled connections older than this are not reused.
inline constexpr std::chrono::seconds IDLE_CONNECTION_AGE{60};

// A request that receives no byte for this long ends like a time-out, unless it sets its own limit.
inline constexpr std::chrono::milliseconds STALL_TIMEOUT{60000};

// `send` and `send_keeping_head` hold a body in memory up to this size unless the request sets a
// smaller bound; a longer one fails as a Body failure instead of exhausting memory. Files go through
// the streamed download instead.
inline constexpr std::size_t MAX_BODY_IN_MEMORY = std::size_t{16} << 20;

enum class Method { Get, Post, Head };

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

// One request. Unset members take the client's defaults (no overall time-out, the stall limit in
// force, the client's agent).
struct Request {
  Method method = Method::Get;
  // Sent, checked and told in errors as encode_url gives it.
  std::string url;
  std::vector<Header> headers;
  // Sent as the request body (POST); pair it with a content-type header or use a set_*_body helper.
  std::optional<std::string> body;
  // The whole request, from sending to the end of the body.
  std::optional<std::chrono::milliseconds> timeout;
  // Ends the transfer when no byte arrives for this long; reported as a time-out.
  std::optional<std::chrono::milliseconds> stall_timeout;
  std::optional<std::string> user_agent;
  // `send` and `send_keeping_head` hold at most this much of the body; a longer one fails as a Body
  // failure that says so. Readers of small documents set a bound that fits their document.
  std::size_t max_body = MAX_BODY_IN_MEMORY;
};

// Where a request failed; decides between the network sentence and the chain text.
enum class FailureKind {
  Connect,    // name resolution, TCP connection, TLS handshake or certificate
  Timeout,    // the connect time-out, the request's time-out or a stalled transfer
  Send,       // sending the request or receiving the response head
  Address,    // an unusable or refused address
  Redirect,   // a redirect that could not or may not be followed
  Body,       // reading or decoding the body, or the caller's body handler refused it
  Cancelled,  // the stop token was triggered
  Other,
};

// A failed request: its kind and its messages, the failure's own first, then its causes.
struct HttpError {
  FailureKind kind = FailureKind::Other;
  std::vector<std::string> chain;
};

// The answer to a request. `body` stays empty for streamed requests.
struct Response {
  long status = 0;
  std::vector<Header> headers;
  std::string body;
  // The address that answered, after redirects.
  std::string final_url;
  // The exact announced body length, when announced.
  std::optional<std::uint64_t> content_length;

  // The last value of a header, name compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
  bool ok() const { return status >= 200 && status <= 299; }
};

template <class T>
using HttpResult = std::expected<T, HttpError>;

// Called once with the final response's head (body still empty) before any body chunk; false ends
// the request at once without reading the body, and the call returns the head as its response.
// An answer with a body is then cut off with its connection; one without (a HEAD's, a 204 or 304,
// an announced length of 0) is complete and leaves its connection for the next request.
using HeadHandler = std::function<bool(const Response& head)>;

// Called with each body chunk in order; false aborts the transfer with a Body failure.
using BodyHandler = std::function<bool(std::string_view chunk)>;

// The stall limit in force for every request without its own: STALL_TIMEOUT unless a test set another.
extern common::Seam<std::chrono::milliseconds> STALL_LIMIT;
std::chrono::milliseconds stall_timeout();

// Test-only: another stall limit until the test ends.
void set_stall_timeout_for_test(std::chrono::milliseconds timeout);

}  // namespace orlune::net
