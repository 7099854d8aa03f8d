// The proxy routes of a hop and the failover between them. Internal to src/net/.
#pragma once
#include <curl/curl.h>

#include <optional>
#include <stop_token>
#include <string>

#include "net/address.hpp"
#include "net/handle_pool.hpp"
#include "net/request.hpp"
#include "net/transfer.hpp"
#include "os/system_proxy.hpp"

namespace orlune::net {

// The value of the proxy variable of the environment that serves the scheme, looked up as libcurl
// does; nullopt when none is set. Set at all, even empty (which asks for none), it is libcurl's to
// follow.
std::optional<std::string> environment_proxy(const std::string& scheme);

// The address as the system's proxy settings are asked about it.
std::optional<os::ProxyTarget> proxy_target_of(const std::string& url);
os::ProxyTarget proxy_target_of(const UrlParts& parts);

// The system's routes for the address where the environment names no proxy (else one route that
// sets none: libcurl follows the environment). The wait for an automatic answer takes at most half
// of the time to the request's deadline and ends with its stop (then the request is cancelled).
HttpResult<os::ProxyRoutes> system_proxy_of(const os::ProxyTarget& target, const std::string& url,
                                            std::optional<Clock::time_point> deadline, std::stop_token stop);

// Runs the hop through the routes of the system's list in turn while one cannot be reached and the
// request's deadline has not passed (a script's failover list: WinHTTP leaves the failover to its
// caller); the route that served after another failed goes first for the origin from then on.
// The address comes with its parts as read once (parse_url) and its origin (origin_of).
HttpResult<CURLcode> run_hop_through_routes(Handles& handles, const Request& hop, const std::string& url,
                                            const UrlParts& parts, const std::string& origin,
                                            std::optional<Clock::time_point> deadline, Transfer& transfer,
                                            std::stop_token stop);

}  // namespace orlune::net
