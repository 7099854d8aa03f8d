/*
 * Reads and edits the enableShaders line of config/iris.properties as plain text, leaving every
 * other byte in place. find_enable_shaders_line locates the first matching line by byte offsets.
 * parse_enable_shaders reads that line and set_enable_shaders rewrites it. read_iris_properties
 * loads the file after first moving any leftover settings flag into it, and both shaders_enabled
 * and toggle_shaders_task go through it.
 */
#include "client/shader_switch.hpp"

#include "common/utf8.hpp"
#include "os/os.hpp"
#include "os/whole_file.hpp"
#include "folders/folders.hpp"
#include "settings/settings.hpp"

namespace orlune::client {

namespace {

constexpr std::string_view KEY = "enableShaders";

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string enable_shaders_line(bool enabled) {
  return std::string(KEY) + "=" + (enabled ? "true" : "false");
}

}  // namespace

std::optional<EnableShadersLine> find_enable_shaders_line(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t newline = text.find('\n', start);
    std::size_t end = newline == std::string_view::npos ? text.size() : newline;
    std::string_view content = text.substr(start, end - start);
    // Dropping a trailing CR makes content_end stop before "\r\n", so a rewrite keeps the CRLF
    // ending.
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
    std::size_t indent = 0;
    while (indent < content.size() && is_blank(content[indent])) ++indent;
    std::string_view rest = content.substr(indent);
    // A line such as "enableShadersX=1" starts with the key but fails the separator test below,
    // because only blanks may follow the key.
    if (rest.starts_with(KEY)) {
      std::size_t at = KEY.size();
      while (at < rest.size() && is_blank(rest[at])) ++at;
      if (at < rest.size() && (rest[at] == '=' || rest[at] == ':')) {
        return EnableShadersLine{start, start + content.size(), indent};
      }
    }
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  return std::nullopt;
}

bool parse_enable_shaders(std::string_view text) {
  auto line = find_enable_shaders_line(text);
  if (!line) return true;
  std::string_view content = text.substr(line->start, line->content_end - line->start);
  // find_first_of cannot return npos here, because the found line always has "=" or ":" after the
  // key, and the key itself holds neither.
  std::string_view value = content.substr(content.find_first_of("=:") + 1);
  return common::trim_white_space(value) != "false";
}

std::string set_enable_shaders(std::string_view text, std::string_view line) {
  if (auto found = find_enable_shaders_line(text)) {
    // Text up to the indent keeps the leading blanks, and the tail from content_end keeps the line
    // ending, so "  enableShaders : true\r\n" becomes "  enableShaders=false\r\n".
    std::string result(text.substr(0, found->start + found->indent));
    result += line;
    result += text.substr(found->content_end);
    return result;
  }
  // Any CRLF in the text makes CRLF the ending; an unterminated last line is ended first, so the
  // new line stands on its own.
  const std::string_view ending = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::string result(text);
  if (!result.empty() && !result.ends_with('\n')) result += ending;
  result += line;
  result += ending;
  return result;
}

std::optional<std::string> read_iris_properties(const std::filesystem::path& install_dir) {
  const auto file = install_dir / IRIS_PROPERTIES_FILE;
  auto text = os::read_whole_file(file);
  if (!text || !common::is_valid_utf8(*text)) return std::nullopt;

  const auto legacy = settings::load_settings().shaders;
  if (!legacy) return std::move(*text);
  // Only a flag saying off is written into the file; a flag saying on is just cleared.
  if (!*legacy) {
    std::string updated = set_enable_shaders(*text, enable_shaders_line(false));
    if (updated != *text) {
      // Keep the flag for a later try when the file does not take the line.
      if (os::replace_whole_file(file, updated)) return std::move(*text);
      *text = std::move(updated);
    }
  }
  // A refused save leaves the flag; the move is then repeated (and writes nothing) next time.
  settings::SettingsPatch clear;
  clear.shaders = settings::ShadersClear{};
  (void)settings::update_settings(clear);
  return std::move(*text);
}

std::optional<bool> shaders_enabled() {
  auto text = read_iris_properties(folders::game_dir());
  if (!text) return std::nullopt;
  return parse_enable_shaders(*text);
}

Result<bool> toggle_shaders_task(bool enabled) {
  const auto install_dir = folders::game_dir();
  auto text = read_iris_properties(install_dir);
  if (!text) return fail(SHADERS_NEED_INSTALL);
  std::string updated = set_enable_shaders(*text, enable_shaders_line(enabled));
  if (updated != *text) {
    if (auto error = os::replace_whole_file(install_dir / IRIS_PROPERTIES_FILE, updated)) {
      return fail(os::error_text(error));
    }
  }
  return parse_enable_shaders(updated);
}

}  // namespace orlune::client
