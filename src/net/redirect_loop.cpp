/*
 * Sends one request hop by hop until a final answer: the address is encoded, checked and split
 * once, handles are leased from the pool by the first origin, and each hop runs through the proxy
 * routes. A redirect's target passes the same address check before it becomes the next hop, and
 * the method, body and headers are trimmed as the status and origin require.
 */
#include "net/redirect_loop.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/ascii.hpp"
#include "net/address.hpp"
#include "net/failure.hpp"
#include "net/handle_pool.hpp"
#include "net/proxy_routes.hpp"
#include "net/transfer.hpp"
#include "net/url_encode.hpp"

namespace orlune::net {

namespace {

constexpr long MAX_REDIRECTS = 10;

bool is_credential_header(std::string_view name) {
  return common::ascii_iequals(name, "authorization") || common::ascii_iequals(name, "cookie") ||
         common::ascii_iequals(name, "proxy-authorization");
}

bool is_body_header(std::string_view name) {
  return common::ascii_iequals(name, "content-type") || common::ascii_iequals(name, "content-length");
}

}  // namespace

HttpResult<Response> perform(const Request& request, const HeadHandler& on_head, const BodyHandler& on_body,
                             std::stop_token stop) {
  // Every address is sent, checked and told in its encoded form.
  init_curl_once();
  std::string url = encode_url(request.url);
  // Read once per address: its parts serve the checks, the pool, the proxy routes and the gate.
  std::optional<UrlParts> parts = parse_url(url);
  // Past this check *parts is read without a test, so a failed parse_url has to come with a
  // refusal here.
  if (auto refusal = address_refusal(url, parts)) {
    return std::unexpected(make_error(FailureKind::Address, url, {*refusal}));
  }
  std::string origin = origin_of(*parts);
  // The destructor returns the handles to the pool on every return path, failures included; the
  // same handles serve every hop, even after a redirect to another origin.
  struct Lease {
    std::unique_ptr<Handles> handles;
    ~Lease() { handle_pool().give_back(std::move(handles)); }
  } lease{handle_pool().take(origin)};
  Handles* handles = lease.handles.get();

  std::optional<Clock::time_point> deadline;
  // Set once before the loop, so the request's time-out covers all redirects together, not each
  // hop.
  if (request.timeout) deadline = Clock::now() + *request.timeout;

  Request hop = request;
  for (long redirects = 0;; ++redirects) {
    Transfer transfer;
    transfer.on_head = &on_head;
    transfer.on_body = &on_body;
    auto code = run_hop_through_routes(*handles, hop, url, *parts, origin, deadline, transfer, stop);
    // Noted after the hop: before it, the handles' origins tell whether it needs a new connection.
    handles->talked_to(origin);
    // A failed hop ends the whole request; no later route or redirect is tried from here.
    if (!code) return std::unexpected(std::move(code.error()));
    if (!transfer.is_redirect) {
      Response response = std::move(transfer.head);
      if (!transfer.head_complete) {
        // curl takes a connection closed inside the head for a finished answer; it is none.
        return std::unexpected(make_error(FailureKind::Send, url,
                                          {"the connection closed before the response head was complete"}));
      }
      // The head's address, taken from curl, wins; the hop's own address fills in when the head
      // gave none.
      if (response.final_url.empty()) response.final_url = url;
      return response;
    }
    if (!transfer.redirect_url) {
      return std::unexpected(make_error(FailureKind::Redirect, url, {"the redirect has no usable address"}));
    }
    std::string next = std::move(*transfer.redirect_url);
    // With redirects counting the ones already followed, the tenth passes (9 + 1 = 10) and the
    // eleventh is refused (10 + 1 > 10).
    if (redirects + 1 > MAX_REDIRECTS) {
      return std::unexpected(
          make_error(FailureKind::Redirect, url, {fmt::format("more than {} redirects", MAX_REDIRECTS)}));
    }
    std::optional<UrlParts> next_parts = parse_url(next);
    if (auto refusal = address_refusal(next, next_parts)) {
      return std::unexpected(make_error(FailureKind::Redirect, url,
                                        {fmt::format("redirect to {} refused", redact_url(next)), *refusal}));
    }
    long status = transfer.head.status;
    // 307 and 308 keep method and body; a HEAD stays a HEAD on 301 or 302.
    if (status == 303 || ((status == 301 || status == 302) && hop.method == Method::Post)) {
      hop.method = Method::Get;
      hop.body.reset();
      std::erase_if(hop.headers, [](const Header& h) { return is_body_header(h.name); });
    }
    std::string next_origin = origin_of(*next_parts);
    // Stripped headers are gone from hop for good, so a later redirect back to the first origin
    // sends no credentials either.
    if (next_origin != origin) {
      std::erase_if(hop.headers, [](const Header& h) { return is_credential_header(h.name); });
    }
    url = std::move(next);
    parts = std::move(next_parts);
    origin = std::move(next_origin);
  }
}

}  // namespace orlune::net
