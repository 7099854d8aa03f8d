/*
 * Sends each sign-in request through send_with_log, which applies the shared time-out, counts the
 * attempt in the caller's AuthTrace and writes one log line per answer or failure, then turns the
 * answer into an AuthResponse. The trace belongs to the caller and is passed to every step, so its
 * attempt counts, request count and last_step build up over the whole operation. xbox_error_code
 * later classifies a non-success AuthResponse. It prefers the x-err header, then the body's XErr
 * number, and otherwise returns an Http error with a body summary. Durations come from the seam
 * clock, so tests control the logged times.
 */
#include "auth/requests.hpp"

#include <fmt/format.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "auth/seams.hpp"
#include "common/parse_json.hpp"
#include "events/log.hpp"
#include "net/error_text.hpp"

namespace orlune::auth {

namespace {

// Accepts only bytes 32 to 126 and tab, and an empty value passes. This keeps control characters
// and non-ASCII bytes of the x-err header out of the response and the log.
bool visible_ascii_or_tab(std::string_view value) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 32 || byte > 126)) return false;
  }
  return true;
}

// An unsigned 64-bit decimal with an optional leading "+"; nothing else.
std::optional<std::uint64_t> parse_xerr_header(std::string_view text) {
  // The '+' is stripped before the empty check, so "+" alone is rejected. Inputs such as "-5" or "
  // 5" fail the digit loop.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  // The digits are already checked, so from_chars fails here only on overflow. For example,
  // "18446744073709551616" (2^64) gives result_out_of_range and then nullopt.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

AuthTrace make_auth_trace(std::string_view label) {
  AuthTrace trace;
  trace.started = monotonic_now();
  trace.label = label;
  return trace;
}

std::string elapsed_text(std::uint64_t ms) {
  return ms < 10000 ? fmt::format("{}ms", ms) : fmt::format("{}초", (ms + 500) / 1000);
}

void log_info_or_warn(const AuthTrace& trace, bool warn, std::string message) {
  events::write_log(warn ? events::LOG_WARN : events::LOG_INFO, fmt::format("{} · {}", trace.label, message));
}

AuthResult<AuthResponse> send_with_log(net::Request request, AuthTrace& trace, std::string_view step_label,
                                       std::stop_token stop) {
  // The counter is keyed by the label view itself, so the label's characters must outlive the
  // trace. The second send of one step is logged as the label followed by "(2번째)".
  std::uint32_t n = ++trace.attempts[step_label];
  std::string step = n == 1 ? std::string(step_label) : fmt::format("{} ({}번째)", step_label, n);
  auto start = monotonic_now();
  // Every request gets the fixed sign-in time-out, and any timeout the caller set is overwritten.
  request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(SIGN_IN_REQUEST_TIMEOUT);

  // A body that breaks off still leaves the status of the answer.
  auto [result, head, body] = net::send_keeping_head(request, stop);

  // The call fails only when there is neither a complete answer nor a received head. The Network
  // error keeps the full error chain, while the log line gets only a snippet cut at 200.
  if (!result && !head) {
    std::string chain = net::error_chain_text(result.error());
    trace.last_step = fmt::format("{} · 연결 실패", step);
    log_info_or_warn(trace, true,
                     fmt::format("{} · {} · {}ms", trace.last_step, net::compact_snippet(chain, 200),
                                 elapsed_millis(start)));
    return std::unexpected(AuthError::network(std::move(chain)));
  }

  // A body that failed to arrive after a head still yields a response with the head's status and
  // an empty body. Callers therefore see, for example, HTTP 502 instead of a network error.
  const net::Response& answer = result ? *result : *head;
  AuthResponse response;
  response.status = static_cast<std::uint16_t>(answer.status);
  response.body = result ? std::move(body) : std::string();
  if (auto x_err = answer.header("x-err"); x_err && visible_ascii_or_tab(*x_err))
    response.x_err = std::move(x_err);

  // Only answered sends are counted, because connection failures return above.
  ++trace.requests;
  trace.last_step = fmt::format("{} · HTTP {}", step, response.status);
  std::uint64_t elapsed = elapsed_millis(start);
  // A 2xx status logs at INFO with the duration. Any other status logs at WARN with the x-err
  // header cut to 40 and a body summary. The response is returned either way, and the caller
  // decides what the status means.
  if (response.status >= 200 && response.status <= 299) {
    log_info_or_warn(trace, false, fmt::format("{} · {}ms", trace.last_step, elapsed));
  } else {
    std::string x_err_part = response.x_err
                                 ? fmt::format(" · x-err {}", net::compact_snippet(*response.x_err, 40))
                                 : std::string();
    log_info_or_warn(trace, true,
                     fmt::format("{} · {}ms{} · {}", trace.last_step, elapsed, x_err_part,
                                 net::summarize_error_body(response.body)));
  }
  return response;
}

AuthError xbox_error_code(const AuthResponse& response) {
  // The header wins over the body. An empty or non-numeric header falls through to the body's
  // XErr, which counts only as an unsigned JSON integer, so a negative or string XErr is ignored.
  if (response.x_err && !response.x_err->empty()) {
    if (auto code = parse_xerr_header(*response.x_err)) return AuthError::xbox(*code);
  }
  nlohmann::json body = common::parse_json_or_discarded(response.body);
  if (!body.is_discarded() && body.is_object()) {
    auto xerr = body.find("XErr");
    if (xerr != body.end() && xerr->is_number_unsigned()) return AuthError::xbox(xerr->get<std::uint64_t>());
  }
  // Without either code, the error is Http carrying the response status and a body summary.
  return AuthError::http(net::summarize_error_body(response.body), response.status);
}

}  // namespace orlune::auth
