/*
 * Works out which proxy a request to an address would take, in libcurl's route form. proxy_for_url
 * prefers an environment proxy variable, filtered by the no_proxy list, and otherwise asks the
 * system for its routes. environment_route and no_proxy_names read those variables the way libcurl
 * does. The helpers check host characters and ports before a route is built.
 */
#include "net/proxy_for_url.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "common/ascii.hpp"
#include "net/handle_pool.hpp"
#include "net/proxy_routes.hpp"
#include "os/system_proxy.hpp"

namespace orlune::net {

namespace {

// Only lowercase letters are accepted, because environment_route lowercases the whole value before
// checking.
bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

bool is_address_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
}

// libcurl's own name for the kind of proxy a scheme asks for; empty for none it knows.
std::string_view proxy_scheme(std::string_view scheme) {
  for (std::string_view known : {"http", "https", "socks4", "socks4a", "socks5", "socks5h"}) {
    if (scheme == known) return known;
  }
  // The bare "socks" scheme maps to "socks4"; any other unknown scheme gives empty, and
  // environment_route then returns no route.
  return scheme == "socks" ? "socks4" : "";
}

// A port of 1 to 65535 in its plain decimal form.
std::optional<std::string> plain_port(std::string_view digits) {
  // The five-digit cap comes before the sum, so the value cannot overflow; leading zeros are
  // dropped ("08080" becomes "8080"), and 0 or 65536 are refused.
  if (digits.empty() || digits.size() > 5 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value == 0 || value > 65535) return std::nullopt;
  return std::to_string(value);
}

}  // namespace

std::string environment_route(std::string_view value) {
  std::string text(common::trim_ascii_blanks(value));
  std::transform(text.begin(), text.end(), text.begin(), common::ascii_lower);
  std::string_view rest = text;
  std::string_view scheme = "http";
  if (auto end = rest.find("://"); end != std::string_view::npos) {
    scheme = proxy_scheme(rest.substr(0, end));
    if (scheme.empty()) return {};
    rest.remove_prefix(end + 3);
  }
  // Everything from the first '/', '?' or '#' is dropped, then any login up to the last '@', so
  // "user:pw@proxy:3128/x" leaves "proxy:3128".
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto login = rest.rfind('@'); login != std::string_view::npos) rest.remove_prefix(login + 1);
  std::string_view host;
  std::string_view port;
  if (rest.starts_with('[')) {
    std::size_t close = rest.find(']');
    // close < 3 needs at least two characters between the brackets, so "[::]" passes while "[]"
    // and "[:]" are refused; the brackets stay in host.
    if (close == std::string_view::npos || close < 3) return {};
    host = rest.substr(0, close + 1);
    if (!std::all_of(host.begin() + 1, host.end() - 1, is_address_char)) return {};
    std::string_view after = rest.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return {};
    if (!after.empty()) port = after.substr(1);
  } else {
    std::size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string_view::npos) port = rest.substr(colon + 1);
    if (host.empty() || host.front() == '.' || host.front() == '-' ||
        !std::all_of(host.begin(), host.end(), is_host_char)) {
      return {};
    }
  }
  std::optional<std::string> number =
      port.empty() ? std::string(scheme == "https" ? "443" : "1080") : plain_port(port);
  if (!number) return {};
  return std::string(scheme) + "://" + std::string(host) + ":" + *number;
}

bool no_proxy_names(std::string_view list, std::string_view host) {
  list = common::trim_ascii_blanks(list);
  if (list == "*") return true;
  std::string name(host);
  std::transform(name.begin(), name.end(), name.begin(), common::ascii_lower);
  if (name.ends_with('.')) name.pop_back();
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = std::min(list.find_first_of(", \t", at), list.size());
    std::string entry(list.substr(at, end - at));
    at = end + 1;
    std::transform(entry.begin(), entry.end(), entry.begin(), common::ascii_lower);
    if (entry.starts_with('.')) entry.erase(0, 1);
    if (entry.ends_with('.')) entry.pop_back();
    if (entry.empty()) continue;
    if (name == entry) return true;
    // The dot before the matched suffix keeps "badexample.org" from matching the entry
    // "example.org", while "a.example.org" matches.
    if (name.size() > entry.size() && name.ends_with(entry) && name[name.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::optional<std::string> proxy_for_url(const std::string& url, std::stop_token stop) {
  init_curl_once();
  auto target = proxy_target_of(url);
  if (!target) return std::string();
  // The lowercase no_proxy is read first, and when it is set the uppercase one is not consulted; a
  // variable that cannot be read yields an empty route, which means direct.
  if (auto variable = environment_proxy(target->scheme)) {
    const char* exempt = std::getenv("no_proxy");
    if (exempt == nullptr) exempt = std::getenv("NO_PROXY");
    if (exempt != nullptr && no_proxy_names(exempt, target->host)) return std::string();
    return environment_route(*variable);
  }
  auto routes = os::system_proxy_for(*target, stop);
  if (!routes) return std::nullopt;
  return std::move(routes->front());
}

}  // namespace orlune::net
