// The allow list of the development server: normalised Minecraft profile ids, built in, replaced by
// a valid local copy, refreshed from the launcher host. A gate in the launcher only; the development
// server enforces its own access.
#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/result.hpp"

namespace orlune::developer {

// Most entries a list document may hold.
inline constexpr std::size_t DEVELOPER_LIST_MAX = 1000;

// The most bytes read of the list, fetched or from its local copy; 1000 ids take about 40 KiB.
inline constexpr std::size_t DEVELOPER_LIST_MAX_BYTES = std::size_t{1} << 20;

// Time-out of the list request.
inline constexpr std::uint64_t DEVELOPER_LIST_TIMEOUT_SECS = 5;

// An unforced refresh is skipped until this many whole seconds passed since the last attempt.
inline constexpr std::uint64_t DEVELOPER_REFRESH_INTERVAL_SECS = 60;

// The list request's own user agent.
inline constexpr std::string_view DEVELOPER_LIST_USER_AGENT = "ORLUNE-Launcher/developer-accounts";

// Name of the document on the launcher host and of its copy in the user-data folder.
inline constexpr std::string_view DEVELOPER_LIST_FILE = "developer-accounts.json";

// The failure text of a request that timed out.
inline constexpr std::string_view DEVELOPER_LIST_TIMEOUT_TEXT = "응답 없음";

// Every "-" removed, then ASCII lower-cased; no validity check.
std::string normalize_profile_id(std::string_view id);

// The ids of {"accounts": [id or {"id": id}, ...]}, normalised, sorted, without duplicates; the error
// "accounts" for a wrong shape or more than DEVELOPER_LIST_MAX entries, "id" for any unusable entry.
Result<std::vector<std::string>> parse_developer_accounts(const nlohmann::json& document);

// The copy's bytes: {"accounts": [...]} pretty-printed with two spaces, no final line break.
std::string developer_accounts_text(const std::vector<std::string>& ids);

// The built-in ids (a build setting), normalised and sorted.
std::vector<std::string> builtin_developer_accounts();

// <user data>/developer-accounts.json
std::filesystem::path developer_accounts_path();

// Replaces the list in use; true when it changed.
bool set_developer_accounts(std::vector<std::string> ids);

// The list in use.
std::vector<std::string> developer_accounts();

// Whether the id, in any form, is on the list.
bool is_developer_account(std::string_view profile_id);

// Start-up: the built-in list, then the local copy when it is valid; every failure is silent. Blocks.
void load_developer_accounts_blocking();

// Fetches the list from the launcher host, one attempt at a time. Unforced calls are skipped within
// DEVELOPER_REFRESH_INTERVAL_SECS of the last attempt. A changed list is saved, logged and announced
// with DeveloperAccountsChanged; a failure keeps the list and is logged at WARN once per run of the
// same text. Blocks.
void refresh_developer_accounts(bool force, std::stop_token stop = {});

// Whether whoever is signed in now may use the development server, after a forced refresh; false
// when nobody is. Blocks.
bool refresh_developer_access(std::stop_token stop = {});

// Test-only: an empty list and no attempt or failure remembered.
void reset_developer_accounts_for_test();

}  // namespace orlune::developer
