#include "net/http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/ascii.hpp"
#include "common/parse_json.hpp"
#include "common/stop_wait.hpp"
#include "config/config.hpp"
#include "net/error_text.hpp"
#include "net/form.hpp"
#include "net/handle_pool.hpp"
#include "net/url_encode.hpp"
#include "net/url_resolve.hpp"
#include "os/os.hpp"
#include "os/system_proxy.hpp"

namespace orlune::net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long MAX_REDIRECTS = 10;

// A fresh easy handle for every hop: curl 7.88 appends a folded first header line of an answer to
// a header that an earlier transfer of the same easy handle stored and freed (a use-after-free).
// Names and TLS sessions outlive it in the shared caches.
struct EasyHandle {
  CURL* easy = curl_easy_init();
  EasyHandle() {
    if (easy == nullptr) {
      std::fputs("HTTP client\n", stderr);
      std::abort();
    }
    curl_easy_setopt(easy, CURLOPT_SHARE, shared_caches());
  }
  ~EasyHandle() {
    auto turn = tls_turn();
    curl_easy_cleanup(easy);
  }
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;
};

std::string_view trim(std::string_view text) {
  const char* blanks = " \t\r\n";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
};

std::optional<UrlParts> parse_url(std::string_view url) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return std::nullopt;
  std::optional<UrlParts> result;
  std::string text(url);
  if (curl_url_set(handle, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
      char* value = nullptr;
      if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
      std::string copy(value);
      curl_free(value);
      return copy;
    };
    auto scheme = part(CURLUPART_SCHEME, 0);
    auto host = part(CURLUPART_HOST, 0);
    auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (scheme && host) {
      std::transform(scheme->begin(), scheme->end(), scheme->begin(), common::ascii_lower);
      std::transform(host->begin(), host->end(), host->begin(), common::ascii_lower);
      result = UrlParts{*scheme, *host, port.value_or("")};
    }
  }
  curl_url_cleanup(handle);
  return result;
}

// "scheme://host:port", by which the pool finds handles connected there.
std::string origin_of(std::string_view url) {
  auto parts = parse_url(url);
  return parts ? fmt::format("{}://{}:{}", parts->scheme, parts->host, parts->port) : std::string();
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

// Why the client will not request an address; nullopt when it may.
std::optional<std::string> address_refusal(std::string_view url) {
  init_curl_once();
  // libcurl reads the address as a C string: whatever follows a NUL would be dropped unseen.
  if (url.find('\0') != std::string_view::npos) return "the address is malformed";
  auto parts = parse_url(url);
  if (!parts || parts->host.empty()) return "the address is malformed";
  if (parts->scheme == "https") return std::nullopt;
  if (parts->scheme == "http" && config::endpoints().allow_loopback_http && is_loopback_host(parts->host)) {
    return std::nullopt;
  }
  return "only https addresses are allowed";
}

HttpError make_error(FailureKind kind, std::string_view url, std::vector<std::string> causes = {}) {
  std::string safe = redact_url(url);
  std::string first;
  switch (kind) {
    case FailureKind::Connect:
      first = fmt::format("error connecting to {}", safe);
      break;
    case FailureKind::Timeout:
      first = fmt::format("operation timed out for {}", safe);
      break;
    case FailureKind::Send:
      first = fmt::format("error sending request for {}", safe);
      break;
    case FailureKind::Address:
      first = fmt::format("invalid or refused address {}", safe);
      break;
    case FailureKind::Redirect:
      first = fmt::format("error following redirect from {}", safe);
      break;
    case FailureKind::Body:
      first = fmt::format("error reading response body from {}", safe);
      break;
    case FailureKind::Cancelled:
      first = fmt::format("request cancelled for {}", safe);
      break;
    case FailureKind::Other:
      first = fmt::format("request failed for {}", safe);
      break;
  }
  HttpError error{kind, {std::move(first)}};
  for (auto& cause : causes) {
    if (cause.empty()) continue;
    // curl's details may quote the address; never with its query.
    std::string full(url);
    for (auto at = cause.find(full); !full.empty() && full != safe && at != std::string::npos;
         at = cause.find(full, at + safe.size())) {
      cause.replace(at, full.size(), safe);
    }
    error.chain.push_back(std::move(cause));
  }
  return error;
}

FailureKind classify(CURLcode code, bool head_complete) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_INTERFACE_FAILED:
    case CURLE_PROXY:
      return FailureKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return FailureKind::Timeout;
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
      return FailureKind::Send;
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return head_complete ? FailureKind::Body : FailureKind::Send;
    case CURLE_PARTIAL_FILE:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_WRITE_ERROR:
      return FailureKind::Body;
    case CURLE_URL_MALFORMAT:
      return FailureKind::Address;
    case CURLE_BAD_FUNCTION_ARGUMENT:
      // curl 7.88 refuses a folded header line with no header before it this way: a broken head.
      return head_complete ? FailureKind::Other : FailureKind::Send;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The scheme passed our own check already: the peer answered with something that is not HTTP.
      return head_complete ? FailureKind::Body : FailureKind::Send;
    case CURLE_TOO_MANY_REDIRECTS:
      return FailureKind::Redirect;
    default:
      return head_complete ? FailureKind::Body : FailureKind::Other;
  }
}

