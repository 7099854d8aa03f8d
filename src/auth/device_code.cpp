/*
 * Runs the interactive Microsoft sign-in by the device authorization grant.
 * sign_in_with_device_code takes a try-lock so only one run proceeds, signs out and measures the
 * clock offset. run_sign_in then requests a device code and publishes and opens the verification
 * link. poll_for_token polls the token endpoint until the grant ends, and the Microsoft token is
 * turned into a Minecraft session and profile. Tokens and the account file are saved only after
 * every step succeeds. The pending link sits under its own mutex so reopen_login_page can read it
 * while the run polls; it is cleared when the run ends either way.
 */
#include "auth/device_code.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>

#include "auth/clock_skew.hpp"
#include "auth/requests.hpp"
#include "auth/seams.hpp"
#include "auth/session.hpp"
#include "auth/stored_login.hpp"
#include "common/json_member.hpp"
#include "common/parse_json.hpp"
#include "config/config.hpp"
#include "events/log.hpp"
#include "net/error_text.hpp"
#include "net/form.hpp"
#include "net/http.hpp"
#include "os/browser.hpp"

namespace orlune::auth {

namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// One permit: the whole interactive sign-in holds it.
std::mutex SIGN_IN_LOCK;

// Guards PENDING_LOGIN_URL, which holds the link from when run_sign_in publishes it until
// sign_in_with_device_code clears it.
std::mutex PENDING_LOGIN_URL_LOCK;
std::optional<std::string> PENDING_LOGIN_URL;

// Beyond any real lifetime or interval, and small enough for milliseconds in 64 bits.
constexpr std::uint64_t MAX_SECONDS = 1'000'000'000;

void set_pending_login_url(std::optional<std::string> url) {
  std::lock_guard lock(PENDING_LOGIN_URL_LOCK);
  PENDING_LOGIN_URL = std::move(url);
}

// A non-negative JSON integer, else nullopt (fractions, texts, negatives).
std::optional<std::uint64_t> whole_seconds(const json& answer, std::string_view name) {
  auto it = answer.find(name);
  if (it == answer.end() || !it->is_number_unsigned()) return std::nullopt;
  // Clamped to MAX_SECONDS so multiplying by 1000 later cannot overflow; for example, 5 stays 5
  // and 10^12 becomes 10^9.
  return std::min(it->get<std::uint64_t>(), MAX_SECONDS);
}

// Gives 0 when the readings are out of order, so the unsigned count never wraps.
std::uint64_t millis_between(Clock::time_point from, Clock::time_point to) {
  if (to < from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<milliseconds>(to - from).count());
}

std::uint64_t rounded_seconds(std::uint64_t ms) {
  // Rounds half up: 1499 ms gives 1 and 1500 ms gives 2.
  return (ms + 500) / 1000;
}

// The parsed device-code answer; only device_code is required, and interval and expires_in keep
// their defaults when absent or unusable.
struct DeviceCode {
  std::string device_code;
  std::optional<std::string> user_code;
  std::optional<std::string> verification_uri;
  std::uint64_t interval = DEVICE_CODE_DEFAULT_INTERVAL_SECS;
  std::uint64_t expires_in = DEVICE_CODE_DEFAULT_EXPIRES_SECS;
};

AuthResult<DeviceCode> request_device_code(AuthTrace& trace, std::stop_token stop) {
  net::Request request;
  request.method = net::Method::Post;
  request.url = config::endpoints().msa_device_code_url;
  request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  request.body = net::form_urlencode(
      {{"scope", xbox_scope()}, {"client_id", msa_client_id()}, {"response_type", "device_code"}});
  auto answer = send_with_log(std::move(request), trace, DEVICE_CODE_STEP, stop);
  if (!answer) return std::unexpected(answer.error());
  // A non-2xx status becomes whatever xbox_error_code builds from the answer.
  if (answer->status < 200 || answer->status > 299) return std::unexpected(xbox_error_code(*answer));
  json body = common::parse_json_or_discarded(answer->body);
  if (body.is_discarded()) {
    return std::unexpected(AuthError::other(fmt::format("응답을 읽지 못했습니다 (HTTP {})", answer->status)));
  }
  // A JSON value that is not an object counts the same as a missing code.
  if (!body.is_object()) return std::unexpected(AuthError::other("기기 코드가 없습니다"));
  auto device_code = common::json_text(body, "device_code");
  if (!device_code) return std::unexpected(AuthError::other("기기 코드가 없습니다"));

  DeviceCode code;
  code.device_code = std::move(*device_code);
  code.user_code = common::json_text(body, "user_code");
  code.verification_uri = common::json_text(body, "verification_uri");
  // An interval of 0 would poll with no wait, so it becomes 1 second.
  if (auto interval = whole_seconds(body, "interval")) code.interval = *interval == 0 ? 1 : *interval;
  if (auto expires = whole_seconds(body, "expires_in")) code.expires_in = *expires;
  return code;
}

// The errors after which polling cannot succeed. Any other error, apart from the pending and
// slow_down answers handled earlier, is logged and polled again.
bool ends_sign_in(std::string_view error) {
  return error == "authorization_declined" || error == "expired_token" || error == "bad_verification_code" ||
         error == "access_denied";
}

// Polls the token endpoint until the player signed in, the code is refused or the deadline passed.
AuthResult<Token> poll_for_token(const DeviceCode& code, Clock::time_point deadline, AuthTrace& trace,
                                 std::stop_token stop) {
  net::Request request;
  request.method = net::Method::Post;
  request.url = fmt::format("{}?client_id={}", config::endpoints().msa_token_url, msa_client_id());
  request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  request.body = net::form_urlencode({{"client_id", msa_client_id()},
                                      {"device_code", code.device_code},
                                      {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}});
  request.timeout = std::chrono::duration_cast<milliseconds>(SIGN_IN_REQUEST_TIMEOUT);

  for (;;) {
    // The deadline is checked before each sleep, so a poll may still start up to one interval
    // after the deadline.
    if (monotonic_now() >= deadline) return std::unexpected(AuthError::timed_out());
    // A full interval passes even before the first poll; sleep_for returning false ends the run as
    // an interruption.
    if (!sleep_for(milliseconds(code.interval * 1000), stop)) {
      return std::unexpected(AuthError::other("로그인이 중단되었습니다"));
    }

    const Clock::time_point poll_start = monotonic_now();
    auto [result, head, body] = net::send_keeping_head(request, stop);
    // With no answer at all, a stop ends the run. Any other transport failure is logged and
    // retried after the next interval, so a dropped connection does not end the sign-in before the
    // deadline.
    if (!result && !head) {
      if (stop.stop_requested()) return std::unexpected(AuthError::other("로그인이 중단되었습니다"));
      trace.last_step = "브라우저 로그인 확인 · 연결 실패";
      log_info_or_warn(trace, true,
                       fmt::format("{} · {} · {}ms", trace.last_step,
                                   net::compact_snippet(net::error_chain_text(result.error()), 200),
                                   millis_between(poll_start, monotonic_now())));
      continue;
    }
    // A body that broke off counts as empty, like an unreadable one.
    if (!result) body.clear();
    const auto status = static_cast<std::uint16_t>(result ? result->status : head->status);
    json answer = common::parse_json_or_discarded(body);
    // Unreadable JSON becomes null, so the object check below finds no error member.
    if (answer.is_discarded()) answer = nullptr;
    ++trace.polls;

    auto error = answer.is_object() ? common::json_text(answer, "error") : std::nullopt;
    if (error) {
      // Both answers keep polling at the same interval; only the first one records when waiting
      // began and logs it.
      if (*error == "authorization_pending" || *error == "slow_down") {
        if (!trace.waiting_since) {
          trace.waiting_since = poll_start;
          trace.last_step = "브라우저 로그인 대기";
          log_info_or_warn(trace, false, "브라우저 로그인 대기 중");
        }
        continue;
      }
      trace.last_step = fmt::format("브라우저 로그인 확인 · HTTP {}", status);
      std::string summary = net::summarize_error_body(body);
      // An error summary identical to the previous poll's is not logged again.
      if (summary != trace.last_poll_note) {
        log_info_or_warn(trace, true, fmt::format("{} · {}", trace.last_step, summary));
      }
      trace.last_poll_note = std::move(summary);
      if (ends_sign_in(*error)) {
        return std::unexpected(AuthError::other(
            fmt::format("Failed to acquire authorization code from device token ({})", *error)));
      }
      continue;
    }

    // A success without an error member must carry a readable token, or the run ends.
    if (status >= 200 && status <= 299) {
      auto token = token_from_json(answer);
      if (!token) return std::unexpected(AuthError::other("Microsoft 토큰을 읽지 못했습니다"));
      trace.last_step = "브라우저 로그인 완료";
      // Waiting is measured from the first pending answer, or from this poll if the first answer
      // already succeeded; for example, 61400 ms logs 61 seconds.
      std::uint64_t waited = millis_between(trace.waiting_since.value_or(poll_start), monotonic_now());
      log_info_or_warn(
          trace, false,
          fmt::format("{} · 대기 {}초 · 확인 {}회", trace.last_step, rounded_seconds(waited), trace.polls));
      return std::move(*token);
    }

    // Any other status without an error member is logged every time and polled again.
    trace.last_step = fmt::format("브라우저 로그인 확인 · HTTP {}", status);
    log_info_or_warn(trace, true, fmt::format("{} · {}", trace.last_step, net::summarize_error_body(body)));
  }
}

// Steps after the clock check; any AuthError ends the run.
AuthResult<Profile> run_sign_in(AuthTrace& trace, std::int64_t offset_ms, std::stop_token stop) {
  auto code = request_device_code(trace, stop);
  if (!code) return std::unexpected(code.error());

  const std::string link = verification_url(code->verification_uri, code->user_code);
  set_pending_login_url(link);

  // Rounds the lifetime to the nearest minute: 900 s gives 15, and under 30 s gives 0, which drops
  // the limit from the log line.
  const std::uint64_t minutes = (code->expires_in + 30) / 60;
  log_info_or_warn(trace, false,
                   fmt::format("브라우저 로그인 페이지 열기 · {}{}", net::redact_url(link),
                               minutes == 0 ? std::string() : fmt::format(" · 제한 {}분", minutes)));

  if (auto opened = os::open_in_browser(link); !opened) {
    log_info_or_warn(trace, true, fmt::format("브라우저 열기 실패 · {}", opened.error()));
    return std::unexpected(AuthError::browser(opened.error()));
  }

  const std::uint64_t lifetime_ms = code->expires_in * 1000;
  // The deadline falls 100 ms short of the code's lifetime; for example, 900 s gives 899900 ms. A
  // lifetime of 0 puts the deadline at now, so the first check times out.
  const Clock::time_point deadline = monotonic_now() + milliseconds(lifetime_ms == 0 ? 0 : lifetime_ms - 100);

  auto msa = poll_for_token(*code, deadline, trace, stop);
  if (!msa) return std::unexpected(msa.error());

  Tokens tokens;
  tokens.msa = std::move(*msa);
  auto mc = ensure_minecraft_session(tokens, trace, offset_ms, stop);
  if (!mc) return std::unexpected(mc.error());

  // The session's access token is used for the profile before mc is moved into tokens. The token
  // cache is written only once both steps have succeeded.
  auto profile = fetch_minecraft_profile(trace, mc->access_token, stop);
  if (!profile) return std::unexpected(profile.error());

  tokens.mc = std::move(*mc);
  save_token_cache(tokens);
  return profile;
}

}  // namespace

