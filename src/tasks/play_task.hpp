// The background work behind the main button: a folder when needed, then an install or update for
// the community server, or a launch for the chosen server.
#pragma once
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "auth/records.hpp"
#include "game/status.hpp"
#include "tasks/install_folder.hpp"

namespace orlune::tasks {

// The launch flow finished: the game was started, or was already running.
struct Launched {
  bool operator==(const Launched&) const = default;
};
// The install or update finished; the status read afterwards.
struct Installed {
  game::GameStatus status;
  bool operator==(const Installed&) const = default;
};
// The folder picker was cancelled.
struct NoFolder {
  bool operator==(const NoFolder&) const = default;
};
// The finished text of what failed.
struct Failed {
  std::string text;
  bool operator==(const Failed&) const = default;
};

using PlayOutcome = std::variant<Launched, Installed, NoFolder, Failed>;

struct PlayResult {
  // The folder chosen at the start of this run, with its status; absent when none was asked for or
  // the question ended without a choice.
  std::optional<ChosenFolder> chosen_folder;
  // Only after a failure: the saved login read afresh (none when the failure signed the player out).
  std::optional<std::optional<auth::Profile>> account;
  PlayOutcome outcome;

  bool operator==(const PlayResult&) const = default;
};

inline constexpr std::string_view INSTALL_CHECKING_TEXT = "게임 파일 확인 중";

// One press of the main button. `install_request` present (its word does not matter) asks for an
// install or update of the community server's game; `need_folder` asks for a folder first;
// `developer` launches the development server whatever else is asked. Never fails as a whole.
PlayResult play_task(std::optional<std::string> install_request, bool need_folder, bool developer,
                     std::stop_token stop = {});

}  // namespace orlune::tasks
