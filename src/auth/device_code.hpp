// The interactive sign-in (OAuth 2.0 device authorization grant): a device code, the verification
// page in the browser with the user code filled in, polls until the player has signed in there, then
// the Minecraft session and profile. One at a time.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/errors.hpp"
#include "auth/records.hpp"

namespace orlune::auth {

// Poll interval when the answer names none usable; a given 0 becomes 1.
inline constexpr std::uint64_t DEVICE_CODE_DEFAULT_INTERVAL_SECS = 5;

// Lifetime of the device code when the answer names none usable.
inline constexpr std::uint64_t DEVICE_CODE_DEFAULT_EXPIRES_SECS = 900;

// Step label of the device-code request.
inline constexpr std::string_view DEVICE_CODE_STEP = "Microsoft 기기 코드 요청";

// The sentence for a failure without a sentence of its own.
inline constexpr std::string_view SIGN_IN_FALLBACK_MESSAGE =
    "Microsoft 로그인에 실패했습니다. 다시 시도해 주세요.";

// The answer to a second sign-in while one runs.
inline constexpr std::string_view SIGN_IN_BUSY_MESSAGE = "로그인이 이미 진행 중입니다.";

// Signs the player out, signs a Microsoft account in through the browser and stores the login; a
// failure leaves the player signed out. A second call while one runs is refused at once.
std::expected<Profile, SignInFailure> sign_in_with_device_code(std::stop_token stop = {});

// Opens the running sign-in's verification page again; does nothing when none runs.
void reopen_login_page();

// The verification page with "otc=<user code>" added; the default page when the given address is
// missing or not https.
std::string verification_url(const std::optional<std::string>& verification_uri,
                             const std::optional<std::string>& user_code);

// The verification link of the running sign-in (PENDING_LOGIN_URL), none when idle.
std::optional<std::string> pending_login_url();

}  // namespace orlune::auth
