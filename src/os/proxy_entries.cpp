#include "os/proxy_entries.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/ascii.hpp"

namespace orlune::os::proxy {

namespace {

// An HTTP proxy named without a port listens on 80 (libcurl's own default would be 1080), a SOCKS
// one on 1080 (WinINet's and libcurl's).
constexpr std::string_view DEFAULT_PROXY_PORT = "80";
constexpr std::string_view DEFAULT_SOCKS_PORT = "1080";
constexpr std::size_t LONGEST_HOST = 253;

// Four decimal parts of 0 to 255, none with a leading zero: inet_pton's form, which libcurl holds
// the IPv4 tail of an IPv6 address to.
bool is_ipv4(std::string_view text) {
  int parts = 0;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t dot = std::min(text.find('.', at), text.size());
    std::string_view part = text.substr(at, dot - at);
    if (!all_digits(part) || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return false;
    unsigned value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);
    if (value > 255 || ++parts > 4) return false;
    at = dot + 1;
  }
  return parts == 4;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// An IPv6 address in lower case without its brackets: eight groups, or fewer around one "::", the
// last two perhaps in IPv4's form.
bool is_ipv6(std::string_view text) {
  int groups = 0;
  bool gap = false;
  if (text.starts_with("::")) {
    gap = true;
    text.remove_prefix(2);
  } else if (text.empty() || text.starts_with(':')) {
    return false;
  }
  while (!text.empty()) {
    std::size_t colon = text.find(':');
    std::string_view part = text.substr(0, colon);
    if (colon == std::string_view::npos && part.find('.') != std::string_view::npos) {
      if (!is_ipv4(part)) return false;
      groups += 2;
      break;
    }
    if (part.empty() || part.size() > 4 || !std::all_of(part.begin(), part.end(), is_hex)) return false;
    ++groups;
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
    if (text.starts_with(':')) {
      if (gap) return false;
      gap = true;
      text.remove_prefix(1);
    } else if (text.empty()) {
      return false;
    }
  }
  return gap ? groups <= 7 : groups == 8;
}

// A port of 1 to 65535 in its plain decimal form.
std::optional<std::string> plain_port(std::string_view digits) {
  if (!all_digits(digits) || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (value == 0 || value > 65535) return std::nullopt;
  return std::to_string(value);
}

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

// "host", "host:port" or "[v6]:port" (in lower case) as "host:port", `default_port` where none is
// named; nullopt for anything else: a user name, a path, a blank, a character that no host name
// holds.
std::optional<std::string> host_and_port(std::string_view rest, std::string_view default_port) {
  std::string_view host;
  std::string_view port;
  if (rest.starts_with('[')) {
    std::size_t close = rest.find(']');
    if (close == std::string_view::npos || close < 3) return std::nullopt;
    host = rest.substr(0, close + 1);
    if (!is_ipv6(host.substr(1, host.size() - 2))) return std::nullopt;
    std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else {
    std::size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = rest.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
    // "DIRECT" is a script's word for no proxy, never a proxy's name.
    if (host.empty() || host.size() > LONGEST_HOST || host.front() == '.' || host.front() == '-' ||
        host == "direct" || !std::all_of(host.begin(), host.end(), is_host_char)) {
      return std::nullopt;
    }
  }
  auto number = port.empty() ? std::optional<std::string>(default_port) : plain_port(port);
  if (!number) return std::nullopt;
  return std::string(host) + ":" + *number;
}

// An HTTP proxy's entry, optionally written as "http://host:port/", as the address libcurl is
// given; nullopt for another kind of proxy or anything host_and_port refuses.
std::optional<std::string> http_proxy(std::string_view entry) {
  std::string text = lower(entry);
  std::string_view rest = text;
  if (rest.starts_with("http://")) rest.remove_prefix(7);
  if (rest.find("://") != std::string_view::npos) return std::nullopt;
  if (rest.ends_with('/')) rest.remove_suffix(1);
  auto address = host_and_port(rest, DEFAULT_PROXY_PORT);
  if (!address) return std::nullopt;
  return "http://" + *address;
}

// A SOCKS proxy's plain "host:port" under libcurl's scheme for it: the proxy resolves the name
// ("socks4a://", "socks5h://"), as WinINet has it do.
std::optional<std::string> socks_proxy(std::string_view entry, std::string_view scheme) {
  auto address = host_and_port(lower(entry), DEFAULT_SOCKS_PORT);
  if (!address) return std::nullopt;
  return std::string(scheme) + *address;
}

// Whom an entry of a list serves: every scheme, the request's own ("https=b:2"), or any scheme
// that has no entry of its own ("socks=s:1080", WinINet's rule).
enum class Serves { Any, Scheme, Socks };

// Calls `each(route, serves)` with every usable entry of a list that serves the scheme, in order,
// while it returns true; an empty route is DIRECT. Entries stand between ';', and blanks part the
// words of one: a script's own "PROXY a:1" (or "HTTP a:1") names an HTTP proxy, "SOCKS a:1" or
// "SOCKS4 a:1" a SOCKS4 one, "SOCKS5 a:1" a SOCKS5 one and "DIRECT" none; WinHTTP's "a:1" names an
// HTTP proxy for every scheme, the settings' "https=a:1" one for that scheme and "socks=a:1" a
// SOCKS4 one. "HTTPS a:1" (TLS to the proxy) serves none of ours, and a word of a script is never
// read as a host.
template <class Each>
void for_each_route(std::string_view list, std::string_view scheme, Each&& each) {
  bool more = true;
  auto give = [&](std::optional<std::string> route, Serves serves) {
    if (route) more = each(std::move(*route), serves);
  };
  std::size_t at = 0;
  while (more && at <= list.size()) {
    std::size_t end = std::min(list.find(';', at), list.size());
    std::vector<std::string_view> words;
    for_each_entry(list.substr(at, end - at), [&](std::string_view word) { words.push_back(word); });
    at = end + 1;
    for (std::size_t i = 0; more && i < words.size(); ++i) {
      const std::string word = lower(words[i]);
      const bool has_next = i + 1 < words.size();
      if (word == "direct") {
        give(std::string(), Serves::Any);
      } else if (word == "proxy" || word == "http") {
        if (has_next) give(http_proxy(words[++i]), Serves::Any);
      } else if (word == "socks" || word == "socks4") {
        if (has_next) give(socks_proxy(words[++i], "socks4a://"), Serves::Any);
      } else if (word == "socks5") {
        if (has_next) give(socks_proxy(words[++i], "socks5h://"), Serves::Any);
      } else if (word == "https") {
        ++i;
      } else if (std::size_t equals = word.find('='); equals == std::string::npos) {
        give(http_proxy(word), Serves::Any);
      } else if (std::string_view(word).substr(0, equals) == "socks") {
        give(socks_proxy(std::string_view(word).substr(equals + 1), "socks4a://"), Serves::Socks);
      } else if (std::string_view(word).substr(0, equals) == scheme) {
        give(http_proxy(std::string_view(word).substr(equals + 1)), Serves::Scheme);
      }
    }
  }
}

}  // namespace

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), common::ascii_lower);
  return out;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

ProxyRoutes fixed_route(std::string_view list, std::string_view scheme) {
  std::optional<std::string> for_scheme;
  std::optional<std::string> for_all;
  std::optional<std::string> socks;
  for_each_route(list, scheme, [&](std::string route, Serves serves) {
    auto& slot = serves == Serves::Scheme ? for_scheme : serves == Serves::Socks ? socks : for_all;
    if (!route.empty() && !slot) slot = std::move(route);
    return true;
  });
  for (auto* found : {&for_scheme, &for_all, &socks}) {
    if (*found) return {std::move(**found)};
  }
  return {""};
}

ProxyRoutes answer_routes(std::string_view list, std::string_view scheme, bool& cut) {
  ProxyRoutes routes;
  std::unordered_set<std::string> listed;
  for_each_route(list, scheme, [&](std::string route, Serves) {
    if (listed.contains(route)) return true;
    if (routes.size() == MOST_AUTOMATIC_ROUTES) {
      cut = true;
      return false;
    }
    listed.insert(route);
    routes.push_back(std::move(route));
    return true;
  });
  return routes;
}

std::string_view within_bound(std::string_view list, bool& cut) {
  if (list.size() <= LONGEST_AUTOMATIC_ANSWER) return list;
  cut = true;
  std::size_t end = LONGEST_AUTOMATIC_ANSWER;
  while (end > 0 && list[end] != ';' && !common::is_ascii_blank(list[end])) --end;
  return list.substr(0, end);
}

}  // namespace orlune::os::proxy
