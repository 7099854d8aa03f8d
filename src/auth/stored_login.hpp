// The two files that make a login survive a restart: account.json (who) and the protected token
// cache auth-cache/launcher.json (the tokens). Signed in means both are usable.
#pragma once
#include <filesystem>
#include <optional>

#include "auth/records.hpp"

namespace orlune::auth {

// The account file's format version.
inline constexpr int AUTH_VERSION = 2;

// <user data>/account.json
std::filesystem::path account_file_path();

// <user data>/auth-cache, shared with the previous launcher's store.
std::filesystem::path auth_cache_dir();

// <user data>/auth-cache/launcher.json
std::filesystem::path token_cache_path();

// The profile of a valid account.json (authVersion exactly the integer 2); nullopt otherwise, silently.
std::optional<Profile> load_account_file();

// Writes account.json for the profile; failures are ignored.
void save_account_file(const Profile& profile);

// The own token cache, else the take-over of the previous launcher's login; never fails loudly.
std::optional<Tokens> load_cached_tokens();

// Protects and writes the token cache; writes nothing when protection fails. Failures are ignored.
void save_token_cache(const Tokens& tokens);

// The profile when both account.json and a token cache are usable; the tokens are not checked.
std::optional<Profile> load_saved_login_blocking();

// load_saved_login_blocking for a worker; anything that escapes counts as signed out.
std::optional<Profile> load_saved_login();

// load_cached_tokens for a worker; anything that escapes counts as none.
std::optional<Tokens> load_cached_tokens_blocking();

// Deletes account.json and the whole auth-cache folder; ignores every failure.
void sign_out();

}  // namespace orlune::auth
