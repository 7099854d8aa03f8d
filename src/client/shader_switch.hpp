// The one shader switch of the window: the enableShaders line of the Iris settings file.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace orlune::client {

// The Iris settings file, relative to the install folder.
inline constexpr std::string_view IRIS_PROPERTIES_FILE = "config/iris.properties";

// The toggle's refusal while the Iris settings file cannot be read.
inline constexpr const char* SHADERS_NEED_INSTALL = "게임을 설치한 뒤에 바꿀 수 있습니다.";

// Where the first enableShaders line lies, as byte positions in the text.
struct EnableShadersLine {
  std::size_t start = 0;        // first byte of the line
  std::size_t content_end = 0;  // before the "\r\n" or "\n" that ends it, or the end of the text
  std::size_t indent = 0;       // length of its leading blanks (space or tab)

  bool operator==(const EnableShadersLine&) const = default;
};

// The first line of blanks, "enableShaders", blanks, then "=" or ":"; later ones are ignored.
std::optional<EnableShadersLine> find_enable_shaders_line(std::string_view text);

// On unless the enableShaders value, trimmed, is exactly "false".
bool parse_enable_shaders(std::string_view text);

// Replaces the enableShaders line after its indentation by the given line, keeping its line
// ending; appends the line with the file's line ending when there is none.
std::string set_enable_shaders(std::string_view text, std::string_view line);

// The text of config/iris.properties, after moving the old settings flag `shaders` into it once;
// nullopt when the file is missing or not valid UTF-8. The flag is cleared only once the file holds
// what it said; the text returned is always the one on disk.
std::optional<std::string> read_iris_properties(const std::filesystem::path& install_dir);

// The shader state of the install folder in use; nullopt when its Iris settings cannot be read.
std::optional<bool> shaders_enabled();

// Sets the switch of the install folder in use to the wanted state, writing only when the line
// changes; gives the state now in the file, SHADERS_NEED_INSTALL, or the system's write error.
Result<bool> toggle_shaders_task(bool enabled);

}  // namespace orlune::client