// State of one hop (one request line and its answer) while curl runs it.
struct Transfer {
  const HeadHandler* on_head = nullptr;
  const BodyHandler* on_body = nullptr;
  CURL* easy = nullptr;
  Response head;
  long hop_status = 0;
  bool head_complete = false;
  bool is_redirect = false;
  // A HEAD: its answer has no body.
  bool head_only = false;
  bool head_refused = false;
  bool body_refused = false;
  // Where a redirect points, resolved and encoded.
  std::optional<std::string> redirect_url;
  // The hop's route could not be reached at all: the next route of the list may serve.
  bool route_unreachable = false;
  std::exception_ptr exception;
  Clock::time_point last_byte = Clock::now();
};

// Whether the answer whose head just ended has no body at all: a HEAD's, a 204 or 304, or one that
// announces a length of 0.
bool has_no_body(const Transfer& transfer) {
  long status = transfer.head.status;
  return transfer.head_only || status == 204 || status == 304 || transfer.head.content_length == 0u;
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  transfer->last_byte = Clock::now();
  std::string_view line(data, length);
  // Lines after a complete head are the trailers of a chunked body, never a head of their own.
  if (transfer->head_complete) return length;
  try {
    if (line.starts_with("HTTP/")) {
      // A new head (after 1xx or on a retry): start over.
      transfer->head.headers.clear();
      transfer->head_complete = false;
      auto space = line.find(' ');
      transfer->hop_status =
          space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
      return length;
    }
    if (trim(line).empty()) {
      if (transfer->hop_status < 200) return length;  // interim answer; the real one follows
      transfer->head_complete = true;
      transfer->head.status = transfer->hop_status;
      bool has_location = transfer->head.header("location").has_value();
      transfer->is_redirect = has_location && (transfer->hop_status == 301 || transfer->hop_status == 302 ||
                                               transfer->hop_status == 303 || transfer->hop_status == 307 ||
                                               transfer->hop_status == 308);
      if (transfer->is_redirect) return length;
      curl_off_t announced = -1;
      if (curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
          announced >= 0) {
        transfer->head.content_length = static_cast<std::uint64_t>(announced);
      }
      char* effective = nullptr;
      if (curl_easy_getinfo(transfer->easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
        transfer->head.final_url = effective;
      }
      if (transfer->on_head != nullptr && *transfer->on_head && !(*transfer->on_head)(transfer->head)) {
        transfer->head_refused = true;
        // An answer without a body is complete with its head: it ends normally and leaves its
        // connection for the next request. Any other is cut off here.
        return has_no_body(*transfer) ? length : 0;
      }
      return length;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      transfer->head.headers.push_back(
          Header{std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
    return length;
  } catch (...) {
    transfer->exception = std::current_exception();
    return 0;
  }
}

size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  transfer->last_byte = Clock::now();
  if (transfer->is_redirect) return length;  // the body of a redirect is not ours
  if (transfer->head_refused) return 0;
  try {
    if (transfer->on_body != nullptr && *transfer->on_body &&
        !(*transfer->on_body)(std::string_view(data, length))) {
      transfer->body_refused = true;
      return 0;
    }
  } catch (...) {
    transfer->exception = std::current_exception();
    return 0;
  }
  return length;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next != nullptr) list = next;
  }
};

bool same_origin(std::string_view a, std::string_view b) {
  auto x = parse_url(a);
  auto y = parse_url(b);
  return x && y && x->scheme == y->scheme && x->host == y->host && x->port == y->port;
}

bool is_credential_header(std::string_view name) {
  return common::ascii_iequals(name, "authorization") || common::ascii_iequals(name, "cookie") ||
         common::ascii_iequals(name, "proxy-authorization");
}

bool is_body_header(std::string_view name) {
  return common::ascii_iequals(name, "content-type") || common::ascii_iequals(name, "content-length");
}

// What the options of one hop point at; outlives the easy handle that uses it.
struct HopOptions {
  std::string agent;
  std::string proxy;
  HeaderList headers;
  char error_buffer[CURL_ERROR_SIZE] = {};
};

// Whether a proxy variable of the environment serves the scheme, looked up as libcurl does: set
// at all, even empty (which asks for none), it is libcurl's to follow.
bool environment_names_proxy(const std::string& scheme) {
  auto is_set = [](const std::string& name) { return std::getenv(name.c_str()) != nullptr; };
  if (is_set(scheme + "_proxy")) return true;
  // Never HTTP_PROXY in upper case, as libcurl: a CGI program gets that one from a request's header.
  if (scheme == "https" && is_set("HTTPS_PROXY")) return true;
  return is_set("all_proxy") || is_set("ALL_PROXY");
}

std::optional<os::ProxyTarget> proxy_target_of(const std::string& url) {
  auto parts = parse_url(url);
  if (!parts) return std::nullopt;
  return os::ProxyTarget{parts->scheme, parts->host, parts->port};
}

// The system's routes for the address where the environment names no proxy (else one route that
// sets none: libcurl follows the environment). The wait for an automatic answer counts against
// the request's deadline and ends with its stop.
HttpResult<os::ProxyRoutes> system_proxy_of(const std::string& url, std::optional<Clock::time_point> deadline,
                                            std::stop_token stop) {
  auto target = proxy_target_of(url);
  if (!target || environment_names_proxy(target->scheme)) return os::ProxyRoutes{""};
  auto routes = os::system_proxy_for(*target, stop, deadline);
  if (routes) return std::move(*routes);
  return std::unexpected(make_error(
      routes.error() == os::ProxyWait::Stopped ? FailureKind::Cancelled : FailureKind::Timeout, url));
}

// Sets every option of one hop on a fresh easy handle, through the proxy unless it is empty; false
// when the deadline has already passed.
bool set_hop_options(CURL* easy, const Request& hop, const std::string& url, const std::string& proxy,
                     std::optional<Clock::time_point> deadline, Transfer& transfer, HopOptions& options) {
  const config::Endpoints endpoints = config::endpoints();
  const char* protocols = endpoints.allow_loopback_http ? "http,https" : "https";

  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // A stopped or timed-out transfer must not wait for a hanging name lookup to finish.
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(CONNECT_TIMEOUT.count()));
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(IDLE_CONNECTION_AGE.count()));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, options.error_buffer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body_bytes);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  options.agent = hop.user_agent.value_or(std::string(CLIENT_USER_AGENT));
  curl_easy_setopt(easy, CURLOPT_USERAGENT, options.agent.c_str());
  // Schannel, the Windows build's TLS, refuses the handshake when a revocation server cannot be
  // reached (captive portals, filtered networks): such a check soft-fails as in browsers, while a
  // certificate known to be revoked is still refused. Other TLS backends ignore the option.
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  if (!endpoints.extra_ca_file.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, endpoints.extra_ca_file.c_str());
  }
  // Through the system's proxy the peer is reached by CONNECT, end to end, with the same TLS
  // checks; a proxy that asks for a login gets the user's own logon (Negotiate or NTLM).
  if (!proxy.empty()) {
    options.proxy = proxy;
    curl_easy_setopt(easy, CURLOPT_PROXY, options.proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_NEGOTIATE | CURLAUTH_NTLM));
    curl_easy_setopt(easy, CURLOPT_PROXYUSERPWD, ":");
  }
  if (deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    if (left <= 0) return false;
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
  }

  options.headers.add("Expect:");  // no 100-continue round trip for larger bodies
  for (const auto& header : hop.headers) {
    options.headers.add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, options.headers.list);
  if (hop.method == Method::Post) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    static const std::string EMPTY;
    const std::string* body = hop.body ? &*hop.body : &EMPTY;
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->data());
  } else if (hop.method == Method::Head) {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  transfer.easy = easy;
  transfer.head_only = hop.method == Method::Head;
  transfer.last_byte = Clock::now();
  return true;
}

