/*
 * Computes the launcher's status of the current install folder and holds the process-wide running
 * and installing flags. read_game_status starts the runtime and loader checks asynchronously, runs
 * the client check on the calling thread (which asks for the release manifest), and then joins all
 * three. pack_is_current decides the client part by comparing the local marker with the manifest's
 * version and digest.
 */
#include "game/status.hpp"

#include <future>

#include "client/manifest.hpp"
#include "config/config.hpp"
#include "platform/platform_install.hpp"
#include "runtime/java_runtime.hpp"
#include "folders/folders.hpp"

namespace orlune::game {

namespace fs = std::filesystem;

std::atomic<bool> GAME_RUNNING{false};
std::atomic<bool> INSTALLING{false};

namespace {

// A thread of its own when one can be had, else run where the result is taken.
constexpr auto ANY_THREAD = std::launch::async | std::launch::deferred;

struct ClientCheck {
  std::string target_version;
  std::optional<std::string> installed_version;
  bool up_to_date = false;
};

// The installed version comes from the local marker whatever the fetch does; a failed fetch leaves
// target_sha1 empty, so only the versions are compared.
ClientCheck check_client(const fs::path& install, std::stop_token stop) {
  std::optional<client::Marker> marker = client::read_client_marker(install);
  ClientCheck check;
  if (marker) check.installed_version = marker->version;
  std::optional<std::string> target_sha1;
  // The status always asks for the release channel, whatever server is joined.
  auto manifest = client::fetch_client_manifest(config::endpoints().community_server_address, stop);
  if (manifest) {
    check.target_version = manifest->version;
    target_sha1 = manifest->sha1;
  } else {
    check.target_version = std::string(FALLBACK_RELEASE_VERSION);
  }
  check.up_to_date = pack_is_current(marker, check.target_version, target_sha1);
  return check;
}

}  // namespace

bool pack_is_current(const std::optional<client::Marker>& marker, std::string_view target_version,
                     const std::optional<std::string>& target_sha1) {
  // Example: a marker and a target both at version 1.9.69-addon, with no target digest, is
  // current; with a target digest the marker must hold an equal one, and a marker without a digest
  // fails.
  if (!marker || !marker->version || *marker->version != target_version) return false;
  if (!target_sha1) return true;
  return marker->pack_sha1 && *marker->pack_sha1 == *target_sha1;
}

GameStatus read_game_status(std::stop_token stop) {
  fs::path install = folders::game_dir();
  auto runtime = std::async(ANY_THREAD, [] { return runtime::read_installed_runtime().has_value(); });
  auto loader =
      std::async(ANY_THREAD, [install] { return platform::installed_platform(install).has_value(); });
  // Runs while the two async checks proceed; the gets below wait for them, or run them here if
  // they were deferred.
  ClientCheck client = check_client(install, stop);
  bool runtime_present = runtime.get();
  bool loader_present = loader.get();

  GameStatus status;
  status.target_version = std::move(client.target_version);
  status.installed_version = std::move(client.installed_version);
  status.up_to_date = client.up_to_date;
  status.ready = runtime_present && status.up_to_date && loader_present;
  status.game_running = GAME_RUNNING.load();
  status.installing = INSTALLING.load();
  return status;
}

void reset_game_flags_for_test() {
  GAME_RUNNING.store(false);
  INSTALLING.store(false);
}

}  // namespace orlune::game
