#include "net/proxy_routes.hpp"

#include <cstdlib>
#include <utility>

#include "net/address.hpp"
#include "net/failure.hpp"
#include "net/hop.hpp"

namespace orlune::net {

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

HttpResult<os::ProxyRoutes> system_proxy_of(const std::string& url, std::optional<Clock::time_point> deadline,
                                            std::stop_token stop) {
  auto target = proxy_target_of(url);
  if (!target || environment_names_proxy(target->scheme)) return os::ProxyRoutes{""};
  auto routes = os::system_proxy_for(*target, stop, deadline);
  if (routes) return std::move(*routes);
  return std::unexpected(make_error(
      routes.error() == os::ProxyWait::Stopped ? FailureKind::Cancelled : FailureKind::Timeout, url));
}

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

}  // namespace orlune::net