// How the wait for one hop ended.
struct HopEnd {
  std::optional<CURLcode> done;
  std::optional<CURLMcode> multi_failure;
  bool cancelled = false;
  bool stalled = false;
};

// Drives the multi handle until the hop is done, stalls or is stopped.
HopEnd wait_for_hop(CURLM* multi, CURL* easy, std::chrono::milliseconds stall_timeout,
                    const Transfer& transfer, std::stop_token stop) {
  const long long longest_wait = stop.stop_possible() ? common::STOP_LOOK.count() : 1000;
  HopEnd end;
  while (true) {
    int running = 0;
    CURLMcode mc = [&] {
      auto turn = tls_turn();
      return curl_multi_perform(multi, &running);
    }();
    if (mc != CURLM_OK) {
      end.multi_failure = mc;
      return end;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) end.done = message->data.result;
    }
    if (end.done) return end;
    if (stop.stop_requested()) {
      end.cancelled = true;
      return end;
    }
    auto quiet = Clock::now() - transfer.last_byte;
    if (quiet >= stall_timeout) {
      end.stalled = true;
      return end;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stall_timeout - quiet).count() + 1;
    int wait_ms = static_cast<int>(std::clamp<long long>(left, 1, longest_wait));
    curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
  }
}

// The hop's curl result, or its failure.
HttpResult<CURLcode> map_hop_end(const HopEnd& end, const Transfer& transfer, const std::string& url,
                                 std::chrono::milliseconds stall_timeout, const char* error_buffer) {
  if (transfer.exception) std::rethrow_exception(transfer.exception);
  if (end.multi_failure) {
    return std::unexpected(make_error(FailureKind::Other, url, {curl_multi_strerror(*end.multi_failure)}));
  }
  if (end.cancelled) return std::unexpected(make_error(FailureKind::Cancelled, url));
  if (end.stalled) {
    return std::unexpected(make_error(FailureKind::Timeout, url,
                                      {fmt::format("no data received for {} ms", stall_timeout.count())}));
  }
  CURLcode code = *end.done;
  if (code == CURLE_OK || (transfer.head_refused && code == CURLE_WRITE_ERROR)) return code;
  if (transfer.body_refused) {
    return std::unexpected(make_error(FailureKind::Body, url, {"the body was refused by its reader"}));
  }
  return std::unexpected(make_error(classify(code, transfer.head_complete), url,
                                    {curl_easy_strerror(code), std::string(error_buffer)}));
}

