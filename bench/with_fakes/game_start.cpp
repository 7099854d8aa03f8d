// Times the game start on a current install (page cache warm, the launcher host a fake on 127.0.0.1)
// up to the fake game's process running, against the client pack sync alone and the check of the
// platform's files alone on the same install, and prints all three. The install has 300 pack files
// (about 1 GB) and the shape of Minecraft 1.21.1 with the loader: 110 libraries with digests (about
// 45 MB), 4,000 asset objects and a 25 MB client jar (synthetic bytes).
// Goals: start <= 1.1 x (sync + platform check) + 50 ms; platform check <= 150 ms.
//   bench_game_start [FILES] [KIB_PER_FILE] [ASSET_OBJECTS]
#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "client/sync.hpp"
#include "config/config.hpp"
#include "game/detached.hpp"
#include "game/start.hpp"
#include "game/status.hpp"
#include "os/os.hpp"
#include "platform/platform_install.hpp"
#include "folders/folders.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"
#include "support/ready_install.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orlune;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 300;
  std::size_t kib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 3400;
  std::size_t objects = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 4000;
  fs::path root = os::temp_dir() / fmt::format("orlune-bench-game-start-{}", std::random_device{}());
  fs::create_directories(root / "tmp");
  test::set_sandbox_root(root);
  ::setenv("ORLUNE_USER_DATA", (root / "user-data").c_str(), 1);
  ::setenv("TMPDIR", (root / "tmp").c_str(), 1);

  std::printf("making %zu pack files of %zu KiB, 110 libraries, %zu asset objects, a 25 MB client jar...\n",
              count, kib, objects);
  test::FakeServer host(test::FakeServer::Scheme::Http);
  test::ReadyInstall install(host, {.pack_files = count,
                                    .pack_file_bytes = kib * 1024,
                                    .extra_libraries = 106,
                                    .asset_objects = objects,
                                    .asset_bytes = 2048,
                                    .client_jar_bytes = 25 * 1000 * 1000});
  const std::string address = config::endpoints().community_server_address;
  settings::Settings settings;
  game::LaunchCredentials credentials{"bench-token", "0123456789abcdef0123456789abcdef", "Bench"};

  if (auto warm = client::sync_client_pack(install.install_dir(), address); !warm) {
    std::printf("sync failed: %s\n", warm.error().c_str());
    return 1;
  }
  if (auto warm = platform::ensure_platform_installed(install.install_dir(), install.java().program());
      !warm) {
    std::printf("platform check failed: %s\n", warm.error().c_str());
    return 1;
  }
  std::vector<double> sync_times, check_times, start_times;
  for (int round = 0; round < 5; ++round) {
    auto start = std::chrono::steady_clock::now();
    auto synced = client::sync_client_pack(install.install_dir(), address);
    sync_times.push_back(seconds_since(start));
    if (!synced) {
      std::printf("sync failed: %s\n", synced.error().c_str());
      return 1;
    }
    start = std::chrono::steady_clock::now();
    auto checked = platform::ensure_platform_installed(install.install_dir(), install.java().program());
    check_times.push_back(seconds_since(start));
    if (!checked) {
      std::printf("platform check failed: %s\n", checked.error().c_str());
      return 1;
    }
    start = std::chrono::steady_clock::now();
    auto started = game::start_game(credentials, settings, address);
    start_times.push_back(seconds_since(start));
    if (!started) {
      std::printf("start failed: %s\n", started.error().c_str());
      return 1;
    }
    game::wait_detached_tasks_for_test();  // the fake game ends at once
  }
  double sync = median(sync_times), check = median(check_times), start = median(start_times);
  double bound = 1.1 * (sync + check) + 0.05;
  std::printf("client pack sync alone: %.3f s median of 5\n", sync);
  std::printf("platform check alone: %.3f s median of 5; goal <= 0.150 s: %s\n", check,
              check <= 0.15 ? "met" : "missed");
  std::printf("start_game to the game process running: %.3f s median of 5\n", start);
  std::printf("goal start <= 1.1 x (sync + check) + 0.050 s = %.3f s: %s\n", bound,
              start <= bound ? "met" : "missed");
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
