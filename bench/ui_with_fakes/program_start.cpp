// The launcher program in this process, drawn offscreen, with every peer a fake on 127.0.0.1:
// the time from process start to the first frame painted, and the resident memory 5 s after the
// window opened, when the boot jobs (snapshot, server status, update check) are done.
// Goals: first frame under 250 ms, idle resident memory under 70 MB.
//   bench_program_start
#include <fmt/format.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "app/entry.hpp"
#include "config/config.hpp"
#include "os/os.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orlune;
using Clock = std::chrono::steady_clock;

// Seconds since the process started, from the kernel's start time of this process.
double process_age_ms() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close = text.rfind(')');
  std::string rest = text.substr(close + 2);
  std::size_t field = 3;  // rest starts at field 3 (state)
  std::size_t at = 0;
  while (field < 22) {
    at = rest.find(' ', at) + 1;
    ++field;
  }
  double start_ticks = std::strtod(rest.c_str() + at, nullptr);
  std::ifstream uptime_file("/proc/uptime");
  double uptime = 0;
  uptime_file >> uptime;
  return (uptime - start_ticks / static_cast<double>(::sysconf(_SC_CLK_TCK))) * 1000.0;
}

double resident_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

double FIRST_FRAME_MS = -1;

// Watches the application for the window's first paint, then measures the memory later on.
class Probe : public QObject {
 public:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() == QEvent::Paint && FIRST_FRAME_MS < 0 && target->isWidgetType()) {
      // Measured once the paint has been handled.
      QTimer::singleShot(0, [] {
        FIRST_FRAME_MS = process_age_ms();
        QTimer::singleShot(5000, [] {
          std::printf("first frame %.0f ms after process start (goal < 250 ms)\n", FIRST_FRAME_MS);
          std::printf("resident memory 5 s after the window opened: %.1f MB (goal < 70 MB)\n", resident_mb());
          QApplication::quit();
        });
      });
      FIRST_FRAME_MS = 0;
    }
    return false;
  }
};

void watch_application() {
  static Probe probe;
  qApp->installEventFilter(&probe);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(watch_application)

int main() {
  fs::path root = os::temp_dir() / fmt::format("orlune-bench-program-{}", std::random_device{}());
  fs::create_directories(root / "tmp");
  test::set_sandbox_root(root);
  ::setenv("ORLUNE_USER_DATA", (root / "user-data").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("ORLUNE_UPDATE_DEV", "1", 1);
  ::unsetenv("ORLUNE_QA_SHOTS");

  // Every address a fake: the feed says nothing is newer and the server is online; everything
  // else answers 404, which the launcher reports as it would a broken host.
  test::FakeServer host(test::FakeServer::Scheme::Http);
  host.route("GET", "/launcher/latest.yml",
             test::FakeResponse::text("version: 0.3.0\npath: ORLUNE-Launcher-0.3.0.exe\nsha512: AAAA\n"));
  host.route("GET", "/status/v2/status/java/play.orlune.net",
             test::FakeResponse::json(R"({"online": true, "players": {"online": 12, "max": 100}})"));
  config::Endpoints e = config::endpoints();
  for (std::string* url : {&e.download_base_url, &e.version_manifest_url, &e.default_library_base_url,
                           &e.asset_objects_base_url, &e.adoptium_api_url, &e.msa_device_code_url,
                           &e.msa_token_url, &e.xbox_device_auth_url, &e.xbox_sisu_authorize_url,
                           &e.xbox_sisu_root_url, &e.minecraft_login_url, &e.minecraft_profile_url}) {
    *url = host.url("/none/");
  }
  e.launcher_base_url = host.url("/launcher/");
  e.server_status_url = host.url("/status");
  e.community_server_address = "play.orlune.net";
  e.allow_loopback_http = true;
  config::set_endpoints_for_test(e);

  int code = orlune::app::run_program();
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return code;
}
