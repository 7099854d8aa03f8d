// The launcher program drawn offscreen on a 1920 x 1080 screen (on Windows on the display, by the
// windows plugin), with every peer a fake on 127.0.0.1, against the floor of a plain Qt program (one
// frameless 1120 x 720 window painting one colour, the same platform and screen): both are started
// as processes, one after the other in turn, and timed from the start of the process to their first
// painted frame; the medians, their ratio and their difference. Then one more launcher run gives the
// resident memory (on Windows the working set) 5 s after the window opened, when the boot jobs
// (snapshot, server status, update check) are done.
// Goals: the launcher's first frame at most the plain window's + 100 ms and under 250 ms; idle
// resident memory under 70 MB.
//   bench_program_start [RUNS]    (7 runs of each by default)
#include <fmt/format.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/entry.hpp"
#include "config/config.hpp"
#include "os/os.hpp"
#include "os/process.hpp"
#include "process_memory.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"
#include "support/window_platform.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orlune;
using Clock = std::chrono::steady_clock;

// The launcher run inside a child: --launcher BASE_URL [--memory].
constexpr std::string_view LAUNCHER_MODE = "--launcher";
constexpr std::string_view MEMORY_MODE = "--memory";

long long clock_ns(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

bool MEASURE_MEMORY = false;
bool PAINTED = false;
bool SHOWN = false;

// A point of the start's timeline, for the parent to read: "mark NAME N".
void mark(const char* name) {
  std::printf("mark %s %lld\n", name, clock_ns(Clock::now()));
  std::fflush(stdout);
}

// Watches the application for the window's first paint: reports it once the paint has been
// handled, then ends the run, or first measures the memory 5 s later.
class Probe : public QObject {
 public:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() == QEvent::Show && !SHOWN && target->isWidgetType()) {
      SHOWN = true;
      mark("shown");
    }
    if (event->type() == QEvent::Paint && !PAINTED && target->isWidgetType()) {
      PAINTED = true;
      QTimer::singleShot(0, [] {
        std::printf("first-frame %lld\n", clock_ns(Clock::now()));
        std::fflush(stdout);
        if (!MEASURE_MEMORY) return QApplication::quit();
        QTimer::singleShot(5000, [] {
          std::printf("resident-mb %.1f\n", bench::resident_mb());
          std::fflush(stdout);
          QApplication::quit();
        });
      });
    }
    return false;
  }
};

bool IS_LAUNCHER_CHILD = false;

void watch_application() {
  if (!IS_LAUNCHER_CHILD) return;
  mark("application");
  static Probe probe;
  qApp->installEventFilter(&probe);
}

// The launcher itself, its addresses on the parent's fake server.
int run_launcher_child(const std::string& base) {
  IS_LAUNCHER_CHILD = true;
  config::Endpoints e = config::endpoints();
  for (std::string* url : {&e.download_base_url, &e.version_manifest_url, &e.default_library_base_url,
                           &e.asset_objects_base_url, &e.adoptium_api_url, &e.msa_device_code_url,
                           &e.msa_token_url, &e.xbox_device_auth_url, &e.xbox_sisu_authorize_url,
                           &e.xbox_sisu_root_url, &e.minecraft_login_url, &e.minecraft_profile_url}) {
    *url = base + "/none/";
  }
  e.launcher_base_url = base + "/launcher/";
  e.server_status_url = base + "/status";
  e.community_server_address = "play.orlune.net";
  e.allow_loopback_http = true;
  config::set_endpoints_for_test(e);
  return app::run_program();
}

struct Run {
  double first_frame_ms = -1;
  double resident_mb = -1;
  std::vector<std::pair<std::string, double>> marks;  // in the order printed, ms after the start
};

// Starts the program and waits for its end; the times are counted from just before the start.
std::optional<Run> run_child(const fs::path& program, std::vector<std::string> arguments) {
  std::string out;
  const Clock::time_point start = Clock::now();
  os::ProcessSpec command;
  command.program = program;
  command.arguments = std::move(arguments);
  command.null_stdin = true;
  auto child = os::start_process(command);
  if (!child) {
    std::fprintf(stderr, "%s: %s\n", os::path_to_utf8(program).c_str(), child.error().c_str());
    return std::nullopt;
  }
  auto status = child->wait([&](std::string_view bytes) { out.append(bytes); }, [](std::string_view) {});
  Run run;
  std::size_t at = out.find("first-frame ");
  if (at != std::string::npos) {
    const long long ns = std::strtoll(out.c_str() + at + 12, nullptr, 10);
    run.first_frame_ms = static_cast<double>(ns - clock_ns(start)) / 1e6;
  }
  for (std::size_t m = out.find("mark "); m != std::string::npos; m = out.find("\nmark ", m + 1)) {
    if (out[m] == '\n') ++m;
    const std::size_t name_end = out.find(' ', m + 5);
    if (name_end == std::string::npos) break;
    const long long ns = std::strtoll(out.c_str() + name_end + 1, nullptr, 10);
    run.marks.emplace_back(out.substr(m + 5, name_end - m - 5),
                           static_cast<double>(ns - clock_ns(start)) / 1e6);
  }
  if ((at = out.find("resident-mb ")) != std::string::npos)
    run.resident_mb = std::strtod(out.c_str() + at + 12, nullptr);
  if (!status || !status->success() || run.first_frame_ms < 0) {
    std::fprintf(stderr, "%s ended without a frame (%s)\n", os::path_to_utf8(program).c_str(),
                 status ? os::exit_status_text(*status).c_str() : status.error().c_str());
    return std::nullopt;
  }
  return run;
}

