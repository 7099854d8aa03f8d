#include "client/made_options.hpp"

#include "client/game_options.hpp"
#include "common/strict_json.hpp"
#include "common/utf8.hpp"
#include "crypto/crypto.hpp"
#include "os/file_system.hpp"
#include "os/os.hpp"
#include "os/whole_file.hpp"

namespace orlune::client {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool is_sha1_hex(std::string_view text) {
  if (text.size() != 40) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::optional<MadeOptions> parse_made_options(std::string_view text) {
  auto doc = common::parse_strict_json(text);
  if (!doc || !doc->value.is_object()) return std::nullopt;
  const json& root = doc->value;
  if (doc->has_repeated(root, "sha1") || doc->has_repeated(root, "shaderKeys")) return std::nullopt;
  auto sha1 = root.find("sha1");
  if (sha1 == root.end() || !sha1->is_string() || !is_sha1_hex(sha1->get_ref<const std::string&>()))
    return std::nullopt;
  MadeOptions record;
  record.sha1 = sha1->get<std::string>();
  if (auto keys = root.find("shaderKeys"); keys != root.end() && !keys->is_null()) {
    if (!keys->is_string()) return std::nullopt;
    record.shader_keys = keys->get<std::string>();
  }
  return record;
}

Result<std::string> made_options_text(const MadeOptions& record) {
  try {
    auto quoted = [](const std::string& text) {
      return json(text).dump(-1, ' ', false, json::error_handler_t::strict);
    };
    return "{\n  \"sha1\": " + quoted(record.sha1) +
           ",\n  \"shaderKeys\": " + (record.shader_keys ? quoted(*record.shader_keys) : "null") + "\n}";
  } catch (const json::exception& error) {
    return fail(error.what());
  }
}

std::optional<MadeOptions> read_made_options(const fs::path& install_dir) {
  auto text = os::read_whole_file(install_dir / MADE_OPTIONS_FILE);
  if (!text) return std::nullopt;
  return parse_made_options(*text);
}

Result<void> write_made_options(const fs::path& install_dir, const MadeOptions& record) {
  auto text = made_options_text(record);
  if (!text) return fail(text.error());
  const fs::path file = install_dir / MADE_OPTIONS_FILE;
  if (auto old = os::read_whole_file(file); old && *old == *text) return {};
  return os::write_file_atomic(file, *text);
}

std::optional<std::string> options_sha1(const fs::path& install_dir) {
  auto bytes = os::read_whole_file(install_dir / OPTIONS_FILE);
  if (!bytes) return std::nullopt;
  return crypto::to_hex(crypto::digest_of(crypto::DigestAlgorithm::Sha1, *bytes));
}

std::optional<std::string> current_shader_keys(const fs::path& install_dir) {
  auto bytes = os::read_whole_file(install_dir / SHADER_KEYS_FILE);
  if (!bytes || !common::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

bool take_back_made_options(const fs::path& install_dir, const MadeOptions& record) {
  if (os::remove_file(install_dir / OPTIONS_FILE)) return false;
  // The key record is only the launcher's; a failure here leaves the bindings as they were.
  const fs::path keys = install_dir / SHADER_KEYS_FILE;
  if (record.shader_keys) {
    (void)os::replace_whole_file(keys, *record.shader_keys);
  } else {
    (void)os::remove_file(keys);
  }
  (void)os::remove_file(install_dir / MADE_OPTIONS_FILE);
  return true;
}

}  // namespace orlune::client