// Whether the hop ended before it reached its route's first server: the proxy's name did not
// resolve or its port took no connection (direct: the peer's). A proxy that answered the tunnel's
// request works, whatever it answered, and a failure behind it is the peer's.
bool route_unreachable(CURL* easy, const HopEnd& end, bool through_proxy) {
  if (!end.done) return false;
  if (!through_proxy) return *end.done == CURLE_COULDNT_CONNECT || *end.done == CURLE_COULDNT_RESOLVE_HOST;
  if (*end.done != CURLE_COULDNT_CONNECT && *end.done != CURLE_COULDNT_RESOLVE_PROXY) return false;
  long proxy_answer = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &proxy_answer);
  return proxy_answer == 0;
}

// Runs one hop on a fresh easy handle inside the thread's multi handle and fills the transfer.
HttpResult<CURLcode> run_hop(Handles& handles, const Request& hop, const std::string& url,
                             const std::string& proxy, std::optional<Clock::time_point> deadline,
                             Transfer& transfer, std::stop_token stop) {
  HopOptions options;
  EasyHandle handle;
  CURL* easy = handle.easy;
  if (!set_hop_options(easy, hop, url, proxy, deadline, transfer, options)) {
    return std::unexpected(make_error(FailureKind::Timeout, url));
  }
  if (curl_multi_add_handle(handles.multi, easy) != CURLM_OK) {
    return std::unexpected(make_error(FailureKind::Other, url, {"could not start the transfer"}));
  }
  const auto stall = hop.stall_timeout.value_or(stall_timeout());
  HopEnd end = wait_for_hop(handles.multi, easy, stall, transfer, stop);
  {
    auto turn = tls_turn();
    curl_multi_remove_handle(handles.multi, easy);
  }
  transfer.route_unreachable = route_unreachable(easy, end, !proxy.empty());
  if (transfer.is_redirect && end.done == CURLE_OK) {
    // Resolved here, not by curl: curl sends a blank in the query as "+" and escapes in lower case.
    auto location = transfer.head.header("location");
    if (location && !location->empty()) transfer.redirect_url = redirect_url(url, *location);
  }
  return map_hop_end(end, transfer, url, stall, options.error_buffer);
}

