#include "game/install.hpp"

#include <algorithm>
#include <vector>

#include "client/sync.hpp"
#include "folders/folders.hpp"
#include "game/command_line.hpp"
#include "game/status.hpp"
#include "os/os.hpp"
#include "platform/game_files.hpp"
#include "platform/neoforge_installer.hpp"
#include "platform/platform_install.hpp"
#include "runtime/java_runtime.hpp"
#include "version/version.hpp"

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

// Room for the name of a native library that the game writes into its natives folder and Java
// loads from there: LWJGL's names ("lwjgl_opengl.dll") and JNA's "jna" + up to 20 digits + ".dll".
constexpr std::size_t NATIVE_NAME_UNITS = 32;

// The refusal for the files below the install folder, the folder resolved and the natives checked
// once for all of them.
std::optional<std::string> refusal_for(const fs::path& install, const std::vector<std::string>& game_files,
                                       const os::PathLimits& limits) {
  const fs::path folder = os::full_path(install).value_or(install);
  // MAX_PATH counts the terminating NUL.
  constexpr std::size_t MOST = os::MAX_PATH_UNITS - 1;
  bool too_long = std::any_of(game_files.begin(), game_files.end(), [&](const std::string& file) {
    return !os::staged_file_fits(folder / os::path_from_utf8(file), limits);
  });
  if (limits.java_held_to_max_path) {
    too_long |=
        os::path_units(natives_dir(folder, platform::neoforge_loader_id())) + 1 + NATIVE_NAME_UNITS > MOST;
  }
  if (!too_long) return std::nullopt;
  return os::install_path_too_long_text(folder);
}

}  // namespace

std::optional<std::string> long_install_path_refusal(const fs::path& install, std::string_view game_file,
                                                     const os::PathLimits& limits) {
  return refusal_for(install, {std::string(game_file)}, limits);
}

std::optional<std::string> long_install_path_refusal(const fs::path& install) {
  const os::PathLimits limits = os::path_limits();
  std::vector<std::string> files{std::string(DEEPEST_GAME_FILE)};
  // Version files already in the folder may name a deeper library, or one in a deeper folder; only
  // the launcher's own limit asks for them.
  if (!limits.long_paths_enabled) {
    if (auto version = version::load_version(install, platform::neoforge_loader_id())) {
      for (const version::Library& library : version->libraries) files.push_back("libraries/" + library.path);
    }
  }
  return refusal_for(install, files, limits);
}

common::Seam<InstallSteps> INSTALL_STEPS(production_steps);

Result<InstalledGame> install_or_update_game(std::string_view address, std::stop_token stop) {
  InstallSteps steps = INSTALL_STEPS.get();
  std::unique_lock lock(INSTALL_LOCK);
  InstallingFlag installing;
  // The folder picker may change the install folder meanwhile; this run keeps the one it started on.
  InstalledGame game;
  game.install_dir = folders::game_dir();
  // Before anything is written: a path that Windows refuses halfway would fail as a download.
  if (auto refused = long_install_path_refusal(game.install_dir)) return fail(*refused);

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
