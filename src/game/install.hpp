// The one-at-a-time install or update of the runtime, the game and the client pack.
#pragma once
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/result.hpp"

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

// Java runtime, then Minecraft with the loader, then the client pack of `address`, under
// INSTALL_LOCK with INSTALLING set; the first error text is returned unchanged.
Result<InstalledGame> install_or_update_game(std::string_view address, std::stop_token stop = {});

// Test-only: replace some steps; an empty member keeps the production step.
void set_install_steps_for_test(InstallSteps steps);

// Test-only: back to the production steps.
void reset_install_steps_for_test();

}  // namespace orlune::game
