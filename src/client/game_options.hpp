// The game options that the server presets in the install folder, and apply_client_defaults, which
// the client pack sync runs with the address of the server about to be joined.
#pragma once
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"

namespace orlune::client {

// The game's options file and the record of key bindings already dealt with, in the install folder.
inline constexpr std::string_view OPTIONS_FILE = "options.txt";
inline constexpr std::string_view SHADER_KEYS_FILE = ".orlune-shader-keys";

// Written as "version:" and this when the file has no data version line.
inline constexpr std::string_view OPTIONS_DATA_VERSION = "3955";

struct OptionDefault {
  std::string_view key;
  std::string_view value;
};

// Enforced on every run, in this order.
inline constexpr std::array<OptionDefault, 6> OPTIONS_DEFAULTS{{
    {"lang", "ko_kr"},
    {"narrator", "0"},
    {"onboardAccessibility", "false"},
    {"skipMultiplayerWarning", "true"},
    {"joinedFirstServer", "true"},
    {"tutorialStep", "none"},
}};

struct KeybindDefault {
  std::string_view option_key;
  std::string_view default_key;
};

// Unbound once per install folder while still at the game's default key, in this order.
inline constexpr std::array<KeybindDefault, 4> KEYBIND_DEFAULTS{{
    {"key_iris.keybind.reload", "key.keyboard.r"},
    {"key_iris.keybind.toggleShaders", "key.keyboard.k"},
    {"key_iris.keybind.shaderPackSelection", "key.keyboard.o"},
    {"key_key.journeymap.toggle_entity_names", "key.keyboard.g"},
}};

// The value of an unbound key binding.
inline constexpr std::string_view UNBOUND_KEY = "key.keyboard.unknown";

// A default key followed by this still counts as the default.
inline constexpr std::string_view NO_MODIFIER_SUFFIX = ":NONE";

// The text before the first ":", unless the line has none or starts with it.
std::optional<std::string_view> option_key(std::string_view line);

// Calls `on_line` with each line of options.txt in order, as a view into the text: "\r\n" read as
// "\n", no line for a final line break. Nothing is kept per line: 16 MiB of line breaks once cost
// over half a gigabyte.
template <class OnLine>
void for_each_option_line(std::string_view text, OnLine&& on_line) {
  while (!text.empty()) {
    std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);  // "\r\n"
    on_line(line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
}

// The last line with a given option key and its position among the lines.
struct KeyedLine {
  std::size_t position = 0;
  std::string_view line;
};

// Option key to its last line, for the keys asked about only (the others are never looked up).
using KeyIndex = std::unordered_map<std::string_view, KeyedLine>;

// The key index over the lines of the text, for `keys`.
KeyIndex build_key_index(std::string_view text, const std::vector<std::string_view>& keys);

// Whether the binding's last line holds its default key (or that followed by ":NONE"), trimmed; a
// binding without a line is not at its default.
bool keybind_is_default(const KeyIndex& index, std::string_view option_key);

// The three Iris option keys, in table order.
std::vector<std::string> iris_keybind_names();

// Enforces the options and unbinds the key bindings in options.txt, keeping every other byte of it,
// and keeps the record; each file is written only when its content changes.
Result<void> apply_game_options(const std::filesystem::path& install_dir);

// Game options, then the server list with the address as its only entry, then the one-time move of
// the old shader setting (which never fails the call). The first failed write ends it.
Result<void> apply_client_defaults(const std::filesystem::path& install_dir, std::string_view server_address);

}  // namespace orlune::client
