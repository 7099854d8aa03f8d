/*
 * Runs three blocking worker tasks: the device-code sign-in with its start and end logged, a
 * developer-list refresh only while a saved login exists, and the copy of the log's tail to the
 * clipboard.
 */
#include "tasks/tasks.hpp"

#include <fmt/format.h>

#include <exception>

#include "auth/device_code.hpp"
#include "auth/stored_login.hpp"
#include "developer/developer_accounts.hpp"
#include "events/log.hpp"
#include "tasks/facilities.hpp"

namespace orlune::tasks {

SignInOutcome microsoft_sign_in_task(std::stop_token stop) {
  events::write_log(events::LOG_INFO, "Microsoft 로그인 시작");
  auto signed_in = auth::sign_in_with_device_code(stop);
  if (!signed_in) {
    events::write_log(events::LOG_ERROR, fmt::format("Microsoft 로그인 실패 · {}",
                                                     auth::message_with_causes(signed_in.error())));
    return {std::move(signed_in), false};
  }
  events::write_log(events::LOG_INFO, fmt::format("Microsoft 로그인 성공 · {}", signed_in->name));
  // Reached only after a success; a failed sign-in returns developer false without touching the
  // list.
  bool developer = developer::refresh_developer_access(stop);
  return {std::move(signed_in), developer};
}

void prefetch_developer_accounts_task(std::stop_token stop) {
  if (auth::load_saved_login()) developer::refresh_developer_accounts(false, stop);
}

std::string copy_log_task() {
  std::string text;
  try {
    text = events::read_launcher_log_tail_blocking();
  } catch (const std::exception&) {
    // A failed read copies an empty text instead of ending the task, so the same notice still
    // comes back.
    text.clear();
  }
  (void)copy_to_clipboard(text);  // a clipboard failure changes nothing for the player
  return std::string(LOG_COPIED_NOTICE);
}

}  // namespace orlune::tasks
