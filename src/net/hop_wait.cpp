#include "net/hop_wait.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "net/failure.hpp"
#include "net/handle_pool.hpp"
#include "net/stop_wakeup.hpp"

namespace orlune::net {

std::atomic<std::uint64_t> HOP_LOOKS{0};

HopEnd wait_for_hop(CURLM* multi, CURL* easy, std::chrono::milliseconds stall_timeout,
                    const Transfer& transfer, std::stop_token stop) {
  // curl's own timers wake the poll whenever a transfer needs it; the bound is only a net.
  constexpr long long LONGEST_WAIT = 1000;
  StopWakeup wakeup(multi, stop);
  HopEnd end;
  while (true) {
    HOP_LOOKS.fetch_add(1, std::memory_order_relaxed);
    int running = 0;
    CURLMcode mc = [&] {
      auto turn = tls_turn();
      return curl_multi_perform(multi, &running);
    }();
    if (mc != CURLM_OK) {
      end.multi_failure = mc;
      return end;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) end.done = message->data.result;
    }
    if (end.done) return end;
    if (stop.stop_requested()) {
      end.cancelled = true;
      return end;
    }
    auto quiet = Clock::now() - transfer.last_byte;
    if (quiet >= stall_timeout) {
      end.stalled = true;
      return end;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stall_timeout - quiet).count() + 1;
    int wait_ms = static_cast<int>(std::clamp<long long>(left, 1, LONGEST_WAIT));
    curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
  }
}

HttpResult<CURLcode> map_hop_end(const HopEnd& end, const Transfer& transfer, const std::string& url,
                                 std::chrono::milliseconds stall_timeout, const char* error_buffer) {
  if (transfer.exception) std::rethrow_exception(transfer.exception);
  if (end.multi_failure) {
    return std::unexpected(make_error(FailureKind::Other, url, {curl_multi_strerror(*end.multi_failure)}));
  }
  if (end.cancelled) return std::unexpected(make_error(FailureKind::Cancelled, url));
  if (end.stalled) {
    return std::unexpected(make_error(FailureKind::Timeout, url,
                                      {fmt::format("no data received for {} ms", stall_timeout.count())}));
  }
  CURLcode code = *end.done;
  if (code == CURLE_OK || (transfer.head_refused && code == CURLE_WRITE_ERROR)) return code;
  if (transfer.body_refused) {
    return std::unexpected(make_error(FailureKind::Body, url, {"the body was refused by its reader"}));
  }
  return std::unexpected(make_error(classify(code, transfer.head_complete), url,
                                    {curl_easy_strerror(code), std::string(error_buffer)}));
}

bool route_unreachable(CURL* easy, const HopEnd& end, bool through_proxy, bool deadline_first) {
  if (!end.done) return false;
  const CURLcode code = *end.done;
  if (code == CURLE_OPERATION_TIMEDOUT) {
    // curl's clock for its limit starts after the request's deadline was set, yet it may end a
    // little before that deadline: which limit came first tells whose time ran out.
    if (deadline_first) return false;
    // A port whose packets are dropped: the time ran out before a connection was made, and nothing
    // of the request was sent. curl 7.88 counts a connection once its TCP connect completed but
    // gives the connect time only once the proxy's handshake is done too, so a proxy that took the
    // connection and then kept silent counts as reached; a reused connection has its sending time.
    long connections = 0;
    curl_off_t sending = 0;
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connections);
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &sending);
    return connections == 0 && sending == 0;
  }
  if (!through_proxy) return code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST;
  // A SOCKS proxy's refusal ends in CURLE_PROXY.
  if (code != CURLE_COULDNT_CONNECT && code != CURLE_COULDNT_RESOLVE_PROXY) return false;
  long proxy_answer = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &proxy_answer);
  return proxy_answer == 0;
}

}  // namespace orlune::net
