// The sign-in's failures and the sentences the player reads for them (Xbox refusals, network, clock).
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orlune::auth {

// Where the refusal sentences send the player; written without a scheme.
inline constexpr std::string_view XBOX_WEB_SITE = "xbox.com";
inline constexpr std::string_view FAMILY_SETTINGS_ADDRESS = "account.microsoft.com/family";

// The sentence for a request that got no answer.
inline constexpr std::string_view SIGN_IN_NETWORK_MESSAGE =
    "Xbox·Minecraft 인증 서버에 연결하지 못했습니다. 네트워크 상태를 확인해 주세요.";

// A failure inside the sign-in, keeping its technical detail.
struct AuthError {
  enum class Kind : std::uint8_t { UserFacing, Xbox, TimedOut, Network, Http, LoginRequired, Browser, Other };

  Kind kind = Kind::Other;
  std::string text;          // UserFacing, Network, LoginRequired, Browser, Other; Http's body summary
  std::uint64_t xerr = 0;    // Xbox
  std::uint16_t status = 0;  // Http

  // A finished sentence for the player, shown unchanged.
  static AuthError user_facing(std::string text) { return {Kind::UserFacing, std::move(text), 0, 0}; }
  // Xbox Live refused with an error code.
  static AuthError xbox(std::uint64_t code) { return {Kind::Xbox, {}, code, 0}; }
  // The device code expired before the browser sign-in ended.
  static AuthError timed_out() { return {Kind::TimedOut, {}, 0, 0}; }
  // A request got no answer; the text is the error chain.
  static AuthError network(std::string chain) { return {Kind::Network, std::move(chain), 0, 0}; }
  // A failing status without an Xbox code.
  static AuthError http(std::string summary, std::uint16_t status) {
    return {Kind::Http, std::move(summary), 0, status};
  }
  // No usable refresh token, or the refresh was refused.
  static AuthError login_required(std::string text) { return {Kind::LoginRequired, std::move(text), 0, 0}; }
  // The default browser could not be opened.
  static AuthError browser(std::string text) { return {Kind::Browser, std::move(text), 0, 0}; }
  // Any other internal failure.
  static AuthError other(std::string text) { return {Kind::Other, std::move(text), 0, 0}; }

  bool operator==(const AuthError&) const = default;
};

// A value, or the sign-in's own failure.
template <class T>
using AuthResult = std::expected<T, AuthError>;

// How a failure leaves the sign-in: the sentence, the technical cause and the trace's last step.
struct SignInFailure {
  std::string message;
  std::string cause;
  std::string last_step;
  bool operator==(const SignInFailure&) const = default;
};

// First code with a sentence of its own; slot = code − XERR_BASE.
inline constexpr std::uint64_t XERR_BASE = 0x8015DC03;

// Sentences of known Xbox Live refusals; an empty slot has none.
extern const std::array<std::string, 12> XERR_MESSAGES;

// The text form: the payload, "XErr: N", "Authentication failed, timed out" or "STATUS SUMMARY".
std::string format_auth_error(const AuthError& error);

// "PC 시계가 약 N분 느립니다|빠릅니다" for a non-zero offset (service time − PC time, ms).
std::optional<std::string> clock_note(std::int64_t offset_ms);

// The player's sentence for the error (the fallback where it has none), with the clock note.
SignInFailure auth_error_message(const AuthError& error, std::string_view fallback, std::int64_t offset_ms,
                                 std::string_view last_step);

// Message, then "원인 · …" and "마지막 단계 · …" when present, one per line.
std::string message_with_causes(const SignInFailure& failure);

// The user hash, or Other "Xbox 사용자 정보가 없습니다" when there is none.
AuthResult<std::string> missing_xbox_user_error(std::optional<std::string> user_hash);

}  // namespace orlune::auth
