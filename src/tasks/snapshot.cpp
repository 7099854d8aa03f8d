#include "tasks/snapshot.hpp"

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "auth/stored_login.hpp"
#include "client/shader_switch.hpp"
#include "common/stop_wait.hpp"
#include "developer/developer_accounts.hpp"
#include "folders/folders.hpp"
#include "game/detached.hpp"

namespace orlune::tasks {

namespace {

// Runs an unforced developer-list refresh on a thread of its own and waits for it at most
// SNAPSHOT_DEVELOPER_WAIT_MS; a slower refresh finishes on its own.
void refresh_developer_list_briefly(std::stop_token stop) {
  struct Finished {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
  };
  auto finished = std::make_shared<Finished>();
  auto started = game::run_detached([finished, stop] {
    try {
      developer::refresh_developer_accounts(false, stop);
    } catch (...) {
      // An abnormal end only leaves the list as it was.
    }
    std::lock_guard guard(finished->lock);
    finished->done = true;
    finished->changed.notify_all();
  });
  if (!started) return;
  std::unique_lock guard(finished->lock);
  common::wait_for_or_stop(finished->changed, guard, stop,
                           std::chrono::milliseconds(SNAPSHOT_DEVELOPER_WAIT_MS),
                           [&] { return finished->done; });
}

}  // namespace

LauncherSnapshot refresh_launcher_state_task(std::stop_token stop) {
  LauncherSnapshot snapshot;
  snapshot.settings = settings::load_settings();
  snapshot.account = auth::load_saved_login();
  if (snapshot.account) refresh_developer_list_briefly(stop);
  auto shaders = std::async(std::launch::async, [] { return client::shaders_enabled(); });
  snapshot.game_status = game::read_game_status(stop);
  snapshot.shaders = shaders.get();
  snapshot.install_dir = folders::game_dir();
  snapshot.developer = snapshot.account && developer::is_developer_account(snapshot.account->id);
  return snapshot;
}

}  // namespace orlune::tasks
