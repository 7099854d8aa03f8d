// Background tasks of the window that carry launcher logic of their own. Each blocks its worker.
#pragma once
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/errors.hpp"
#include "auth/records.hpp"

namespace orlune::tasks {

// The notice of the log copy, shown whether or not anything reached the clipboard.
inline constexpr std::string_view LOG_COPIED_NOTICE = "로그를 복사했습니다.";

// The interactive sign-in's result and, after a success, whether the account may use the
// development server.
struct SignInOutcome {
  std::expected<auth::Profile, auth::SignInFailure> result;
  bool developer = false;
};

// Logs the start, runs the device-code sign-in and logs its end; a success then forces a
// developer-list refresh for the new account.
SignInOutcome microsoft_sign_in_task(std::stop_token stop = {});

// Refreshes the developer list for a signed-in player (at most once a minute); nothing otherwise.
void prefetch_developer_accounts_task(std::stop_token stop = {});

// Puts the end of the launcher log on the clipboard; always gives LOG_COPIED_NOTICE.
std::string copy_log_task();

}  // namespace orlune::tasks
