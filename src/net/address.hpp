// Reading and judging the addresses of requests: their parts, their origin, whether the client
// may request them, and their forms for logs and caches.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlune::net {

// Scheme and host in lower case; the port as digits, the scheme's default written out.
struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
};

// The parts as libcurl reads the address; nullopt when it cannot.
std::optional<UrlParts> parse_url(std::string_view url);

// "scheme://host:port", by which the pool finds handles connected there; empty when unreadable.
std::string origin_of(std::string_view url);
std::string origin_of(const UrlParts& parts);

// localhost, [::1] or a dotted 127.x.y.z.
bool is_loopback_host(std::string_view host);

// Why the client will not request an address; nullopt when it may. A request reads its address
// once and passes the parts read (parse_url) with it.
std::optional<std::string> address_refusal(std::string_view url);
std::optional<std::string> address_refusal(std::string_view url, const std::optional<UrlParts>& parts);

// Whether the client may request this address in the form it is sent (encode_url): https, or http
// to a loopback host when the endpoints allow it. No other scheme ever.
bool is_allowed_url(std::string_view url);

// The address without user information, query and fragment, for logs and error texts.
std::string redact_url(std::string_view url);

// The address with `_` = the current Unix time in milliseconds appended after "?" or "&".
std::string cache_busted_url(std::string_view url);

// Same with the time given (tests).
std::string cache_busted_url(std::string_view url, std::int64_t unix_millis);

}  // namespace orlune::net
