#include "net/socks_probe.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>

#include "net/handle_pool.hpp"
#include "net/hop_options.hpp"
#include "net/stop_wakeup.hpp"

namespace orlune::net {

namespace {

// curl's own timers wake the poll whenever the connect needs it; the bound is only a net.
constexpr long long LONGEST_WAIT = 1000;

// The multi handle of the probe, which keeps the easy handle added for as long as its connection
// is used: curl_easy_send and curl_easy_recv find a connect-only connection through it.
struct ProbeMulti {
  CURLM* multi;
  CURL* easy;
  explicit ProbeMulti(CURL* handle) : multi(curl_multi_init()), easy(handle) {
    if (multi != nullptr) curl_multi_add_handle(multi, easy);
  }
  ~ProbeMulti() {
    if (multi == nullptr) return;
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
  }
  ProbeMulti(const ProbeMulti&) = delete;
  ProbeMulti& operator=(const ProbeMulti&) = delete;
};

int wait_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count() + 1;
  return static_cast<int>(std::clamp<long long>(left, 1, LONGEST_WAIT));
}

// Drives the connect to its end; nullopt when stopped.
std::optional<CURLcode> connect_only(const ProbeMulti& probe, Clock::time_point deadline,
                                     const std::stop_token& stop) {
  while (true) {
    int running = 0;
    if (curl_multi_perform(probe.multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(probe.multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == probe.easy) return message->data.result;
    }
    if (stop.stop_requested()) return std::nullopt;
    // curl ends the connect at its own limit; past it by far, the probe ends it.
    if (Clock::now() > deadline + std::chrono::seconds(1)) return CURLE_OPERATION_TIMEDOUT;
    curl_multi_poll(probe.multi, nullptr, 0, wait_ms(deadline), nullptr);
  }
}

enum class Io { Done, Failed, OutOfTime, Stopped };

// Waits for the socket to be readable (or writable) within the deadline.
Io wait_for_socket(const ProbeMulti& probe, curl_socket_t socket, short events, Clock::time_point deadline,
                   const std::stop_token& stop) {
  if (stop.stop_requested()) return Io::Stopped;
  if (Clock::now() >= deadline) return Io::OutOfTime;
  curl_waitfd wanted{socket, events, 0};
  if (curl_multi_poll(probe.multi, &wanted, 1, wait_ms(deadline), nullptr) != CURLM_OK) return Io::Failed;
  return Io::Done;
}

Io send_all(const ProbeMulti& probe, curl_socket_t socket, std::string_view bytes, Clock::time_point deadline,
            const std::stop_token& stop) {
  while (!bytes.empty()) {
    std::size_t sent = 0;
    CURLcode code = curl_easy_send(probe.easy, bytes.data(), bytes.size(), &sent);
    if (code == CURLE_OK) {
      bytes.remove_prefix(sent);
      continue;
    }
    if (code != CURLE_AGAIN) return Io::Failed;
    if (Io waited = wait_for_socket(probe, socket, CURL_WAIT_POLLOUT, deadline, stop); waited != Io::Done) {
      return waited;
    }
  }
  return Io::Done;
}

// Exactly `count` bytes, or why not: the peer's end of the stream is a failure.
Io receive_exactly(const ProbeMulti& probe, curl_socket_t socket, std::string& bytes, std::size_t count,
                   Clock::time_point deadline, const std::stop_token& stop) {
  char buffer[16];
  while (bytes.size() < count) {
    std::size_t got = 0;
    CURLcode code = curl_easy_recv(probe.easy, buffer, std::min(sizeof buffer, count - bytes.size()), &got);
    if (code == CURLE_OK) {
      if (got == 0) return Io::Failed;
      bytes.append(buffer, got);
      continue;
    }
    if (code != CURLE_AGAIN) return Io::Failed;
    if (Io waited = wait_for_socket(probe, socket, CURL_WAIT_POLLIN, deadline, stop); waited != Io::Done) {
      return waited;
    }
  }
  return Io::Done;
}

}  // namespace

SocksGreeting greet_socks5(const std::string& host, const std::string& port, std::stop_token stop) {
  init_curl_once();
  const auto limit = CONNECT_LIMIT.get();
  const auto deadline = Clock::now() + limit;
  EasyHandle handle;
  CURL* easy = handle.easy;
  // No HTTP is spoken: curl only makes the connection, which the greeting then uses.
  const std::string url = fmt::format("http://{}:{}/", host, port);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
  // The proxy itself, never through the environment's proxy.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit.count()));

  ProbeMulti probe(easy);
  if (probe.multi == nullptr) return SocksGreeting::Unreachable;
  StopWakeup wakeup(probe.multi, stop);
  std::optional<CURLcode> connected = connect_only(probe, deadline, stop);
  if (!connected) return SocksGreeting::Stopped;
  if (*connected != CURLE_OK) return SocksGreeting::Unreachable;
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD) {
    return SocksGreeting::Refused;
  }

  // Version 5, one method: 0, no login.
  Io io = send_all(probe, socket, std::string_view("\x05\x01\x00", 3), deadline, stop);
  std::string answer;
  if (io == Io::Done) io = receive_exactly(probe, socket, answer, 2, deadline, stop);
  if (io == Io::Stopped) return SocksGreeting::Stopped;
  // A proxy of version 4 alone may wait for the rest of a request it reads as its own, until the limit.
  if (io != Io::Done) return SocksGreeting::Refused;
  return answer == std::string_view("\x05\x00", 2) ? SocksGreeting::Accepted : SocksGreeting::Refused;
}

}  // namespace orlune::net
