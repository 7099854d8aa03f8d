// The proxy options of a Java program that the launcher starts and that fetches from the
// launcher's peers itself: Java reads no system setting the way the launcher does, takes one proxy
// for every host but those it is told to reach directly, speaks to no HTTPS proxy, and has no
// SOCKS4a.
#pragma once
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace orlune::platform {

// Java's options for a route in net::proxy_for_url's form, given before "-jar": an HTTP proxy's
// host and port for https and http, a SOCKS proxy's (version 4 for SOCKS4 and 4a), none for direct
// or a route Java cannot take. An IPv6 host without its brackets, as Java reads it.
std::vector<std::string> java_proxy_options(std::string_view route);

// A host that the program fetches from (lower case, an IPv6 literal in brackets) and the
// launcher's route to it, in net::proxy_for_url's form.
struct HostRoute {
  std::string host;
  std::string route;
  bool operator==(const HostRoute&) const = default;
};

// What Java can be told of the hosts' routes.
struct JavaRoutes {
  // The one proxy: the first host's where Java can take it, else the next host's that it can;
  // empty for none.
  std::string route;
  // Hosts that Java reaches without it, each once: their route is direct, or a proxy Java cannot
  // take.
  std::vector<std::string> direct;
  // Hosts that Java sends through `route`, each with the launcher's own route to it.
  std::vector<HostRoute> proxied;
  // The proxies Java cannot take (https://), each once.
  std::vector<std::string> unusable;
  bool operator==(const JavaRoutes&) const = default;
};

// The routes of the hosts as Java can follow them, the program's main host first.
JavaRoutes java_routes(const std::vector<HostRoute>& hosts);

// The options for them: none without a proxy; else the proxy's, and where some hosts go direct,
// those hosts and loopback as Java's list of hosts without a proxy.
std::vector<std::string> java_route_options(const JavaRoutes& routes);

// The options for a program that fetches from these addresses, its main one first, through the
// launcher's own routes to their hosts; what Java cannot be told goes to the log (WARN). A SOCKS4a
// proxy is asked once whether it speaks SOCKS5 (Java then hands it the names); where it does not,
// Java resolves each name itself, and a name that does not resolve here fails with a final text
// before the program starts. The stop ends every lookup with the cancellation's text.
Result<std::vector<std::string>> java_proxy_options_for(const std::vector<std::string>& urls,
                                                        std::stop_token stop = {});

}  // namespace orlune::platform
