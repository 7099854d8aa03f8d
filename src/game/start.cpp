#include "game/start.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <future>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/json_member.hpp"
#include "common/parse_json.hpp"
#include "common/safe_path.hpp"
#include "common/utf8.hpp"
#include "config/config.hpp"
#include "events/events.hpp"
#include "events/log.hpp"
#include "folders/folders.hpp"
#include "game/command_line.hpp"
#include "game/detached.hpp"
#include "game/install.hpp"
#include "game/monitors.hpp"
#include "game/status.hpp"
#include "os/child_path.hpp"
#include "os/code_page.hpp"
#include "os/os.hpp"
#include "os/process.hpp"
#include "os/whole_file.hpp"
#include "platform/platform_install.hpp"
#include "runtime/java_runtime.hpp"
#include "version/version.hpp"

namespace orlune::game {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view PREPARING_TEXT = "게임 실행 준비 중";
constexpr std::string_view MISSING_JAR_TEXT = "게임 파일이 없습니다. 다시 설치해 주세요.";
constexpr std::size_t MISSING_LIBRARIES_NAMED = 3;

// The marker's loaderId when it is readable and a string; else the coordinator's id.
std::string launch_version_id(const fs::path& install, const std::string& installed_id) {
  auto text = os::read_whole_file(install / platform::PLATFORM_MARKER_FILE);
  if (!text) return installed_id;
  return common::json_text(common::parse_json_or_discarded(*text), "loaderId").value_or(installed_id);
}

bool something_at(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// Up to three missing libraries, in the description's order.
std::vector<std::string> missing_libraries(const version::VersionInfo& version, const fs::path& install) {
  std::vector<std::string> names;
  for (const auto& library : version.libraries) {
    auto file = common::join_if_plain(install / "libraries", library.path);
    if (file && something_at(*file)) continue;
    names.push_back(library.name);
    if (names.size() == MISSING_LIBRARIES_NAMED) break;
  }
  return names;
}

// The output monitors; one that cannot start only leaves its stream unlogged.
void start_output_monitors(std::optional<os::ProcessPipe> out, std::optional<os::ProcessPipe> err) {
  if (out) {
    (void)run_detached(
        [pipe = std::make_shared<os::ProcessPipe>(std::move(*out))] { pump_game_stdout(std::move(*pipe)); });
  }
  if (err) {
    (void)run_detached(
        [pipe = std::make_shared<os::ProcessPipe>(std::move(*err))] { pump_game_stderr(std::move(*pipe)); });
  }
}

}  // namespace

Result<void> start_game(const LaunchCredentials& credentials, const settings::Settings& settings,
                        std::string_view address, std::stop_token stop) {
  if (GAME_RUNNING.load()) return {};
  events::emit_progress(events::ProgressPhase::Game, events::ProgressState::Working,
                        std::string(PREPARING_TEXT), 0);

  std::string server(common::trim_white_space(address));
  if (server.empty()) server = config::endpoints().community_server_address;

  // Folders that Java could not be given are refused before anything is downloaded into them; the
  // start checks the paths themselves again below.
  if (auto runtime = os::child_program_path(runtime::java_runtime_dir()); !runtime)
    return fail(runtime.error());
  if (auto readable = os::check_class_path_file(folders::game_dir() / "libraries"); !readable)
    return readable;

  auto installed = install_or_update_game(server, stop);
  if (!installed) return fail(installed.error());
  // Everything below uses the folder that the run brought up to date, even if the player has
  // picked another one meanwhile.
  const fs::path& install = installed->install_dir;

  std::string version_id = launch_version_id(install, installed->loader_id);
  auto version = version::load_version(install, version_id);
  if (!version) return fail(version.error());

  if (!something_at(version::version_jar_path(install, version->client_version)))
    return fail(std::string(MISSING_JAR_TEXT));
  if (auto missing = missing_libraries(*version, install); !missing.empty())
    return fail(fmt::format("게임 라이브러리가 없습니다: {}", fmt::join(missing, ", ")));

  std::error_code ignored;
  fs::create_directories(natives_dir(install, version->id), ignored);

  // Java finds its own files by the name it was started by, read in the system's code page.
  auto java = os::child_program_path(game_java(installed->java));
  if (!java) return fail(java.error());
  CommandLineInputs inputs{install, credentials, settings.memory_gb, server};
  auto arguments = game_arguments(*version, inputs);
  if (!arguments) return fail(arguments.error());
  events::write_log(
      events::LOG_INFO,
      fmt::format("실행 인자 · {}", masked_command_line(arguments->all, credentials.access_token)));

  os::ProcessSpec request;
  request.program = std::move(*java);
  // Java's own arguments (never the token) go into a file when the line would be too long.
  FittedCommandLine fitted = fit_command_line(request.program, std::move(*arguments), install);
  if (fitted.argument_file_text) {
    // The Java launcher reads the file in the system's code page, as it reads its command line.
    auto written = os::write_file_atomic(install / os::path_from_utf8(JVM_ARGUMENT_FILE),
                                         os::to_system_code_page(*fitted.argument_file_text));
    if (!written) return fail(fmt::format("게임을 실행하지 못했습니다: {}", written.error()));
  }
  request.arguments = std::move(fitted.arguments);
  request.working_dir = install;
  request.null_stdin = true;
  request.outlives_launcher = true;
  auto child = os::start_process(request);
  if (!child) return fail(fmt::format("게임을 실행하지 못했습니다: {}", child.error()));

  GAME_RUNNING.store(true);
  std::optional<os::ProcessPipe> out = child->take_stdout();
  std::optional<os::ProcessPipe> err = child->take_stderr();
  // Only the exit monitor clears GAME_RUNNING, so a start without it has failed. It waits for the
  // start's own events: a game that ends at once must not have its exit (which shows the launcher
  // again) overtaken by the hide.
  auto released = std::make_shared<std::promise<void>>();
  std::shared_future<void> release = released->get_future().share();
  auto exit_monitor =
      run_detached([process = std::make_shared<os::ChildProcess>(std::move(*child)), release] {
        release.wait();
        wait_game_exit(std::move(*process));
      });
  if (!exit_monitor) {
    GAME_RUNNING.store(false);
    return fail(fmt::format("게임을 실행하지 못했습니다: {}", exit_monitor.error()));
  }
  events::emit_progress(events::ProgressPhase::Game, events::ProgressState::Running,
                        std::string(GAME_RUNNING_TEXT), 100);
  if (settings.close_launcher_on_game_start) events::emit_event(events::GameWindow{false});
  released->set_value();
  start_output_monitors(std::move(out), std::move(err));
  return {};
}

}  // namespace orlune::game
