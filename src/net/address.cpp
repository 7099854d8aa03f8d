/*
 * Parses request addresses with libcurl's URL API into a lower-cased scheme, host and port, and
 * builds from them the origin key and the verdict on whether an address may be requested. Https
 * with a host is accepted; http is accepted only for a loopback host when the endpoints allow it.
 * is_allowed_url judges the encoded form that a request sends. redact_url and cache_busted_url
 * rewrite the raw text without parsing it.
 */
#include "net/address.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "common/ascii.hpp"
#include "config/config.hpp"
#include "net/address.hpp"
#include "net/handle_pool.hpp"
#include "net/url_encode.hpp"
#include "net/url_resolve.hpp"

namespace orlune::net {

std::optional<UrlParts> parse_url(std::string_view url) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return std::nullopt;
  std::optional<UrlParts> result;
  std::string text(url);
  // When setting the URL fails, result stays empty, and the handle is still freed below.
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
      // Lower case lets the comparisons with "https", "http" and the loopback names hold however
      // the address spells them.
      std::transform(scheme->begin(), scheme->end(), scheme->begin(), common::ascii_lower);
      std::transform(host->begin(), host->end(), host->begin(), common::ascii_lower);
      result = UrlParts{*scheme, *host, port.value_or("")};
    }
  }
  curl_url_cleanup(handle);
  return result;
}

std::string origin_of(const UrlParts& parts) {
  return fmt::format("{}://{}:{}", parts.scheme, parts.host, parts.port);
}

std::string origin_of(std::string_view url) {
  auto parts = parse_url(url);
  return parts ? origin_of(*parts) : std::string();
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

std::optional<std::string> address_refusal(std::string_view url) {
  // parse_url makes a curl URL handle, so curl is set up first.
  init_curl_once();
  return address_refusal(url, parse_url(url));
}

std::optional<std::string> address_refusal(std::string_view url, const std::optional<UrlParts>& parts) {
  // libcurl reads the address as a C string: whatever follows a NUL would be dropped unseen.
  if (url.find('\0') != std::string_view::npos) return "the address is malformed";
  if (!parts || parts->host.empty()) return "the address is malformed";
  if (parts->scheme == "https") return std::nullopt;
  // The endpoint setting is read again on every call.
  if (parts->scheme == "http" && config::endpoint(&config::Endpoints::allow_loopback_http) &&
      is_loopback_host(parts->host)) {
    return std::nullopt;
  }
  return "only https addresses are allowed";
}

bool is_allowed_url(std::string_view url) {
  // The encoded form is what goes out, so that form is the one judged.
  return !address_refusal(encode_url(url)).has_value();
}

std::string redact_url(std::string_view url) {
  // Everything from the first '?' or '#' is cut off, so a query or fragment never reaches a log.
  std::string_view kept = url.substr(0, url.find_first_of("?#"));
  // A user name and password in the authority are as secret as a query.
  auto span = find_authority(kept);
  // With no authority span found, the search starts at the beginning of the text.
  std::size_t authority = span ? span->begin : 0;
  std::size_t authority_end = kept.find('/', authority);
  std::size_t at = kept.substr(authority, authority_end == std::string_view::npos ? std::string_view::npos
                                                                                  : authority_end - authority)
                       .rfind('@');
  if (at == std::string_view::npos) return std::string(kept);
  return std::string(kept.substr(0, authority)) + std::string(kept.substr(authority + at + 1));
}

std::string cache_busted_url(std::string_view url, std::int64_t unix_millis) {
  // A query already present means the parameter is joined with "&": "a?b" becomes "a?b&_=5".
  const char* separator = url.find('?') != std::string_view::npos ? "&" : "?";
  return fmt::format("{}{}_={}", url, separator, unix_millis);
}

std::string cache_busted_url(std::string_view url) {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // A clock set before the epoch gives 0.
  return cache_busted_url(url, millis < 0 ? 0 : static_cast<std::int64_t>(millis));
}

}  // namespace orlune::net
