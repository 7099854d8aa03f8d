#include "platform/neoforge_installer.hpp"

#include <fmt/format.h>

#include <system_error>

#include "common/utf8.hpp"
#include "config/config.hpp"
#include "events/log.hpp"
#include "folders/folders.hpp"
#include "os/child_path.hpp"
#include "os/file_system.hpp"
#include "os/os.hpp"
#include "os/process.hpp"
#include "os/whole_file.hpp"
#include "platform/java_proxy.hpp"
#include "version/version.hpp"

namespace orlune::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view EMPTY_PROFILES = "{\"profiles\":{}}";

std::string start_failure(std::string_view reason) {
  return fmt::format("게임 구성 요소 설치 프로그램을 실행하지 못했습니다: {}", reason);
}

// The proxy options, then "-jar", the installer, "--install-client", the install folder: in forms
// that the installer, run in `working_dir`, reads back.
Result<std::vector<std::string>> installer_arguments(const fs::path& installer, const fs::path& install,
                                                     const fs::path& working_dir,
                                                     std::vector<std::string> arguments) {
  auto installer_text = os::child_path_text(installer, working_dir);
  if (!installer_text) return fail(installer_text.error());
  auto install_text = os::child_path_text(install, working_dir);
  if (!install_text) return fail(install_text.error());
  arguments.insert(arguments.end(),
                   {"-jar", std::move(*installer_text), "--install-client", std::move(*install_text)});
  return arguments;
}

}  // namespace

std::vector<std::string> installer_download_urls() {
  const config::Endpoints endpoints = config::endpoints();
  return {endpoints.neoforge_maven_url, endpoints.default_library_base_url, endpoints.version_manifest_url};
}

std::string neoforge_loader_id() {
  return fmt::format("neoforge-{}", NEOFORGE_VERSION);
}

fs::path neoforge_installer_path(const fs::path& install) {
  return install / "libraries" / "net" / "neoforged" / "neoforge" / std::string(NEOFORGE_VERSION) /
         fmt::format("neoforge-{}-installer.jar", NEOFORGE_VERSION);
}

std::vector<std::string> output_tail(std::string_view out, std::string_view err, std::size_t count) {
  std::string text = common::to_valid_utf8(out) + common::to_valid_utf8(err);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    lines.push_back(text.substr(start, stop - start));
    start = end + 1;
  }
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
  return lines;
}

Result<void> run_neoforge_installer(const fs::path& install, const fs::path& java, std::stop_token stop) {
  fs::path profiles = install / "launcher_profiles.json";
  if (!os::has_metadata(profiles)) {
    if (auto written = os::write_file_atomic(profiles, EMPTY_PROFILES); !written) return written;
  }

  // The child runs in its own folder, so every path it gets must stand on its own.
  fs::path install_full = os::full_path(install).value_or(install);
  fs::path installer = neoforge_installer_path(install_full);
  fs::path work = folders::user_data_dir() / "downloads" / "neoforge-install";
  if (auto made = os::create_folders(work); !made) return made;

  // Java reads its command line and its own name in the system's code page, and its class path as
  // "jar:" addresses.
  if (auto readable = os::check_class_path_file(installer); !readable) return readable;
  auto program = os::child_program_path(java);
  if (!program) return fail(program.error());
  // Java's own reading of Windows' settings asks automatic detection alone while it is on (as it
  // ships), and goes direct where that finds nothing, even with a proxy set by hand; so Java gets
  // the launcher's routes, the environment's proxy included, on every platform.
  auto proxy_options = java_proxy_options_for(installer_download_urls(), stop);
  if (!proxy_options) return fail(proxy_options.error());
  auto arguments = installer_arguments(installer, install_full, work, *proxy_options);
  if (!arguments) {
    // Where the code page holds no form of them from the work folder, from the install folder
    // both are plain relative paths.
    arguments = installer_arguments(installer, install_full, install_full, *proxy_options);
    if (!arguments) return fail(arguments.error());
    work = install_full;
  }

  // A quit that came before this point must not leave an installer running behind the launcher.
  if (stop.stop_requested()) return fail("설치가 취소되었습니다.");
  auto output = os::run_process({*program, std::move(*arguments), work}, stop);
  if (!output) return fail(start_failure(output.error()));

  std::vector<std::string> tail = output_tail(output->out, output->err);
  fs::path loader_file = version::version_json_path(install, neoforge_loader_id());
  if (output->status.success() && os::has_metadata(loader_file)) {
    events::write_log(events::LOG_INFO,
                      fmt::format("NeoForge 설치 완료 · {}", tail.empty() ? std::string() : tail.back()));
    return {};
  }
  events::write_log(events::LOG_ERROR, fmt::format("NeoForge 설치 실패 · 종료 코드 {}\n{}",
                                                   output->status.code, fmt::join(tail, "\n")));
  return fail("게임 구성 요소 설치에 실패했습니다. 다시 시도해 주세요.");
}

}  // namespace orlune::platform
