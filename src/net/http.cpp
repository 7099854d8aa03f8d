/*
 * Builds the client's request helpers on top of perform. send collects the body in memory,
 * send_streamed passes the caller's handlers straight through, and send_keeping_head collects like
 * send while also copying the head as it arrives. fetch_json turns each of send's outcomes into
 * one Result, and the setters replace a header by name so a body's type is not sent twice.
 */
#include "net/http.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "common/ascii.hpp"
#include "common/parse_json.hpp"
#include "net/bounded_body.hpp"
#include "net/error_text.hpp"
#include "net/form.hpp"
#include "net/redirect_loop.hpp"

namespace orlune::net {

namespace {

// Drops every earlier header of the same name, compared without regard to ASCII case, before
// appending, so a caller's "Content-Type" is replaced rather than duplicated.
void set_header(Request& request, std::string name, std::string value) {
  std::erase_if(request.headers, [&](const Header& h) { return common::ascii_iequals(h.name, name); });
  request.headers.push_back(Header{std::move(name), std::move(value)});
}

}  // namespace

HttpResult<Response> send(const Request& request, std::stop_token stop) {
  std::string body;
  bool too_large = false;
  // The flag that collect_bounded may set is read by explain_too_large once perform has returned.
  BodyHandler collect = [&](std::string_view chunk) {
    return collect_bounded(body, chunk, request.max_body, too_large);
  };
  auto response = perform(request, HeadHandler{}, collect, stop);
  explain_too_large(response, too_large, request.max_body);
  // Only a successful response takes the collected body; on failure whatever arrived is dropped.
  if (response) response->body = std::move(body);
  return response;
}

HttpResult<Response> send_streamed(const Request& request, const HeadHandler& on_head,
                                   const BodyHandler& on_body, std::stop_token stop) {
  return perform(request, on_head, on_body, stop);
}

HeadAndBody send_keeping_head(const Request& request, std::stop_token stop) {
  // The result starts as a failure only so that it is defined; send_streamed's own result
  // overwrites it.
  HeadAndBody out{std::unexpected(HttpError{}), std::nullopt, {}};
  bool too_large = false;
  out.result = send_streamed(
      request,
      [&](const Response& head) {
        out.head = head;
        return true;
      },
      [&](std::string_view chunk) { return collect_bounded(out.body, chunk, request.max_body, too_large); },
      stop);
  explain_too_large(out.result, too_large, request.max_body);
  return out;
}

HttpResult<Response> get(std::string url, std::stop_token stop) {
  Request request;
  request.url = std::move(url);
  return send(request, stop);
}

Result<nlohmann::json> fetch_json(const Request& request, std::string_view status_prefix,
                                  std::stop_token stop) {
  auto response = send(request, stop);
  if (!response) {
    // A body that cannot be read is told by the client's own message alone.
    if (response.error().kind == FailureKind::Body && !response.error().chain.empty()) {
      return fail(body_failure_text(response.error()));
    }
    return fail(request_error_text(response.error()));
  }
  // Any status that ok() rejects is reported with the prefix: a prefix "login: " and status 404
  // give "login: HTTP 404".
  if (!response->ok()) return fail(fmt::format("{}HTTP {}", status_prefix, response->status));
  return common::parse_json(response->body);
}

void set_json_body(Request& request, const nlohmann::json& body) {
  request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  set_header(request, "content-type", "application/json");
}

void set_form_body(Request& request, const std::vector<std::pair<std::string, std::string>>& fields) {
  request.body = form_urlencode(fields);
  set_header(request, "content-type", "application/x-www-form-urlencoded");
}

void add_no_cache_headers(Request& request) {
  set_header(request, "cache-control", "no-cache");
  set_header(request, "pragma", "no-cache");
}

}  // namespace orlune::net