// Runs the hop through the routes of the system's list in turn while one cannot be reached (a
// script's failover list: WinHTTP leaves the failover to its caller); the route that served after
// another failed goes first for the origin from then on.
HttpResult<CURLcode> run_hop_through_routes(Handles& handles, const Request& hop, const std::string& url,
                                            std::optional<Clock::time_point> deadline, Transfer& transfer,
                                            std::stop_token stop) {
  auto routes = system_proxy_of(url, deadline, stop);
  if (!routes) return std::unexpected(std::move(routes.error()));
  for (std::size_t at = 0;; ++at) {
    auto code = run_hop(handles, hop, url, (*routes)[at], deadline, transfer, stop);
    if (!transfer.route_unreachable || at + 1 == routes->size()) {
      if (at > 0 && !transfer.route_unreachable) {
        if (auto target = proxy_target_of(url)) os::prefer_proxy_route(*target, (*routes)[at]);
      }
      return code;
    }
    Transfer fresh;
    fresh.on_head = transfer.on_head;
    fresh.on_body = transfer.on_body;
    transfer = std::move(fresh);
  }
}

HttpResult<Response> perform(const Request& request, const HeadHandler& on_head, const BodyHandler& on_body,
                             std::stop_token stop) {
  // Every address is sent, checked and told in its encoded form.
  std::string url = encode_url(request.url);
  if (auto refusal = address_refusal(url)) {
    return std::unexpected(make_error(FailureKind::Address, url, {*refusal}));
  }
  struct Lease {
    std::unique_ptr<Handles> handles;
    ~Lease() { handle_pool().give_back(std::move(handles)); }
  } lease{handle_pool().take(origin_of(url))};
  Handles* handles = lease.handles.get();

  std::optional<Clock::time_point> deadline;
  if (request.timeout) deadline = Clock::now() + *request.timeout;

  Request hop = request;
  for (long redirects = 0;; ++redirects) {
    Transfer transfer;
    transfer.on_head = &on_head;
    transfer.on_body = &on_body;
    handles->talked_to(origin_of(url));
    auto code = run_hop_through_routes(*handles, hop, url, deadline, transfer, stop);
    if (!code) return std::unexpected(std::move(code.error()));
    if (!transfer.is_redirect) {
      Response response = std::move(transfer.head);
      if (!transfer.head_complete) {
        // curl takes a connection closed inside the head for a finished answer; it is none.
        return std::unexpected(make_error(FailureKind::Send, url,
                                          {"the connection closed before the response head was complete"}));
      }
      if (response.final_url.empty()) response.final_url = url;
      return response;
    }
    if (!transfer.redirect_url) {
      return std::unexpected(make_error(FailureKind::Redirect, url, {"the redirect has no usable address"}));
    }
    std::string next = std::move(*transfer.redirect_url);
    if (redirects + 1 > MAX_REDIRECTS) {
      return std::unexpected(
          make_error(FailureKind::Redirect, url, {fmt::format("more than {} redirects", MAX_REDIRECTS)}));
    }
    if (auto refusal = address_refusal(next)) {
      return std::unexpected(make_error(FailureKind::Redirect, url,
                                        {fmt::format("redirect to {} refused", redact_url(next)), *refusal}));
    }
    long status = transfer.head.status;
    if (status == 303 || ((status == 301 || status == 302) && hop.method == Method::Post)) {
      hop.method = Method::Get;
      hop.body.reset();
      std::erase_if(hop.headers, [](const Header& h) { return is_body_header(h.name); });
    }
    if (!same_origin(url, next)) {
      std::erase_if(hop.headers, [](const Header& h) { return is_credential_header(h.name); });
    }
    url = std::move(next);
  }
}

constexpr std::string_view TOO_LARGE_PREFIX = "the body is larger than ";

// Appends a chunk unless the body would outgrow `limit`; then notes it and refuses.
bool collect_bounded(std::string& body, std::string_view chunk, std::size_t limit, bool& too_large) {
  if (body.size() > limit || chunk.size() > limit - body.size()) {
    too_large = true;
    return false;
  }
  body.append(chunk);
  return true;
}

// The failure of a body refused for its size says so.
void explain_too_large(HttpResult<Response>& result, bool too_large, std::size_t limit) {
  if (result || !too_large || result.error().kind != FailureKind::Body) return;
  result.error().chain.resize(1);
  result.error().chain.push_back(body_too_large_text(limit));
}

void set_header(Request& request, std::string name, std::string value) {
  std::erase_if(request.headers, [&](const Header& h) { return common::ascii_iequals(h.name, name); });
  request.headers.push_back(Header{std::move(name), std::move(value)});
}

}  // namespace

