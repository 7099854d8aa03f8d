#include "client/game_options.hpp"

#include <algorithm>
#include <map>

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

std::vector<std::string> handled_list(const std::optional<std::string>& record, const KeyIndex& index) {
  if (!record) return {};
  if (*record == "1") {
    for (const auto& name : iris_keybind_names()) {
      if (!keybind_is_default(index, name)) return iris_keybind_names();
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

KeyIndex build_key_index(std::string_view text, const std::vector<std::string_view>& keys) {
  KeyIndex index;
  std::size_t position = 0;
  for_each_option_line(text, [&](std::string_view line) {
    if (auto key = option_key(line); key && std::find(keys.begin(), keys.end(), *key) != keys.end())
      index.insert_or_assign(*key, KeyedLine{position, line});
    ++position;
  });
  return index;
}

bool keybind_is_default(const KeyIndex& index, std::string_view option_key) {
  auto found = index.find(option_key);
  if (found == index.end()) return false;
  std::string_view line = found->second.line;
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

  // Only the lines that change are held: the rest is copied from the old text as it is written.
  std::vector<std::string_view> keys;
  for (const auto& row : OPTIONS_DEFAULTS) keys.push_back(row.key);
  for (const auto& row : KEYBIND_DEFAULTS) keys.push_back(row.option_key);
  const KeyIndex index = build_key_index(old_text, keys);
  bool has_data_version = false;
  for_each_option_line(old_text, [&](std::string_view line) {
    has_data_version = has_data_version || line.starts_with(DATA_VERSION_PREFIX);
  });

  std::map<std::size_t, std::string> replaced;  // by position among the old lines
  std::vector<std::string> appended;
  auto put = [&](std::string_view key, std::string line) {
    if (auto found = index.find(key); found != index.end()) {
      replaced.insert_or_assign(found->second.position, std::move(line));
    } else {
      appended.push_back(std::move(line));
    }
  };
  for (const auto& row : OPTIONS_DEFAULTS) {
    put(row.key, std::string(row.key) + ":" + std::string(row.value));
  }

  const fs::path record_file = install_dir / SHADER_KEYS_FILE;
  const std::optional<std::string> record = read_record(record_file);
  std::vector<std::string> handled = handled_list(record, index);

  for (const auto& row : KEYBIND_DEFAULTS) {
    if (contains(handled, row.option_key)) continue;
    std::string unbound = std::string(row.option_key) + ":" + std::string(UNBOUND_KEY);
    if (!index.contains(row.option_key)) {
      appended.push_back(std::move(unbound));
    } else if (keybind_is_default(index, row.option_key)) {
      put(row.option_key, std::move(unbound));
    }
    handled.emplace_back(row.option_key);
  }

  std::string new_text;
  new_text.reserve(old_text.size() + 512);
  if (!has_data_version) {
    new_text += DATA_VERSION_PREFIX;
    new_text += OPTIONS_DATA_VERSION;
    new_text += '\n';
  }
  std::size_t position = 0;
  for_each_option_line(old_text, [&](std::string_view line) {
    auto change = replaced.find(position++);
    new_text += change == replaced.end() ? line : std::string_view(change->second);
    new_text += '\n';
  });
  new_text += join_lines(appended);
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
