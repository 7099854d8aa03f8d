/*
 * Measures how far the PC clock is from the Xbox SISU host's clock and turns that into the offset
 * the sign-in signs with. check_clock_skew sends a HEAD to the configured root and keeps the first
 * response head it sees. It reads the Date header and hands service-minus-PC milliseconds to
 * clock_offset_for. That function logs one line and returns 0 inside the tolerance, or the full
 * difference outside it. Each failure logs a warning and yields 0, so a caller always gets a
 * number.
 */
#include "auth/clock_skew.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "auth/errors.hpp"
#include "auth/seams.hpp"
#include "config/config.hpp"
#include "net/error_text.hpp"
#include "net/http_date.hpp"

namespace orlune::auth {

namespace {

// Rounds milliseconds to whole seconds for the log, half away from zero; for example, 1500 gives 2
// and -1500 gives -2. The first test is a negated less-than, so anything at or above 2^63
// saturates instead of overflowing the cast.
std::int64_t rounded_seconds(std::int64_t ms) {
  double seconds = std::round(static_cast<double>(ms) / 1000.0);  // halves away from zero
  if (!(seconds < 9223372036854775807.0)) return std::numeric_limits<std::int64_t>::max();
  if (seconds < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(seconds);
}

// Accepts only bytes 32..126, so a header with control or non-ASCII bytes never reaches the date
// parser.
bool visible_ascii(std::string_view value) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte > 126) return false;
  }
  return true;
}

// Logs the reason as a warning and returns 0, the no-correction offset.
std::int64_t failed(const AuthTrace& trace, std::string_view why) {
  log_info_or_warn(trace, true, fmt::format("시계 확인 실패 · {}", why));
  return 0;
}

}  // namespace

std::int64_t clock_offset_for(const AuthTrace& trace, std::int64_t difference_ms) {
  std::int64_t seconds = rounded_seconds(difference_ms);
  // The band is inclusive on both sides: a difference of 30000 ms gives 0, while 30001 ms is kept
  // as the offset.
  bool within = difference_ms >= -CLOCK_SKEW_TOLERANCE_MS && difference_ms <= CLOCK_SKEW_TOLERANCE_MS;
  if (within) {
    // A positive difference means the service is ahead, so the PC is reported slow; llabs gives
    // the magnitude.
    log_info_or_warn(trace, false,
                     fmt::format("시계 확인 · PC 시계가 서버보다 {}초 {}", std::llabs(seconds),
                                 seconds >= 0 ? "느림" : "빠름"));
    return 0;
  }
  // Outside the band the difference is non-zero, so clock_note has a value to dereference.
  log_info_or_warn(
      trace, true,
      fmt::format("{} ({}초). Xbox 요청은 서버 시각으로 서명합니다.", *clock_note(difference_ms), seconds));
  return difference_ms;
}

std::int64_t check_clock_skew(AuthTrace& trace, std::stop_token stop) {
  net::Request request;
  request.method = net::Method::Head;
  request.url = config::endpoints().xbox_sisu_root_url;
  request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(CLOCK_CHECK_TIMEOUT);

  // Only the head matters, whatever the status. A HEAD's answer ends with its head, so the transfer
  // ends normally and leaves its connection for the next request.
  std::optional<net::Response> head;
  auto result = net::send_streamed(
      request,
      [&](const net::Response& answer) {
        head = answer;
        return true;
      },
      [](std::string_view) { return true; }, stop);
  // When no head was captured, a successful transfer's returned response serves instead; only a
  // failed transfer with no head ends the check.
  if (!head) {
    if (!result) return failed(trace, net::error_chain_text(result.error()));
    head = std::move(*result);
  }
  // The PC time is read after the answer arrives, so the request's round trip counts toward the
  // measured difference.
  std::int64_t pc_ms = unix_millis_now();

  std::optional<std::string> date = head->header("date");
  std::optional<std::int64_t> server_seconds;
  if (date && visible_ascii(*date)) server_seconds = net::parse_http_date(*date);
  if (!server_seconds) return failed(trace, "서버 시각을 읽지 못했습니다");
  return clock_offset_for(trace, *server_seconds * 1000 - pc_ms);
}

}  // namespace orlune::auth
