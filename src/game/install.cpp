#include "game/install.hpp"

#include "client/sync.hpp"
#include "folders/folders.hpp"
#include "game/status.hpp"
#include "platform/game_files.hpp"
#include "platform/platform_install.hpp"
#include "runtime/java_runtime.hpp"

namespace orlune::game {

namespace fs = std::filesystem;

std::mutex INSTALL_LOCK;

namespace {

InstallSteps production_steps() {
  InstallSteps steps;
  steps.runtime = [](std::stop_token stop) { return runtime::ensure_java_runtime(stop); };
  steps.platform = [](const fs::path& install, const fs::path& java, std::stop_token stop) {
    return platform::ensure_platform_installed(install, java, stop);
  };
  steps.client = [](const fs::path& install, std::string_view address, std::stop_token stop) {
    return client::sync_client_pack(install, address, stop);
  };
  return steps;
}

// Clears INSTALLING when the run leaves, by any path; declared after the lock so it runs first.
struct InstallingFlag {
  InstallingFlag() { INSTALLING.store(true); }
  ~InstallingFlag() { INSTALLING.store(false); }
  InstallingFlag(const InstallingFlag&) = delete;
  InstallingFlag& operator=(const InstallingFlag&) = delete;
};

}  // namespace

common::Seam<InstallSteps> INSTALL_STEPS(production_steps);

Result<InstalledGame> install_or_update_game(std::string_view address, std::stop_token stop) {
  InstallSteps steps = INSTALL_STEPS.get();
  std::unique_lock lock(INSTALL_LOCK);
  InstallingFlag installing;
  // The folder picker may change the install folder meanwhile; this run keeps the one it started on.
  InstalledGame game;
  game.install_dir = folders::game_dir();

  auto java = steps.runtime(stop);
  // The runtime's download tells a stop as a failed request; it is the install's cancellation.
  if (!java)
    return fail(stop.stop_requested() ? std::string(platform::INSTALL_CANCELLED_TEXT) : java.error());
  game.java = std::move(*java);
  auto loader = steps.platform(game.install_dir, game.java, stop);
  if (!loader) return fail(loader.error());
  game.loader_id = std::move(*loader);
  if (auto synced = steps.client(game.install_dir, address, stop); !synced) return fail(synced.error());
  return game;
}

void set_install_steps_for_test(InstallSteps steps) {
  InstallSteps in_force = production_steps();
  common::take_held_members(in_force, std::move(steps), &InstallSteps::runtime, &InstallSteps::platform,
                            &InstallSteps::client);
  INSTALL_STEPS.replace(std::move(in_force));
}

}  // namespace orlune::game
