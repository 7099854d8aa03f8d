#include "net/hop_options.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "config/config.hpp"
#include "net/first_connection.hpp"
#include "net/handle_pool.hpp"

namespace orlune::net {

namespace {

// curl's call once the hop's connection is made (TLS and any proxy's tunnel included), before the
// request is sent.
int on_connected(void* user, char*, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    if (transfer->first_connection != nullptr) transfer->first_connection->connected();
  } catch (...) {
    transfer->exception = std::current_exception();
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

}  // namespace

EasyHandle::EasyHandle() : easy(curl_easy_init()) {
  if (easy == nullptr) {
    std::fputs("HTTP client\n", stderr);
    std::abort();
  }
  curl_easy_setopt(easy, CURLOPT_SHARE, shared_caches());
}

EasyHandle::~EasyHandle() {
  auto turn = tls_turn();
  curl_easy_cleanup(easy);
}

common::Seam<std::chrono::milliseconds> CONNECT_LIMIT([] { return CONNECT_TIMEOUT; });

void set_connect_timeout_for_test(std::chrono::milliseconds timeout) {
  CONNECT_LIMIT.replace(timeout);
}

bool is_socks_proxy(std::string_view route) {
  return route.starts_with("socks");
}

void HeaderList::add(const std::string& line) {
  curl_slist* next = curl_slist_append(list, line.c_str());
  if (next != nullptr) list = next;
}

bool set_hop_options(CURL* easy, const Request& hop, const std::string& url, const std::string& proxy,
                     std::optional<Clock::time_point> deadline, std::chrono::milliseconds connect_limit,
                     Transfer& transfer, HopOptions& options) {
  const char* protocols = config::endpoint(&config::Endpoints::allow_loopback_http) ? "http,https" : "https";

  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // A stopped or timed-out transfer must not wait for a hanging name lookup to finish.
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_limit.count()));
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(IDLE_CONNECTION_AGE.count()));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, options.error_buffer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body_bytes);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, on_connected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
  options.agent = hop.user_agent.value_or(std::string(CLIENT_USER_AGENT));
  curl_easy_setopt(easy, CURLOPT_USERAGENT, options.agent.c_str());
  // Schannel, the Windows build's TLS, refuses the handshake when a revocation server cannot be
  // reached (captive portals, filtered networks): such a check soft-fails as in browsers, while a
  // certificate known to be revoked is still refused. Other TLS backends ignore the option.
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  const std::string extra_ca_file = config::endpoint(&config::Endpoints::extra_ca_file);
  if (!extra_ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, extra_ca_file.c_str());
  // Through the system's proxy the peer is reached end to end, with the same TLS checks: through
  // an HTTP proxy by CONNECT, and a proxy that asks for a login gets the user's own logon (Negotiate
  // or NTLM); a SOCKS proxy relays the connection itself. The tunnel and its login are an HTTP
  // proxy's: for SOCKS libcurl would offer the empty name and password of ":" as a login of its own.
  if (!proxy.empty()) {
    options.proxy = proxy;
    curl_easy_setopt(easy, CURLOPT_PROXY, options.proxy.c_str());
    if (!is_socks_proxy(proxy)) {
      curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
      curl_easy_setopt(easy, CURLOPT_PROXYAUTH,
                       static_cast<unsigned long>(CURLAUTH_NEGOTIATE | CURLAUTH_NTLM));
      curl_easy_setopt(easy, CURLOPT_PROXYUSERPWD, ":");
    }
  }
  if (deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    if (left <= 0) return false;
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    options.deadline_first = left <= connect_limit.count();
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

}  // namespace orlune::net
