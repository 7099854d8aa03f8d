#include "net/proxy_routes.hpp"

#include <cstdlib>
#include <utility>

#include "net/address.hpp"
#include "net/failure.hpp"
#include "net/hop.hpp"

namespace orlune::net {

std::optional<std::string> environment_proxy(const std::string& scheme) {
  auto value = [](const std::string& name) -> std::optional<std::string> {
    const char* set = std::getenv(name.c_str());
    if (set == nullptr) return std::nullopt;
    return std::string(set);
  };
  if (auto own = value(scheme + "_proxy")) return own;
  // Never HTTP_PROXY in upper case, as libcurl: a CGI program gets that one from a request's header.
  if (scheme == "https") {
    if (auto upper = value("HTTPS_PROXY")) return upper;
  }
  if (auto all = value("all_proxy")) return all;
  return value("ALL_PROXY");
}

os::ProxyTarget proxy_target_of(const UrlParts& parts) {
  return os::ProxyTarget{parts.scheme, parts.host, parts.port};
}

std::optional<os::ProxyTarget> proxy_target_of(const std::string& url) {
  auto parts = parse_url(url);
  if (!parts) return std::nullopt;
  return proxy_target_of(*parts);
}

HttpResult<os::ProxyRoutes> system_proxy_of(const os::ProxyTarget& target, const std::string& url,
                                            std::optional<Clock::time_point> deadline, std::stop_token stop) {
  if (environment_proxy(target.scheme)) return os::ProxyRoutes{""};
  auto routes = os::system_proxy_for(target, stop, deadline);
  if (routes) return std::move(*routes);
  // Only a stop ends the wait without routes: past its limit the settings alone serve.
  return std::unexpected(make_error(FailureKind::Cancelled, url));
}

HttpResult<CURLcode> run_hop_through_routes(Handles& handles, const Request& hop, const std::string& url,
                                            const UrlParts& parts, const std::string& origin,
                                            std::optional<Clock::time_point> deadline, Transfer& transfer,
                                            std::stop_token stop) {
  const os::ProxyTarget target = proxy_target_of(parts);
  auto routes = system_proxy_of(target, url, deadline, stop);
  if (!routes) return std::unexpected(std::move(routes.error()));
  for (std::size_t at = 0;; ++at) {
    auto code = run_hop(handles, hop, url, origin, (*routes)[at], deadline, transfer, stop);
    // A route left unreached because the request's own time ran out is no fault of the route's.
    const bool out_of_time = deadline && Clock::now() >= *deadline;
    if (!transfer.route_unreachable || at + 1 == routes->size() || out_of_time) {
      if (at > 0 && !transfer.route_unreachable) os::prefer_proxy_route(target, (*routes)[at]);
      return code;
    }
    Transfer fresh;
    fresh.on_head = transfer.on_head;
    fresh.on_body = transfer.on_body;
    transfer = std::move(fresh);
  }
}

}  // namespace orlune::net
