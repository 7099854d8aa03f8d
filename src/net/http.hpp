// The one shared HTTP client (libcurl). Every request of the launcher goes through `send` or
// `send_streamed`; both block the calling thread and observe a stop token.
#pragma once
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/result.hpp"
#include "net/address.hpp"
#include "net/bounded_body.hpp"
#include "net/request.hpp"

namespace orlune::net {

// Sends a request and collects the body in memory.
HttpResult<Response> send(const Request& request, std::stop_token stop = {});

// Sends a request and hands the final response's body to `on_body` chunk by chunk.
HttpResult<Response> send_streamed(const Request& request, const HeadHandler& on_head,
                                   const BodyHandler& on_body, std::stop_token stop = {});

// A request whose head matters even when its body then fails.
struct HeadAndBody {
  HttpResult<Response> result;   // the answer (its body is in `body`), or the failure
  std::optional<Response> head;  // the answer's head once it arrived, also after a failed body
  std::string body;              // what arrived of the body
};

// Sends a request, keeping the head and the body received so far whatever happens after the head.
HeadAndBody send_keeping_head(const Request& request, std::stop_token stop = {});

// A GET with the client's defaults.
HttpResult<Response> get(std::string url, std::stop_token stop = {});

// Sends the request and parses its body as JSON: the document, or the final text. A body that
// cannot be read gives body_failure_text, another failed request request_error_text, an
// answer outside 2xx `status_prefix` followed by "HTTP <status>", a body that is no JSON the
// parser's reason.
Result<nlohmann::json> fetch_json(const Request& request, std::string_view status_prefix,
                                  std::stop_token stop = {});

// Body as application/json (compact, invalid UTF-8 replaced).
void set_json_body(Request& request, const nlohmann::json& body);

// Body as application/x-www-form-urlencoded, fields in the given order.
void set_form_body(Request& request, const std::vector<std::pair<std::string, std::string>>& fields);

// Adds `cache-control` and `pragma` "no-cache".
void add_no_cache_headers(Request& request);

}  // namespace orlune::net
