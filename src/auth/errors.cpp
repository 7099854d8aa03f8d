/*
 * Turns sign-in failures into what the player reads and what the log keeps. auth_error_message
 * picks a Korean sentence by the error's kind, using XERR_MESSAGES for known Xbox refusal codes.
 * Where no sentence fits, it uses the fallback, or a clock-sync hint when the offset is non-zero.
 * format_auth_error gives the technical cause, and the clock note is appended to it.
 * message_with_causes joins the three parts of a SignInFailure into one multi-line text.
 */
#include "auth/errors.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace orlune::auth {

namespace {

// Builds the table indexed by code minus XERR_BASE, where the highest code used fills slot 11.
// Unassigned slots stay empty, and xerr_sentence treats them as unknown. Two adult-verification
// codes share one sentence.
std::array<std::string, 12> build_xerr_messages() {
  std::array<std::string, 12> m;
  const std::string adult =
      fmt::format("Xbox 성인 인증이 필요한 계정입니다. {} 에 로그인해 인증을 완료해 주세요.", XBOX_WEB_SITE);
  m[0x8015DC03 - XERR_BASE] = "Xbox에서 이용이 정지된 계정입니다.";
  m[0x8015DC05 - XERR_BASE] =
      fmt::format("보호자가 온라인 플레이를 허용하지 않은 계정입니다. {} 에서 권한을 바꿔 주세요.",
                  FAMILY_SETTINGS_ADDRESS);
  m[0x8015DC09 - XERR_BASE] = fmt::format(
      "Xbox 프로필이 없는 계정입니다. {} 에 로그인해 프로필을 먼저 만들어 주세요.", XBOX_WEB_SITE);
  m[0x8015DC0A - XERR_BASE] =
      fmt::format("Xbox 이용 약관에 동의하지 않은 계정입니다. {} 에 로그인해 동의해 주세요.", XBOX_WEB_SITE);
  m[0x8015DC0B - XERR_BASE] = "Xbox Live를 이용할 수 없는 지역의 계정입니다.";
  m[0x8015DC0C - XERR_BASE] = adult;
  m[0x8015DC0D - XERR_BASE] = adult;
  m[0x8015DC0E - XERR_BASE] =
      "만 18세 미만 계정입니다. 성인 계정의 가족 그룹에 추가된 뒤 다시 로그인해 주세요.";
  return m;
}

// Rounds half away from zero and clamps to the int64 range instead of overflowing the cast.
std::int64_t saturating_round(double value) {
  double rounded = std::round(value);  // halves away from zero
  if (!(rounded < 9223372036854775807.0)) return std::numeric_limits<std::int64_t>::max();
  if (rounded < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

std::optional<std::string_view> xerr_sentence(std::uint64_t code) {
  // The subtraction runs only once code >= XERR_BASE, so it cannot wrap; for example, 0x8015DC0F
  // gives slot 12, past the table, and so nullopt.
  if (code < XERR_BASE || code - XERR_BASE >= XERR_MESSAGES.size()) return std::nullopt;
  const std::string& sentence = XERR_MESSAGES[code - XERR_BASE];
  if (sentence.empty()) return std::nullopt;
  return sentence;
}

}  // namespace

const std::array<std::string, 12> XERR_MESSAGES = build_xerr_messages();

std::string format_auth_error(const AuthError& error) {
  switch (error.kind) {
    case AuthError::Kind::Xbox:
      return fmt::format("XErr: {}", error.xerr);
    case AuthError::Kind::TimedOut:
      return "Authentication failed, timed out";
    case AuthError::Kind::Http:
      return fmt::format("{} {}", error.status, error.text);
    default:
      return error.text;
  }
}

std::optional<std::string> clock_note(std::int64_t offset_ms) {
  if (offset_ms == 0) return std::nullopt;
  // Minutes of the offset, rounded and at least 1: 90000 ms gives 2 and 20000 ms gives 1. A
  // positive offset means the service is ahead, so the PC is slow.
  std::int64_t minutes = saturating_round(std::fabs(static_cast<double>(offset_ms)) / 60000.0);
  if (minutes < 1) minutes = 1;
  return fmt::format("PC 시계가 약 {}분 {}", minutes, offset_ms > 0 ? "느립니다" : "빠릅니다");
}

SignInFailure auth_error_message(const AuthError& error, std::string_view fallback, std::int64_t offset_ms,
                                 std::string_view last_step) {
  using Kind = AuthError::Kind;
  std::optional<std::string> note = clock_note(offset_ms);
  // Where the error has no sentence of its own, a non-zero clock offset replaces the generic
  // fallback with advice to synchronise the clock.
  auto fallback_sentence = [&]() -> std::string {
    if (note) return fmt::format("{}. 시간을 동기화한 뒤 다시 시도해 주세요.", *note);
    return std::string(fallback);
  };

  std::string message;
  switch (error.kind) {
    case Kind::UserFacing:
      message = error.text;
      break;
    case Kind::Xbox:
      if (auto sentence = xerr_sentence(error.xerr)) {
        message = std::string(*sentence);
      } else {
        message = fmt::format("Xbox Live 인증이 거부되었습니다. (XErr {})", error.xerr);
      }
      break;
    case Kind::TimedOut:
      message = "브라우저 로그인이 제한 시간 안에 끝나지 않았습니다. 다시 시도해 주세요.";
      break;
    case Kind::Network:
      message = std::string(SIGN_IN_NETWORK_MESSAGE);
      break;
    case Kind::Http:
      // Checked in order: 429 first, then 500 and above, then 400 and above. Any other status,
      // such as 200 or 0, gets the fallback sentence.
      if (error.status == 429) {
        message = "로그인 요청이 너무 많습니다. 잠시 후 다시 시도해 주세요.";
      } else if (error.status >= 500) {
        message =
            fmt::format("Xbox·Minecraft 인증 서버가 응답하지 않습니다. 잠시 후 다시 시도해 주세요. (HTTP {})",
                        error.status);
      } else if (error.status >= 400) {
        message = fmt::format("Xbox·Minecraft 인증이 거부되었습니다. (HTTP {})", error.status);
      } else {
        message = fallback_sentence();
      }
      break;
    case Kind::Browser:
      message = "기본 브라우저를 열 수 없습니다.";
      break;
    case Kind::LoginRequired:
    case Kind::Other:
      message = fallback_sentence();
      break;
  }

  std::string cause = format_auth_error(error);
  // The clock note is appended to the cause for every kind, not only when the fallback sentence is
  // chosen.
  if (note) cause = fmt::format("{} ← {}", cause, *note);
  return SignInFailure{std::move(message), std::move(cause), std::string(last_step)};
}

std::string message_with_causes(const SignInFailure& failure) {
  std::string text = failure.message;
  // Empty parts are skipped, so a failure with only a message stays one line.
  if (!failure.cause.empty()) text += fmt::format("\n원인 · {}", failure.cause);
  if (!failure.last_step.empty()) text += fmt::format("\n마지막 단계 · {}", failure.last_step);
  return text;
}

AuthResult<std::string> missing_xbox_user_error(std::optional<std::string> user_hash) {
  if (user_hash) return std::move(*user_hash);
  return std::unexpected(AuthError::other("Xbox 사용자 정보가 없습니다"));
}

}  // namespace orlune::auth
