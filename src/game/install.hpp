// The one-at-a-time install or update of the runtime, the game and the client pack.
#pragma once
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/seam.hpp"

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

// The steps in force: the production steps unless a test replaced them.
extern common::Seam<InstallSteps> INSTALL_STEPS;

// Test-only: replace some steps until the test ends; an empty member keeps the production step.
void set_install_steps_for_test(InstallSteps steps);

}  // namespace orlune::game
