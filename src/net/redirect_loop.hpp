// A request from its first hop to its final answer: the address checks, the pooled handles and
// the redirects it follows. Internal to src/net/.
#pragma once
#include <stop_token>

#include "net/request.hpp"

namespace orlune::net {

// Sends the request, following up to ten redirects to allowed addresses: a 303 (and a 301 or 302
// of a POST) goes on as a GET without its body, and credentials never go to another origin.
HttpResult<Response> perform(const Request& request, const HeadHandler& on_head, const BodyHandler& on_body,
                             std::stop_token stop);

}  // namespace orlune::net
