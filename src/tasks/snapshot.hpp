// Everything the window needs after start, gathered once at boot.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>

#include "auth/records.hpp"
#include "game/status.hpp"
#include "settings/settings.hpp"

namespace orlune::tasks {

// The longest the snapshot waits for its developer-list refresh; the refresh itself goes on.
inline constexpr std::uint64_t SNAPSHOT_DEVELOPER_WAIT_MS = 2500;

struct LauncherSnapshot {
  settings::Settings settings;
  // The install folder in use (the override, else <user data>/game).
  std::filesystem::path install_dir;
  // The signed-in player, none when nobody is.
  std::optional<auth::Profile> account;
  game::GameStatus game_status;
  // The install's shader switch; none when its file cannot be read.
  std::optional<bool> shaders;
  // Signed in and on the developer list when the snapshot was taken.
  bool developer = false;

  bool operator==(const LauncherSnapshot&) const = default;
};

// Settings, saved login, (when signed in) an unforced developer-list refresh waited for at most
// SNAPSHOT_DEVELOPER_WAIT_MS, then game status and shader switch. Never fails. Blocks.
LauncherSnapshot refresh_launcher_state_task(std::stop_token stop = {});

}  // namespace orlune::tasks
