#include "client/game_options.hpp"

#include <algorithm>
#include <deque>

#include "client/server_list.hpp"
#include "client/shader_switch.hpp"
#include "common/utf8.hpp"
#include "os/os.hpp"
#include "os/whole_file.hpp"

namespace orlune::client {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DATA_VERSION_PREFIX = "version:";

std::string_view default_key_of(std::string_view option_key) {
  for (const auto& row : KEYBIND_DEFAULTS) {
    if (row.option_key == option_key) return row.default_key;
  }
  return {};
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// What .orlune-shader-keys says: nullopt when missing or not UTF-8, else its trimmed text.
std::optional<std::string> read_record(const fs::path& file) {
  auto bytes = os::read_whole_file(file);
  if (!bytes || !common::is_valid_utf8(*bytes)) return std::nullopt;
  std::string value(common::trim_white_space(*bytes));
  if (value.empty()) value = "1";
  return value;
}

std::vector<std::string> handled_list(const std::optional<std::string>& record, const KeyIndex& index,
                                      const std::vector<std::string_view>& lines) {
  if (!record) return {};
  if (*record == "1") {
    for (const auto& name : iris_keybind_names()) {
      if (!keybind_is_default(index, lines, name)) return iris_keybind_names();
    }
    return {};
  }
  if (*record == "2") return iris_keybind_names();
  std::vector<std::string> handled;
  std::string_view rest = *record;
  while (true) {
    std::size_t newline = rest.find('\n');
    std::string_view item = common::trim_white_space(rest.substr(0, newline));
    if (!item.empty()) handled.emplace_back(item);
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }
  return handled;
}

template <class Line>
std::string join_lines(const std::vector<Line>& lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace

std::optional<std::string_view> option_key(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  return line.substr(0, colon);
}

std::vector<std::string_view> split_option_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  while (!text.empty()) {
    std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);  // "\r\n"
    lines.push_back(line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return lines;
}

KeyIndex build_key_index(const std::vector<std::string_view>& lines) {
  KeyIndex index;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto key = option_key(lines[i])) index.insert_or_assign(*key, i);
  }
  return index;
}

bool keybind_is_default(const KeyIndex& index, const std::vector<std::string_view>& lines,
                        std::string_view option_key) {
  auto found = index.find(option_key);
  if (found == index.end()) return false;
  std::string_view line = lines[found->second];
  std::string_view value = common::trim_white_space(line.substr(option_key.size() + 1));
  std::string_view default_key = default_key_of(option_key);
  return value == default_key || (value.size() == default_key.size() + NO_MODIFIER_SUFFIX.size() &&
                                  value.starts_with(default_key) && value.ends_with(NO_MODIFIER_SUFFIX));
}

std::vector<std::string> iris_keybind_names() {
  return {std::string(KEYBIND_DEFAULTS[0].option_key), std::string(KEYBIND_DEFAULTS[1].option_key),
          std::string(KEYBIND_DEFAULTS[2].option_key)};
}

Result<void> apply_game_options(const fs::path& install_dir) {
  // Work on bytes: the rules are byte-level, so a file that is not valid UTF-8 keeps every byte
  // that no rule touches. Only a missing file counts as empty; one that cannot be read is left be.
  const fs::path options_file = install_dir / OPTIONS_FILE;
  std::string old_text;
  if (auto bytes = os::read_whole_file(options_file)) {
    old_text = std::move(*bytes);
  } else if (bytes.error() != std::errc::no_such_file_or_directory) {
    return fail(os::error_text(bytes.error()));
  }

  // New lines live here; the others stay views into the old text.
  std::deque<std::string> written;
  auto keep = [&](std::string line) -> std::string_view { return written.emplace_back(std::move(line)); };
  std::vector<std::string_view> lines = split_option_lines(old_text);
  if (std::none_of(lines.begin(), lines.end(),
                   [](std::string_view line) { return line.starts_with(DATA_VERSION_PREFIX); })) {
    lines.insert(lines.begin(), keep(std::string(DATA_VERSION_PREFIX) + std::string(OPTIONS_DATA_VERSION)));
  }
  const KeyIndex index = build_key_index(lines);

  auto put = [&](std::string_view key, std::string line) {
    if (auto found = index.find(key); found != index.end()) {
      lines[found->second] = keep(std::move(line));
    } else {
      lines.push_back(keep(std::move(line)));
    }
  };
  for (const auto& row : OPTIONS_DEFAULTS) {
    put(row.key, std::string(row.key) + ":" + std::string(row.value));
  }

  const fs::path record_file = install_dir / SHADER_KEYS_FILE;
  const std::optional<std::string> record = read_record(record_file);
  std::vector<std::string> handled = handled_list(record, index, lines);

  for (const auto& row : KEYBIND_DEFAULTS) {
    if (contains(handled, row.option_key)) continue;
    std::string unbound = std::string(row.option_key) + ":" + std::string(UNBOUND_KEY);
    if (!index.contains(row.option_key)) {
      lines.push_back(keep(std::move(unbound)));
    } else if (keybind_is_default(index, lines, row.option_key)) {
      put(row.option_key, std::move(unbound));
    }
    handled.emplace_back(row.option_key);
  }

  const std::string new_text = join_lines(lines);
  if (new_text != old_text) {
    if (auto error = os::replace_whole_file(options_file, new_text)) return fail(os::error_text(error));
  }

  const std::string new_record = join_lines(handled);
  if (!record || *record + "\n" != new_record) {
    if (auto error = os::replace_whole_file(record_file, new_record)) return fail(os::error_text(error));
  }
  return {};
}

Result<void> apply_client_defaults(const fs::path& install_dir, std::string_view server_address) {
  if (auto done = apply_game_options(install_dir); !done) return done;
  if (auto done = write_server_list(install_dir, server_address); !done) return done;
  (void)read_iris_properties(install_dir);  // only for the move of the old shader setting
  return {};
}

}  // namespace orlune::client
