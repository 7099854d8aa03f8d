/*
 * Runs the window's background jobs. run_job visits the Job variant, calls the matching operation,
 * passes the stop token to the operations that take one, and wraps the outcome in its message.
 * Jobs that have nothing to report to update give Nothing. The sign-out and settings helpers build
 * their messages here, and open_link only logs a refusal.
 */
#include "app/tasks.hpp"

#include <fmt/format.h>

#include "auth/device_code.hpp"
#include "auth/stored_login.hpp"
#include "client/shader_switch.hpp"
#include "developer/developer_accounts.hpp"
#include "events/log.hpp"
#include "game/status.hpp"
#include "os/browser.hpp"
#include "settings/settings.hpp"
#include "status/server_status.hpp"
#include "tasks/install_folder.hpp"
#include "tasks/play_task.hpp"
#include "tasks/snapshot.hpp"
#include "tasks/tasks.hpp"
#include "updater/installer.hpp"
#include "updater/update_check.hpp"

namespace orlune::app {
namespace {

// Merges the lambdas' call operators into one overload set for std::visit; as an aggregate it
// needs no constructor.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

Message microsoft_sign_out_task() {
  auth::sign_out();
  events::write_log(events::LOG_INFO, "Microsoft 로그아웃");
  // Nobody is signed in any more, so the access check says no without asking the host.
  return SignedOut{std::nullopt, developer::refresh_developer_access()};
}

Message save_settings_task(std::uint32_t memory_gb) {
  settings::SettingsPatch patch;
  patch.memory_gb = memory_gb;
  patch.close_launcher_on_game_start = true;
  Result<settings::Settings> saved = settings::update_settings(patch);
  // On failure the error text travels in the message; on success the value asked for is echoed
  // back rather than the one in the saved settings.
  if (!saved) return MemorySaved{fail(std::move(saved.error()))};
  return MemorySaved{memory_gb};
}

void open_link(std::string_view address) {
  // A refusal goes only to the log, so the caller gets no result to handle.
  Result<void> opened = os::open_in_browser(address);
  if (!opened)
    events::write_log(events::LOG_WARN, fmt::format("링크 열기 실패 · {} · {}", address, opened.error()));
}

Message run_job(const Job& job, std::stop_token stop) {
  return std::visit(
      Overloaded{
          [&](const jobs::RefreshLauncherState&) -> Message {
            // Each lambda names Message as its return type so that results of different
            // alternatives convert to the one type std::visit must return.
            return SnapshotLoaded{tasks::refresh_launcher_state_task(stop)};
          },
          [&](const jobs::FetchServerStatus&) -> Message {
            return ServerStatusLoaded{status::fetch_server_status_task(stop)};
          },
          [&](const jobs::UpdateCheck&) -> Message {
            updater::run_update_check(stop);
            return Nothing{};
          },
          [&](const jobs::GameState&) -> Message { return GameStatusLoaded{game::read_game_status(stop)}; },
          [&](const jobs::PrefetchDeveloperAccounts&) -> Message {
            tasks::prefetch_developer_accounts_task(stop);
            return Nothing{};
          },
          [&](const jobs::MicrosoftSignIn&) -> Message {
            tasks::SignInOutcome outcome = tasks::microsoft_sign_in_task(stop);
            // A failed sign-in reports developer as false, so a failure carries no developer
            // access.
            if (!outcome.result)
              return SignInFinished{std::unexpected(std::move(outcome.result.error())), false};
            return SignInFinished{Login(std::move(*outcome.result)), outcome.developer};
          },
          [](const jobs::MicrosoftSignOut&) -> Message { return microsoft_sign_out_task(); },
          [](const jobs::SaveSettings& save) -> Message { return save_settings_task(save.memory_gb); },
          [&](const jobs::ChooseInstallFolder&) -> Message {
            return InstallPathChosen{tasks::change_install_path(stop)};
          },
          [](const jobs::CopyLog&) -> Message { return Notice{tasks::copy_log_task()}; },
          [](const jobs::ReadShaders&) -> Message {
            return ShadersLoaded{shader_switch(client::shaders_enabled())};
          },
          [](const jobs::ToggleShaders& toggle) -> Message {
            Result<bool> now = client::toggle_shaders_task(toggle.on);
            // A failed toggle carries the error; on success the switch holds the state returned by
            // toggle_shaders_task, not toggle.on.
            if (!now) return ShadersChanged{fail(std::move(now.error()))};
            return ShadersChanged{ShaderSwitch{true, *now}};
          },
          [&](const jobs::Play& play) -> Message {
            return PlayFinished{
                tasks::play_task(play.install_request, play.need_folder, play.developer, stop)};
          },
          [&](const jobs::InstallLauncherUpdate&) -> Message {
            // Only the Exit answer ends the application, through update's Exit handler; any other
            // answer leaves the window as it is.
            if (updater::install_launcher_update_task() == updater::InstallAnswer::Exit) return Exit{};
            return Nothing{};
          },
          [](const jobs::OpenLink& link) -> Message {
            open_link(link.address);
            return Nothing{};
          },
          [](const jobs::ReopenLoginPage&) -> Message {
            auth::reopen_login_page();
            return Nothing{};
          },
      },
      job);
}

}  // namespace orlune::app
