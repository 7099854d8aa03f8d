// The player's settings (settings.json): reading, saving and updating them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>

#include "common/result.hpp"

namespace orlune::settings {

struct Settings {
  std::optional<std::filesystem::path> install_path;
  std::uint32_t memory_gb = 6;
  bool close_launcher_on_game_start = true;
  // Shader flag of earlier versions; moved into the Iris settings once, then cleared.
  std::optional<bool> shaders;

  bool operator==(const Settings&) const = default;
};

// The three ways a patch can treat the old shader flag.
struct ShadersUnchanged {};
struct ShadersClear {};
using ShadersPatch = std::variant<ShadersUnchanged, bool, ShadersClear>;

// A partial update; an absent member leaves its setting as it is.
struct SettingsPatch {
  std::optional<std::filesystem::path> install_path;
  std::optional<std::uint32_t> memory_gb;
  std::optional<bool> close_launcher_on_game_start;
  ShadersPatch shaders = ShadersUnchanged{};
};

inline constexpr const char* MEMORY_SETTING_ERROR = "지원하는 메모리 설정은 4GB, 6GB, 8GB입니다.";

// A save over a file that is not settings is refused when the file cannot be kept first; the
// system's text follows.
inline constexpr const char* BROKEN_SETTINGS_NOT_KEPT_ERROR =
    "손상된 설정 파일의 사본을 만들지 못해 설정을 저장하지 않았습니다: ";

// settings.json under the user-data folder.
std::filesystem::path settings_path();

// Where a settings.json that is not a JSON object is kept before a save replaces it.
std::filesystem::path broken_settings_path();

// No real settings file comes near this size; a longer one is broken and is not read.
inline constexpr std::size_t SETTINGS_MAX_BYTES = std::size_t{1} << 20;

// Lenient read: whatever is missing, unreadable or of the wrong type takes its default.
Settings load_settings();

// The same reading rules over the file's bytes. Of a text that is not a JSON object, the members
// read whole before the fault still count (a file cut short keeps its install folder); a text
// longer than SETTINGS_MAX_BYTES gives the defaults.
Settings parse_settings(std::string_view bytes);

// Loads, applies the patch, checks the memory rule and replaces the file atomically. A file that
// is not a JSON object is first copied to broken_settings_path (with one WARN line; one longer
// than SETTINGS_MAX_BYTES is moved there); when that fails, nothing is saved. Overlapping saves
// within the process are serialised.
Result<Settings> update_settings(const SettingsPatch& patch);

// Adopts <user data>/game as the install folder when none is set and it holds an install marker.
Settings adopt_default_install_path(Settings settings);

}  // namespace orlune::settings
