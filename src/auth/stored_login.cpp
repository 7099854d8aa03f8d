/*
 * Reads and writes the two files of a saved login under the user data folder and deletes them on
 * sign-out. The account file is plain JSON with a version check. The token cache wraps the token
 * JSON in a Base64 data member, protected through the data_protection seam, and is written only in
 * protected form. Loading tries the own cache first and falls back to taking over the previous
 * launcher's store, and that take-over itself saves a new own cache. Write failures are dropped
 * silently.
 */
#include "auth/stored_login.hpp"

#include <exception>
#include <nlohmann/json.hpp>

#include "auth/seams.hpp"
#include "auth/takeover.hpp"
#include "common/json_member.hpp"
#include "common/parse_json.hpp"
#include "crypto/crypto.hpp"
#include "os/whole_file.hpp"
#include "folders/folders.hpp"

namespace orlune::auth {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::optional<Tokens> load_own_token_cache() {
  auto text = os::read_whole_file(token_cache_path());
  if (!text) return std::nullopt;
  json root = common::parse_json_or_discarded(*text);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  auto data = common::json_text(root, "data");
  if (!data) return std::nullopt;
  std::optional<std::string> bytes = crypto::base64_decode_padded(*data);
  if (!bytes) return std::nullopt;
  auto encrypted = root.find("encrypted");
  // Only an explicit boolean true triggers unprotecting. A missing or non-boolean encrypted member
  // makes the decoded data be read as plain token JSON.
  if (encrypted != root.end() && encrypted->is_boolean() && encrypted->get<bool>()) {
    bytes = data_protection(*bytes, false);
    if (!bytes) return std::nullopt;
  }
  return tokens_from_json_text(*bytes);
}

}  // namespace

fs::path account_file_path() {
  return folders::user_data_dir() / "account.json";
}

fs::path auth_cache_dir() {
  return folders::user_data_dir() / "auth-cache";
}

fs::path token_cache_path() {
  return auth_cache_dir() / "launcher.json";
}

std::optional<Profile> load_account_file() {
  auto text = os::read_whole_file(account_file_path());
  if (!text) return std::nullopt;
  json root = common::parse_json_or_discarded(*text);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  // Only the integer 2: not 2.0, not "2".
  auto version = root.find("authVersion");
  // Any other integer version, such as 1, also reads as no account.
  if (version == root.end() || !version->is_number_integer() ||
      version->get<std::int64_t>() != AUTH_VERSION) {
    return std::nullopt;
  }
  auto profile = root.find("profile");
  if (profile == root.end()) return std::nullopt;
  return profile_from_json(*profile);
}

void save_account_file(const Profile& profile) {
  json root = {{"authVersion", AUTH_VERSION}, {"profile", {{"id", profile.id}, {"name", profile.name}}}};
  // With error_handler_t::replace, invalid UTF-8 in a name is written as replacement characters
  // instead of throwing.
  std::string text = root.dump(2, ' ', false, json::error_handler_t::replace);
  std::error_code error;
  fs::create_directories(folders::user_data_dir(), error);
  if (error) return;
  (void)os::write_file_atomic(account_file_path(), text);
}

std::optional<Tokens> load_cached_tokens() {
  // The take-over runs only when the own cache is missing or unreadable.
  if (std::optional<Tokens> own = load_own_token_cache()) return own;
  return take_over_previous_login();
}

void save_token_cache(const Tokens& tokens) {
  std::optional<std::string> protected_bytes = data_protection(tokens_to_json_text(tokens), true);
  if (!protected_bytes) return;  // never written unprotected
  json root = {{"data", crypto::to_base64(crypto::Bytes(protected_bytes->begin(), protected_bytes->end()))},
               {"encrypted", true}};
  std::string text = root.dump();
  std::error_code error;
  // A failure to create auth-cache skips the write. The file gets mode 0600 so that only its owner
  // can read it where POSIX modes apply.
  fs::create_directories(auth_cache_dir(), error);
  if (error) return;
  (void)os::write_file_atomic(token_cache_path(), text, 0600);
}

std::optional<Profile> load_saved_login_blocking() {
  std::optional<Profile> profile = load_account_file();
  if (!profile) return std::nullopt;
  // Tokens are checked only for presence, so an expired pair still counts as signed in. This call
  // may also perform the take-over and write a cache as a side effect.
  if (!load_cached_tokens()) return std::nullopt;
  return profile;
}

std::optional<Profile> load_saved_login() {
  try {
    return load_saved_login_blocking();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Tokens> load_cached_tokens_blocking() {
  try {
    return load_cached_tokens();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void sign_out() {
  std::error_code ignored;
  // Both removals use the error_code overloads, so a missing file or folder is not an error and no
  // filesystem_error is thrown.
  fs::remove(account_file_path(), ignored);
  fs::remove_all(auth_cache_dir(), ignored);
}

}  // namespace orlune::auth