std::string body_too_large_text(std::size_t limit) {
  return fmt::format("{}{} bytes", TOO_LARGE_PREFIX, limit);
}

std::string body_failure_text(const HttpError& error) {
  if (error.chain.size() == 2 && error.chain.back().starts_with(TOO_LARGE_PREFIX)) return error.chain.back();
  return error.chain.empty() ? std::string() : error.chain.front();
}

std::optional<std::string> Response::header(std::string_view name) const {
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    if (common::ascii_iequals(it->name, name)) return it->value;
  }
  return std::nullopt;
}

HttpResult<Response> send(const Request& request, std::stop_token stop) {
  std::string body;
  bool too_large = false;
  BodyHandler collect = [&](std::string_view chunk) {
    return collect_bounded(body, chunk, request.max_body, too_large);
  };
  auto response = perform(request, HeadHandler{}, collect, stop);
  explain_too_large(response, too_large, request.max_body);
  if (response) response->body = std::move(body);
  return response;
}

HttpResult<Response> send_streamed(const Request& request, const HeadHandler& on_head,
                                   const BodyHandler& on_body, std::stop_token stop) {
  return perform(request, on_head, on_body, stop);
}

HeadAndBody send_keeping_head(const Request& request, std::stop_token stop) {
  HeadAndBody out{std::unexpected(HttpError{}), std::nullopt, {}};
  bool too_large = false;
  out.result = send_streamed(
      request,
      [&](const Response& head) {
        out.head = head;
        return true;
      },
      [&](std::string_view chunk) { return collect_bounded(out.body, chunk, request.max_body, too_large); },
      stop);
  explain_too_large(out.result, too_large, request.max_body);
  return out;
}

HttpResult<Response> get(std::string url, std::stop_token stop) {
  Request request;
  request.url = std::move(url);
  return send(request, stop);
}

Result<nlohmann::json> fetch_json(const Request& request, std::string_view status_prefix,
                                  std::stop_token stop) {
  auto response = send(request, stop);
  if (!response) {
    // A body that cannot be read is told by the client's own message alone.
    if (response.error().kind == FailureKind::Body && !response.error().chain.empty()) {
      return fail(body_failure_text(response.error()));
    }
    return fail(request_error_text(response.error()));
  }
  if (!response->ok()) return fail(fmt::format("{}HTTP {}", status_prefix, response->status));
  return common::parse_json(response->body);
}

common::Seam<std::chrono::milliseconds> STALL_LIMIT([] { return STALL_TIMEOUT; });

std::chrono::milliseconds stall_timeout() {
  return STALL_LIMIT.get();
}

void set_stall_timeout_for_test(std::chrono::milliseconds timeout) {
  STALL_LIMIT.replace(timeout);
}

void set_json_body(Request& request, const nlohmann::json& body) {
  request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  set_header(request, "content-type", "application/json");
}

void set_form_body(Request& request, const std::vector<std::pair<std::string, std::string>>& fields) {
  request.body = form_urlencode(fields);
  set_header(request, "content-type", "application/x-www-form-urlencoded");
}

void add_no_cache_headers(Request& request) {
  set_header(request, "cache-control", "no-cache");
  set_header(request, "pragma", "no-cache");
}

bool is_allowed_url(std::string_view url) {
  return !address_refusal(encode_url(url)).has_value();
}

std::string redact_url(std::string_view url) {
  std::string_view kept = url.substr(0, url.find_first_of("?#"));
  // A user name and password in the authority are as secret as a query.
  auto span = find_authority(kept);
  std::size_t authority = span ? span->begin : 0;
  std::size_t authority_end = kept.find('/', authority);
  std::size_t at = kept.substr(authority, authority_end == std::string_view::npos ? std::string_view::npos
                                                                                  : authority_end - authority)
                       .rfind('@');
  if (at == std::string_view::npos) return std::string(kept);
  return std::string(kept.substr(0, authority)) + std::string(kept.substr(authority + at + 1));
}

std::string cache_busted_url(std::string_view url, std::int64_t unix_millis) {
  const char* separator = url.find('?') != std::string_view::npos ? "&" : "?";
  return fmt::format("{}{}_={}", url, separator, unix_millis);
}

std::string cache_busted_url(std::string_view url) {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return cache_busted_url(url, millis < 0 ? 0 : static_cast<std::int64_t>(millis));
}

}  // namespace orlune::net
