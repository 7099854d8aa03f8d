#include "platform/java_proxy.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "events/log.hpp"
#include "net/address.hpp"
#include "net/proxy_for_url.hpp"
#include "net/socks_probe.hpp"
#include "os/name_lookup.hpp"

namespace orlune::platform {

namespace {

constexpr const char* CANCELLED = "설치가 취소되었습니다.";

// Java's own default list of hosts without a proxy. A list given replaces it, and the installer's
// hosts are never loopback, so it stays: a loopback peer is this machine's, which a proxy elsewhere
// cannot reach, and the launcher's own requests take loopback direct too.
constexpr std::string_view JAVA_LOOPBACK[] = {"localhost", "127.*", "[::1]"};

// A route's scheme, host (an IPv6 literal without its brackets) and port.
struct RouteParts {
  std::string_view scheme;
  std::string_view host;
  std::string_view port;
  bool bracketed = false;

  // "host:port" as in an address.
  std::string authority() const {
    return bracketed ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);
  }
};

std::optional<RouteParts> route_parts(std::string_view route) {
  std::size_t scheme_end = route.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  RouteParts parts;
  parts.scheme = route.substr(0, scheme_end);
  std::string_view rest = route.substr(scheme_end + 3);
  if (rest.starts_with('[')) {
    std::size_t close = rest.find(']');
    if (close == std::string_view::npos || rest.substr(close + 1, 1) != ":") return std::nullopt;
    parts.host = rest.substr(1, close - 1);
    parts.port = rest.substr(close + 2);
    parts.bracketed = true;
  } else {
    std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    parts.host = rest.substr(0, colon);
    parts.port = rest.substr(colon + 1);
  }
  if (parts.host.empty() || parts.port.empty()) return std::nullopt;
  return parts;
}

bool is_socks4(std::string_view scheme) {
  return scheme == "socks4" || scheme == "socks4a";
}

bool java_takes(std::string_view route) {
  return !java_proxy_options(route).empty();
}

template <class T>
void add_once(std::vector<T>& list, const T& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

std::string socks4_names_text(const std::string& host, const RouteParts& proxy) {
  return fmt::format(
      "SOCKS 프록시가 SOCKS5를 지원하지 않아 Java가 이 프록시로는 서버 이름({})을 찾지 못합니다. SOCKS5나 "
      "HTTP 프록시를 쓰도록 프록시 설정을 바꿔 주세요: {}",
      host, proxy.authority());
}

// What Java cannot be told, for the log.
void log_what_java_misses(const JavaRoutes& routes) {
  // A route of the environment's proxy variable holds no login: environment_route drops it.
  for (const std::string& proxy : routes.unusable) {
    events::write_log(events::LOG_WARN,
                      fmt::format("Java 프록시 · HTTPS 프록시는 Java가 쓰지 못해 직접 연결 · {}", proxy));
  }
  const bool mixed = std::any_of(routes.proxied.begin(), routes.proxied.end(),
                                 [&](const HostRoute& host) { return host.route != routes.route; });
  if (!mixed) return;
  std::vector<std::string> hosts;
  for (const HostRoute& host : routes.proxied) hosts.push_back(fmt::format("{}: {}", host.host, host.route));
  events::write_log(events::LOG_WARN,
                    fmt::format("Java 프록시 · 호스트마다 다른 프록시를 줄 수 없어 모두 {}로 연결 · {}",
                                routes.route, fmt::join(hosts, ", ")));
}

}  // namespace

std::vector<std::string> java_proxy_options(std::string_view route) {
  auto parts = route_parts(route);
  if (!parts) return {};
  if (parts->scheme == "http") {
    return {fmt::format("-Dhttps.proxyHost={}", parts->host),
            fmt::format("-Dhttps.proxyPort={}", parts->port), fmt::format("-Dhttp.proxyHost={}", parts->host),
            fmt::format("-Dhttp.proxyPort={}", parts->port)};
  }
  const bool socks4 = is_socks4(parts->scheme);
  if (!socks4 && parts->scheme != "socks5" && parts->scheme != "socks5h") return {};
  std::vector<std::string> options{fmt::format("-DsocksProxyHost={}", parts->host),
                                   fmt::format("-DsocksProxyPort={}", parts->port)};
  // Java speaks SOCKS5 unless told otherwise.
  if (socks4) options.emplace_back("-DsocksProxyVersion=4");
  return options;
}

JavaRoutes java_routes(const std::vector<HostRoute>& hosts) {
  JavaRoutes routes;
  for (const HostRoute& host : hosts) {
    if (!host.route.empty() && !java_takes(host.route)) add_once(routes.unusable, host.route);
    if (routes.route.empty() && java_takes(host.route)) routes.route = host.route;
  }
  for (const HostRoute& host : hosts) {
    if (!java_takes(host.route)) {
      add_once(routes.direct, host.host);
    } else if (std::none_of(routes.proxied.begin(), routes.proxied.end(),
                            [&](const HostRoute& known) { return known.host == host.host; })) {
      routes.proxied.push_back(host);
    }
  }
  if (routes.route.empty()) routes.direct.clear();
  return routes;
}

std::vector<std::string> java_route_options(const JavaRoutes& routes) {
  std::vector<std::string> options = java_proxy_options(routes.route);
  if (options.empty() || routes.direct.empty()) return options;
  std::vector<std::string> list;
  for (const std::string& host : routes.direct) add_once(list, host);
  for (std::string_view loopback : JAVA_LOOPBACK) add_once(list, std::string(loopback));
  const std::string hosts = fmt::format("{}", fmt::join(list, "|"));
  // Java's HTTP client chooses a SOCKS proxy for an address by http.nonProxyHosts; the socket it
  // then opens for a host without a proxy asks again, by socksNonProxyHosts.
  options.push_back("-Dhttp.nonProxyHosts=" + hosts);
  if (routes.route.starts_with("socks")) options.push_back("-DsocksNonProxyHosts=" + hosts);
  return options;
}

Result<std::vector<std::string>> java_proxy_options_for(const std::vector<std::string>& urls,
                                                        std::stop_token stop) {
  std::vector<HostRoute> hosts;
  for (const std::string& url : urls) {
    auto parts = net::parse_url(url);
    if (!parts || parts->host.empty()) continue;
    if (std::any_of(hosts.begin(), hosts.end(),
                    [&](const HostRoute& known) { return known.host == parts->host; }))
      continue;
    auto route = net::proxy_for_url(url, stop);
    if (!route) return fail(CANCELLED);
    hosts.push_back({parts->host, std::move(*route)});
  }
  JavaRoutes routes = java_routes(hosts);
  log_what_java_misses(routes);

  // Java's SOCKS4 resolves every name itself, before the proxy hears of it, and it has no 4a; its
  // SOCKS5 hands the proxy the name, as the launcher's 4a does.
  if (routes.route.starts_with("socks4a://")) {
    auto proxy = route_parts(routes.route);
    switch (net::greet_socks5(proxy->bracketed ? fmt::format("[{}]", proxy->host) : std::string(proxy->host),
                              std::string(proxy->port), stop)) {
      case net::SocksGreeting::Accepted:
        routes.route = "socks5h://" + proxy->authority();
        break;
      case net::SocksGreeting::Stopped:
        return fail(CANCELLED);
      case net::SocksGreeting::Unreachable:
        // Java fails through it as the launcher's own requests would: nothing to add.
        break;
      case net::SocksGreeting::Refused:
        for (const HostRoute& host : routes.proxied) {
          auto resolves = os::host_resolves(host.host, stop);
          if (!resolves) return fail(CANCELLED);
          if (!*resolves) return fail(socks4_names_text(host.host, *proxy));
        }
        break;
    }
  }
  return java_route_options(routes);
}

}  // namespace orlune::platform
