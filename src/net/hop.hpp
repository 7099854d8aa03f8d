// One hop: one request line and its answer, on a fresh easy handle. Internal to src/net/.
#pragma once
#include <curl/curl.h>

#include <optional>
#include <stop_token>
#include <string>

#include "net/handle_pool.hpp"
#include "net/request.hpp"
#include "net/transfer.hpp"

namespace orlune::net {

// Runs one hop to the address (at the origin, "scheme://host:port") through the proxy (direct when
// empty) inside the handles' multi handle and fills the transfer: its head, whether its route could
// not be reached, where a redirect points.
HttpResult<CURLcode> run_hop(Handles& handles, const Request& hop, const std::string& url,
                             const std::string& origin, const std::string& proxy,
                             std::optional<Clock::time_point> deadline, Transfer& transfer,
                             std::stop_token stop);

}  // namespace orlune::net