struct Spread {
  double median = 0;
  double min = 0;
  double max = 0;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

// The median time of each mark after the process start: entering main, the application made, the
// window shown, the first frame.
void print_timeline(const char* name, const std::vector<Run>& runs) {
  std::string line = fmt::format("  timeline of the {}, median ms after the start:", name);
  for (std::size_t i = 0; !runs.empty() && i < runs.front().marks.size(); ++i) {
    std::vector<double> at;
    for (const Run& run : runs) {
      if (i < run.marks.size()) at.push_back(run.marks[i].second);
    }
    line += fmt::format(" {} {:.0f},", runs.front().marks[i].first, spread(at).median);
  }
  line += fmt::format(" first frame {:.0f}", spread([&] {
                                               std::vector<double> v;
                                               for (const Run& run : runs) v.push_back(run.first_frame_ms);
                                               return v;
                                             }())
                                                 .median);
  std::printf("%s\n", line.c_str());
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(watch_application)

int main(int argc, char** argv) {
  if (argc >= 3 && argv[1] == LAUNCHER_MODE) {
    mark("main");
    MEASURE_MEMORY = argc >= 4 && argv[3] == MEMORY_MODE;
    return run_launcher_child(argv[2]);
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const std::optional<fs::path> self = os::executable_path();
  if (!self) {
    std::fprintf(stderr, "the benchmark's own program path is unknown\n");
    return 1;
  }
  const fs::path plain = os::path_from_utf8(ORLUNE_PLAIN_WINDOW_PROGRAM);

  // One sandbox for every run, so each launcher after the first starts as a player's does: with
  // its settings, log and folders already there.
  fs::path root = os::temp_dir() / fmt::format("orlune-bench-program-{}", std::random_device{}());
  fs::create_directories(root / "tmp");
  test::set_sandbox_root(root);
  std::deque<test::EnvGuard> env;
  env.emplace_back("ORLUNE_USER_DATA", os::path_to_utf8(root / "user-data"));
  env.emplace_back("XDG_DATA_HOME", os::path_to_utf8(root / "data"));
  env.emplace_back("XDG_CACHE_HOME", os::path_to_utf8(root / "cache"));
  for (const std::string& name : test::temp_variables())
    env.emplace_back(name, os::path_to_utf8(root / "tmp"));
  env.emplace_back("QT_QPA_PLATFORM", test::window_platform(root));
  env.emplace_back("ORLUNE_UPDATE_DEV", "1");
  env.emplace_back("ORLUNE_QA_SHOTS", std::nullopt);

  // Every address a fake: the feed says nothing is newer and the server is online; everything
  // else answers 404, which the launcher reports as it would a broken host.
  test::FakeServer host(test::FakeServer::Scheme::Http);
  host.route("GET", "/launcher/latest.yml",
             test::FakeResponse::text("version: 0.3.0\npath: ORLUNE-Launcher-0.3.0.exe\nsha512: AAAA\n"));
  host.route("GET", "/status/v2/status/java/play.orlune.net",
             test::FakeResponse::json(R"({"online": true, "players": {"online": 12, "max": 100}})"));
  std::string base = host.url("/");
  if (base.ends_with('/')) base.pop_back();
  const std::vector<std::string> launcher_args{std::string(LAUNCHER_MODE), base};

  int code = 0;
  std::vector<double> plain_ms, launcher_ms;
  std::vector<Run> plain_runs, launcher_runs;
  // A first run of each, not counted, fills the caches a player's machine has warm.
  bool ok = run_child(plain, {}) && run_child(*self, launcher_args);
  for (int i = 0; ok && i < runs; ++i) {
    auto p = run_child(plain, {});
    auto l = run_child(*self, launcher_args);
    ok = p && l;
    if (ok) {
      plain_ms.push_back(p->first_frame_ms);
      launcher_ms.push_back(l->first_frame_ms);
      plain_runs.push_back(*p);
      launcher_runs.push_back(*l);
    }
  }
  if (ok) {
    const Spread p = spread(plain_ms), l = spread(launcher_ms);
    std::printf("first frame after process start, %d runs each in turn: median (min-max)\n", runs);
    std::printf("  plain Qt window: %.0f ms (%.0f-%.0f)\n", p.median, p.min, p.max);
    std::printf("  launcher:        %.0f ms (%.0f-%.0f)\n", l.median, l.min, l.max);
    std::printf("  launcher / plain window: %.2f; launcher - plain window: %.0f ms\n", l.median / p.median,
                l.median - p.median);
    std::printf("  (goals: launcher - plain window <= 100 ms, launcher < 250 ms)\n");
    print_timeline("plain Qt window", plain_runs);
    print_timeline("launcher", launcher_runs);
    std::vector<std::string> memory_args = launcher_args;
    memory_args.emplace_back(MEMORY_MODE);
    if (auto m = run_child(*self, memory_args)) {
      std::printf("resident memory 5 s after the window opened: %.1f MB (goal < 70 MB)\n", m->resident_mb);
    } else {
      code = 1;
    }
  } else {
    code = 1;
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return code;
}
