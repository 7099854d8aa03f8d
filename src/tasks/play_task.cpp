#include "tasks/play_task.hpp"

#include <fmt/format.h>

#include "auth/stored_login.hpp"
#include "config/config.hpp"
#include "events/events.hpp"
#include "events/log.hpp"
#include "game/install.hpp"
#include "game/launch.hpp"
#include "settings/settings.hpp"

namespace orlune::tasks {

namespace {

PlayOutcome launch_outcome(const Result<void>& launched) {
  if (launched) return Launched{};
  return Failed{launched.error()};
}

// The install or update of the community server's game; the status afterwards.
Result<game::GameStatus> install_request(std::stop_token stop) {
  game::GameStatus status = game::read_game_status(stop);
  if (status.game_running) return status;
  settings::Settings settings = settings::load_settings();
  if (!settings.install_path && !status.ready) return fail(std::string(game::NO_INSTALL_FOLDER_TEXT));

  events::write_log(events::LOG_INFO,
                    fmt::format("게임 받기 요청 · {} → {}", status.installed_version.value_or("없음"),
                                status.target_version.empty() ? "?" : status.target_version));
  events::emit_progress(events::ProgressPhase::Client, events::ProgressState::Working,
                        std::string(INSTALL_CHECKING_TEXT), 0);
  // The community server's address is the key to the release client pack.
  auto installed = game::install_or_update_game(config::endpoints().community_server_address, stop);
  if (!installed) return fail(installed.error());
  return game::read_game_status(stop);
}

// What the press asks for once there is a folder.
PlayOutcome run_request(const std::optional<std::string>& install_request_word, bool developer,
                        std::stop_token stop) {
  // The development target ignores an install request: its launch brings its own pack up to date.
  if (developer) return launch_outcome(game::launch_game(true, stop));
  if (!install_request_word) return launch_outcome(game::launch_game(false, stop));
  auto status = install_request(stop);
  if (!status) {
    events::write_log(events::LOG_ERROR, fmt::format("게임 받기 실패 · {}", status.error()));
    return Failed{status.error()};
  }
  return Installed{std::move(*status)};
}

}  // namespace

PlayResult play_task(std::optional<std::string> install_request_word, bool need_folder, bool developer,
                     std::stop_token stop) {
  PlayResult result;
  if (need_folder) {
    auto changed = change_install_path(stop);
    if (changed && !*changed) {
      result.outcome = NoFolder{};
      return result;  // no login reload after a cancelled picker
    }
    if (changed) {
      result.chosen_folder = std::move(**changed);
    } else {
      result.outcome = Failed{changed.error()};
    }
  }
  if (!need_folder || result.chosen_folder)
    result.outcome = run_request(install_request_word, developer, stop);
  // A failed launch may have signed the player out; the window learns it here.
  if (std::holds_alternative<Failed>(result.outcome)) result.account = auth::load_saved_login();
  return result;
}

}  // namespace orlune::tasks
