#include "settings/settings.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>

#include "common/parse_json.hpp"
#include "common/utf8.hpp"
#include "events/log.hpp"
#include "folders/folders.hpp"
#include "os/fd.hpp"
#include "os/file_system.hpp"
#include "os/os.hpp"
#include "os/whole_file.hpp"

namespace orlune::settings {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Overlapping saves of this process would otherwise lose one another's update.
std::mutex SETTINGS_SAVE_LOCK;

std::uint32_t memory_from(const json& value) {
  if (!value.is_number()) return 6;
  double number = value.get<double>();
  number = std::clamp(number, 0.0, 4294967295.0);
  return static_cast<std::uint32_t>(std::trunc(number));
}

std::string settings_json(const Settings& settings) {
  json object = json::object();
  object["closeLauncherOnGameStart"] = settings.close_launcher_on_game_start;
  object["installPath"] = settings.install_path ? json(settings.install_path->string()) : json(nullptr);
  object["memoryGb"] = settings.memory_gb;
  if (settings.shaders) object["shaders"] = *settings.shaders;
  return object.dump(2, ' ', false, json::error_handler_t::replace);
}

// The file's bytes; nullopt when there is no such file; the system's text when it is there but
// cannot be read.
Result<std::optional<std::string>> read_existing_file(const fs::path& file) {
  auto fd = os::open_for_reading(file, true);  // a pipe there never blocks the open
  if (!fd) {
    std::error_code error = fd.error();
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
      return std::optional<std::string>();
    }
    return fail(os::error_text(error));
  }
  auto info = os::info_of(*fd);
  fd->close();
  if (info && info->kind == os::FileKind::Folder) return fail(os::error_text(EISDIR));
  if (info && info->kind != os::FileKind::Regular) return fail(os::error_text(EINVAL));
  auto bytes = os::read_whole_file(file);
  if (!bytes) return fail(os::error_text(EIO));
  return std::optional<std::string>(std::move(*bytes));
}

// The settings of a file that is a JSON object; nullopt for any other file.
std::optional<Settings> settings_of(std::string_view bytes) {
  json document = common::parse_json_or_discarded(bytes);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  Settings settings;

  if (auto it = document.find("memoryGb"); it != document.end()) settings.memory_gb = memory_from(*it);
  if (auto it = document.find("closeLauncherOnGameStart"); it != document.end() && it->is_boolean()) {
    settings.close_launcher_on_game_start = it->get<bool>();
  }
  if (auto it = document.find("installPath"); it != document.end() && it->is_string()) {
    std::string_view trimmed = common::trim_white_space(it->get_ref<const std::string&>());
    if (!trimmed.empty()) settings.install_path = os::path_from_utf8(trimmed);
  }
  if (auto it = document.find("shaders"); it != document.end() && it->is_boolean())
    settings.shaders = it->get<bool>();
  return settings;
}

// The save that replaces a file which is not settings would lose what the player can still read
// in it (the install folder above all), so its bytes are kept beside it first.
Result<void> keep_broken_file(const fs::path& file, std::string_view bytes) {
  const fs::path copy = broken_settings_path();
  if (auto kept = os::write_file_atomic(copy, bytes); !kept) {
    events::write_log(events::LOG_ERROR,
                      fmt::format("설정 파일 손상 · {} · 사본 {} 만들기 실패 · {} · 저장하지 않음",
                                  os::path_to_utf8(file), os::path_to_utf8(copy), kept.error()));
    return fail(BROKEN_SETTINGS_NOT_KEPT_ERROR + kept.error());
  }
  events::write_log(events::LOG_WARN, fmt::format("설정 파일 손상 · {} · 사본 {} · 기본 설정 사용",
                                                  os::path_to_utf8(file), os::path_to_utf8(copy)));
  return {};
}

}  // namespace

fs::path settings_path() {
  return folders::user_data_dir() / "settings.json";
}

fs::path broken_settings_path() {
  return folders::user_data_dir() / "settings.json.broken";
}

Settings parse_settings(std::string_view bytes) {
  return settings_of(bytes).value_or(Settings{});
}

Settings load_settings() {
  auto bytes = os::read_whole_file(settings_path());
  return bytes ? parse_settings(*bytes) : Settings{};
}

Result<Settings> update_settings(const SettingsPatch& patch) {
  std::lock_guard lock(SETTINGS_SAVE_LOCK);
  // A file that is there but cannot be read is not replaced by defaults: that would lose it.
  auto stored = read_existing_file(settings_path());
  if (!stored) return fail(stored.error());
  std::optional<Settings> parsed = *stored ? settings_of(**stored) : Settings{};
  const bool broken = !parsed;
  Settings settings = parsed.value_or(Settings{});
  if (patch.memory_gb) settings.memory_gb = *patch.memory_gb;
  if (patch.close_launcher_on_game_start)
    settings.close_launcher_on_game_start = *patch.close_launcher_on_game_start;
  if (patch.install_path)
    settings.install_path = os::full_path(*patch.install_path).value_or(*patch.install_path);
  if (const bool* flag = std::get_if<bool>(&patch.shaders)) {
    settings.shaders = *flag;
  } else if (std::holds_alternative<ShadersClear>(patch.shaders)) {
    settings.shaders.reset();
  }

  if (settings.memory_gb != 4 && settings.memory_gb != 6 && settings.memory_gb != 8)
    return fail(MEMORY_SETTING_ERROR);

  fs::path file = settings_path();
  if (auto made = os::create_folders(file.parent_path()); !made) return fail(made.error());
  if (broken) {
    if (auto kept = keep_broken_file(file, **stored); !kept) return fail(kept.error());
  }
  if (auto written = os::write_file_atomic(file, settings_json(settings)); !written)
    return fail(written.error());
  return settings;
}

Settings adopt_default_install_path(Settings settings) {
  if (settings.install_path) return settings;
  fs::path candidate = folders::user_data_dir() / "game";
  for (const char* marker : {".orlune-client.json", ".orlune-platform.json"}) {
    std::error_code error;
    auto status = fs::status(candidate / marker, error);
    if (error || !fs::exists(status)) continue;
    SettingsPatch patch;
    patch.install_path = candidate;
    if (auto saved = update_settings(patch)) return *saved;
  }
  return settings;
}

}  // namespace orlune::settings