std::string verification_url(const std::optional<std::string>& verification_uri,
                             const std::optional<std::string>& user_code) {
  // Only an https page may reach the browser; anything else falls back to the default page.
  std::string base = verification_uri && os::is_browser_url(*verification_uri)
                         ? *verification_uri
                         : config::endpoints().msa_verification_url;
  if (!user_code) return base;
  // Uses & when the base already has a query: a page ending in ?x=1 gets &otc=CODE.
  const char* separator = base.find('?') != std::string::npos ? "&" : "?";
  return fmt::format("{}{}otc={}", base, separator, net::form_urlencode_component(*user_code));
}

std::optional<std::string> pending_login_url() {
  std::lock_guard lock(PENDING_LOGIN_URL_LOCK);
  return PENDING_LOGIN_URL;
}

std::expected<Profile, SignInFailure> sign_in_with_device_code(std::stop_token stop) {
  // try_to_lock makes a concurrent second call fail at once with the busy message instead of
  // waiting.
  std::unique_lock permit(SIGN_IN_LOCK, std::try_to_lock);
  if (!permit.owns_lock()) return std::unexpected(SignInFailure{std::string(SIGN_IN_BUSY_MESSAGE), {}, {}});

  AuthTrace trace = make_auth_trace(SIGN_IN_LABEL);
  // Signing out first means a failed run leaves no earlier login behind.
  sign_out();
  // This one offset feeds the Xbox requests and the clock note of any failure message.
  const std::int64_t offset_ms = check_clock_skew(trace, stop);

  auto profile = run_sign_in(trace, offset_ms, stop);
  // Cleared on success and on failure alike, while the permit is still held.
  set_pending_login_url(std::nullopt);
  if (!profile) {
    sign_out();
    return std::unexpected(
        auth_error_message(profile.error(), SIGN_IN_FALLBACK_MESSAGE, offset_ms, trace.last_step));
  }

  save_account_file(*profile);
  log_info_or_warn(trace, false,
                   fmt::format("완료 · {} · {} · 인증 요청 {}회", profile->name,
                               elapsed_text(elapsed_millis(trace.started)), trace.requests));
  return std::move(*profile);
}

void reopen_login_page() {
  std::optional<std::string> link = pending_login_url();
  if (!link) return;
  (void)os::open_in_browser(*link);
  events::write_log(events::LOG_INFO, "로그인 · 브라우저 로그인 페이지 다시 열기");
}

}  // namespace orlune::auth
