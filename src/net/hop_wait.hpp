// The wait for one hop inside its multi handle, and what its end means. Internal to src/net/.
#pragma once
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "net/request.hpp"
#include "net/transfer.hpp"

namespace orlune::net {

// How the wait for one hop ended.
struct HopEnd {
  std::optional<CURLcode> done;
  std::optional<CURLMcode> multi_failure;
  bool cancelled = false;
  bool stalled = false;
};

// How many times the waits of hops have looked at their multi handles (for tests: an idle wait
// looks seldom).
extern std::atomic<std::uint64_t> HOP_LOOKS;

// Drives the multi handle until the hop is done, stalls or is stopped.
HopEnd wait_for_hop(CURLM* multi, CURL* easy, std::chrono::milliseconds stall_timeout,
                    const Transfer& transfer, std::stop_token stop);

// The hop's curl result, or its failure; an exception of a handler is thrown again here.
HttpResult<CURLcode> map_hop_end(const HopEnd& end, const Transfer& transfer, const std::string& url,
                                 std::chrono::milliseconds stall_timeout, const char* error_buffer);

// Whether the hop ended before it reached its route's first server: the proxy's name did not
// resolve, its port refused the connection or took none within the time (direct: the peer's). A
// proxy that answered works, whatever it answered (an HTTP proxy's refused tunnel, a SOCKS proxy's
// reply code), and a failure behind it is the peer's. A time-out is the route's only when the
// connect limit came before the request's deadline (not `deadline_first`).
bool route_unreachable(CURL* easy, const HopEnd& end, bool through_proxy, bool deadline_first);

}  // namespace orlune::net
