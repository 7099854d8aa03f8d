// The one-at-a-time install or update of the runtime, the game and the client pack.
#pragma once
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/seam.hpp"
#include "os/long_path_policy.hpp"

namespace orlune::game {

// Lets one install-or-update run at a time in the whole process; held across the whole run.
extern std::mutex INSTALL_LOCK;

// What a finished run leaves: the install folder it worked on, the Java executable, the loader id.
struct InstalledGame {
  std::filesystem::path install_dir;
  std::filesystem::path java;
  std::string loader_id;
};

// The three steps of a run. Each gets the one install folder taken when the run got the lock.
struct InstallSteps {
  std::function<Result<std::filesystem::path>(std::stop_token)> runtime;
  std::function<Result<std::string>(const std::filesystem::path& install, const std::filesystem::path& java,
                                    std::stop_token)>
      platform;
  std::function<Result<void>(const std::filesystem::path& install, std::string_view address, std::stop_token)>
      client;
};

// The deepest file that an install of Minecraft 1.21.1 with NeoForge 21.1.249 writes, below the
// install folder (a download first lands beside it with ".part" appended).
inline constexpr std::string_view DEEPEST_GAME_FILE =
    "libraries/io/netty/netty-transport-native-unix-common/4.1.97.Final/"
    "netty-transport-native-unix-common-4.1.97.Final.jar";

// The refusal of a folder whose path is too long for the game's files, with the folder on a line
// of its own.
inline constexpr std::string_view INSTALL_PATH_TOO_LONG_TEXT = os::INSTALL_PATH_TOO_LONG_TEXT;

// The refusal text when a game file below `install` (taken absolute) would pass the path limits;
// nullopt when all fit. Without the long-path policy that is the file's staging name or the folder
// that holds it (os::staged_file_fits); for Java, which declares no long-path awareness, a native
// library in the natives folder. Touches no file.
std::optional<std::string> long_install_path_refusal(const std::filesystem::path& install,
                                                     std::string_view game_file,
                                                     const os::PathLimits& limits);

// The same under the limits in force, for DEEPEST_GAME_FILE and each library that version files
// already in the folder name. Reads, never writes.
std::optional<std::string> long_install_path_refusal(const std::filesystem::path& install);

// Java runtime, then Minecraft with the loader, then the client pack of `address`, under
// INSTALL_LOCK with INSTALLING set; the first error text is returned unchanged. A folder that
// long_install_path_refusal refuses is refused before any step.
Result<InstalledGame> install_or_update_game(std::string_view address, std::stop_token stop = {});

// The steps in force: the production steps unless a test replaced them.
extern common::Seam<InstallSteps> INSTALL_STEPS;

// Test-only: replace some steps until the test ends; an empty member keeps the production step.
void set_install_steps_for_test(InstallSteps steps);

}  // namespace orlune::game
