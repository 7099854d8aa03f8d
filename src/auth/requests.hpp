// The one sender of the sign-in's service requests and the trace that every sign-in operation keeps.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/errors.hpp"
#include "net/http.hpp"

namespace orlune::auth {

// Time-out of every sign-in request (and of each device-code poll).
inline constexpr std::chrono::seconds SIGN_IN_REQUEST_TIMEOUT{30};

// Labels of the two operations; every line of an operation starts with its label and " · ".
inline constexpr std::string_view SIGN_IN_LABEL = "로그인";
inline constexpr std::string_view LAUNCH_AUTH_LABEL = "실행 인증";

// The trace of one sign-in operation, passed by reference to every step.
struct AuthTrace {
  std::string last_poll_note;  // summary of the last logged poll failure
  std::string last_step;       // outcome of the last step, for the failure text
  std::chrono::steady_clock::time_point started;
  std::optional<std::chrono::steady_clock::time_point> waiting_since;  // first pending poll
  std::string_view label;
  std::map<std::string_view, std::uint32_t> attempts;  // sends per step label
  std::uint32_t requests = 0;                          // answered send_with_log requests
  std::uint32_t polls = 0;                             // answered device-code polls
};

// A fresh trace for the operation of that label, started now.
AuthTrace make_auth_trace(std::string_view label);

// A service's answer, whatever its status.
struct AuthResponse {
  std::uint16_t status = 0;
  std::string body;                  // empty when reading the body failed
  std::optional<std::string> x_err;  // the x-err header when it is visible ASCII or tab
};

// Sends the request with the sign-in time-out, counts it in the trace and logs one line; only a
// request without answer fails (Network, with the error chain).
AuthResult<AuthResponse> send_with_log(net::Request request, AuthTrace& trace, std::string_view step_label,
                                       std::stop_token stop = {});

// "<label> · <message>" at WARN or INFO.
void log_info_or_warn(const AuthTrace& trace, bool warn, std::string message);

// An operation's duration for its closing line: "{}ms" below 10 s, else "{}초" rounded.
std::string elapsed_text(std::uint64_t ms);

// Xbox with the code of the x-err header or of the body's XErr number, else Http with the body summary.
AuthError xbox_error_code(const AuthResponse& response);

}  // namespace orlune::auth
