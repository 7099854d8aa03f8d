// The game start: credentials in, the command line built and the game process started.
#pragma once
#include <stop_token>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "settings/settings.hpp"

namespace orlune::game {

// What the launch flow hands to the game start once the account's session is valid.
struct LaunchCredentials {
  std::string access_token;
  std::string profile_id;  // 32 hexadecimal digits, no dashes
  std::string player_name;

  bool operator==(const LaunchCredentials&) const = default;
};

// Brings the install up to date for `address` (blank: the community server), builds the command
// line and starts the game joined to that server, followed by the monitors. Success at once, with
// nothing started, when the game already runs.
Result<void> start_game(const LaunchCredentials& credentials, const settings::Settings& settings,
                        std::string_view address, std::stop_token stop = {});

}  // namespace orlune::game
