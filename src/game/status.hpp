// The game status of the install folder in use and the process-wide running and installing flags.
#pragma once
#include <atomic>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "client/marker.hpp"

namespace orlune::game {

// Set by the game start once the game process runs, cleared only by the exit monitor.
extern std::atomic<bool> GAME_RUNNING;

// Set while an install-or-update run holds INSTALL_LOCK.
extern std::atomic<bool> INSTALLING;

// Stands in for the release manifest when it can't be fetched; it has no pack digest.
inline constexpr std::string_view FALLBACK_RELEASE_VERSION = "1.9.69-addon";

// The launcher's summary of the install folder in use, computed afresh on every read.
struct GameStatus {
  std::string target_version;
  std::optional<std::string> installed_version;
  bool up_to_date = false;
  bool ready = false;
  bool game_running = false;
  bool installing = false;

  bool operator==(const GameStatus&) const = default;
};

// The installed pack is the release: same version, and the same digest when the release has one
// (both compared byte for byte, case included).
bool pack_is_current(const std::optional<client::Marker>& marker, std::string_view target_version,
                     const std::optional<std::string>& target_sha1);

// Runs the runtime, client and loader checks at once; never fails (an unreachable manifest gives
// the fallback release, unlogged).
GameStatus read_game_status(std::stop_token stop = {});

// Test-only: both flags clear.
void reset_game_flags_for_test();

}  // namespace orlune::game
