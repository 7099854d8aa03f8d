#include "net/hop.hpp"

#include "net/failure.hpp"
#include "net/first_connection.hpp"
#include "net/hop_options.hpp"
#include "net/hop_wait.hpp"
#include "net/url_resolve.hpp"

namespace orlune::net {

HttpResult<CURLcode> run_hop(Handles& handles, const Request& hop, const std::string& url,
                             const std::string& origin, const std::string& proxy,
                             std::optional<Clock::time_point> deadline, Transfer& transfer,
                             std::stop_token stop) {
  // A new connection to an origin that has not answered yet waits for the one opening there, then
  // resumes its TLS session instead of making a full handshake of its own.
  FirstConnectionTurn turn(first_connection_gate(), gated_origin(handles.origins, origin), deadline, stop);
  if (turn.stopped()) return std::unexpected(make_error(FailureKind::Cancelled, url));
  HopOptions options;
  EasyHandle handle;
  CURL* easy = handle.easy;
  // The time spent at the gate before the origin was reached is part of the connection's set-up.
  const auto connect_limit = turn.connect_limit(CONNECT_LIMIT.get());
  if (!set_hop_options(easy, hop, url, proxy, deadline, connect_limit, transfer, options)) {
    // Out of time before it started: the route was not reached, so it never goes first.
    transfer.route_unreachable = true;
    return std::unexpected(make_error(FailureKind::Timeout, url));
  }
  if (curl_multi_add_handle(handles.multi, easy) != CURLM_OK) {
    return std::unexpected(make_error(FailureKind::Other, url, {"could not start the transfer"}));
  }
  transfer.first_connection = &turn;
  const auto stall = hop.stall_timeout.value_or(stall_timeout());
  HopEnd end = wait_for_hop(handles.multi, easy, stall, transfer, stop);
  {
    auto tls = tls_turn();
    curl_multi_remove_handle(handles.multi, easy);
  }
  transfer.first_connection = nullptr;
  turn.hop_ended(end.cancelled);
  transfer.route_unreachable = route_unreachable(easy, end, !proxy.empty(), options.deadline_first);
  if (transfer.is_redirect && end.done == CURLE_OK) {
    // Resolved here, not by curl: curl sends a blank in the query as "+" and escapes in lower case.
    auto location = transfer.head.header("location");
    if (location && !location->empty()) transfer.redirect_url = redirect_url(url, *location);
  }
  return map_hop_end(end, transfer, url, stall, options.error_buffer);
}

}  // namespace orlune::net
