/*
 * Keeps the development-server allow list in process state, fed from three sources: built-in ids,
 * a local JSON copy and a fetch from the launcher host. Start-up loads the first two, and
 * refresh_developer_accounts then fetches, parses, swaps the list and rewrites the copy.
 * DEVELOPER_REFRESH_LOCK serialises whole refreshes and is always taken before ACCOUNTS_LOCK,
 * which guards only brief reads and writes of the list and the attempt record. Every id is
 * normalised by one function before it is stored or looked up.
 */
#include "developer/developer_accounts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "auth/seams.hpp"
#include "auth/stored_login.hpp"
#include "common/parse_json.hpp"
#include "config/config.hpp"
#include "config_defaults.hpp"
#include "events/events.hpp"
#include "events/log.hpp"
#include "net/error_text.hpp"
#include "net/http.hpp"
#include "os/file_system.hpp"
#include "os/whole_file.hpp"
#include "folders/folders.hpp"

namespace orlune::developer {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// The client's one-line description of a body that is no JSON.
constexpr std::string_view UNDECODABLE_BODY_TEXT = "error decoding response body";

// DEVELOPER_ACCOUNTS: taken only briefly, always after DEVELOPER_REFRESH_LOCK.
struct DeveloperAccounts {
  // Each caller in this file passes a sorted list without duplicates, so == in
  // set_developer_accounts detects real changes.
  std::vector<std::string> list;
  // Time of the last completed fetch, success or failure; empty until one finishes, and a stopped
  // fetch never sets it.
  std::optional<Clock::time_point> last_attempt;
  // Cleared on success, so an unbroken run of identical failures logs once.
  std::optional<std::string> last_failure;
};

std::mutex ACCOUNTS_LOCK;
DeveloperAccounts DEVELOPER_ACCOUNTS;

// Held across a whole attempt, network wait and file write included.
std::mutex DEVELOPER_REFRESH_LOCK;

// Exactly 32 lower-case hexadecimal digits, the form normalize_profile_id gives a dashed or
// upper-case id.
bool is_valid_normalised_id(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// std::unique removes only adjacent repeats, hence the sort first.
void sort_unique(std::vector<std::string>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

std::optional<json> parse_bounded(std::string_view text) {
  auto document = common::parse_json(text);
  if (!document) return std::nullopt;
  return std::move(*document);
}

// A clock reading earlier than the last attempt counts as inside the interval, so the refresh is
// skipped; 59.9 s truncates to 59 and is still inside 60.
bool within_interval(Clock::time_point last, Clock::time_point now) {
  if (now < last) return true;
  auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(now - last).count();
  return static_cast<std::uint64_t>(whole_seconds) < DEVELOPER_REFRESH_INTERVAL_SECS;
}

std::string list_address() {
  return config::endpoints().launcher_base_url + std::string(DEVELOPER_LIST_FILE);
}

// The list from the launcher host, or the attempt's failure text.
Result<std::vector<std::string>> fetch_list(std::stop_token stop) {
  net::Request request;
  request.url = net::cache_busted_url(list_address());
  request.user_agent = std::string(DEVELOPER_LIST_USER_AGENT);
  net::add_no_cache_headers(request);
  request.timeout = std::chrono::seconds(DEVELOPER_LIST_TIMEOUT_SECS);
  request.max_body = DEVELOPER_LIST_MAX_BYTES;
  auto response = net::send(request, stop);
  // Each failure maps to one text, and refresh compares that text to decide whether to log.
  if (!response) {
    const net::HttpError& error = response.error();
    if (error.kind == net::FailureKind::Timeout) return fail(std::string(DEVELOPER_LIST_TIMEOUT_TEXT));
    if (error.kind == net::FailureKind::Body && !error.chain.empty())
      return fail(net::body_failure_text(error));
    return fail(net::request_error_text(error));
  }
  // A non-success status fails as, for example, "HTTP 404".
  if (!response->ok()) return fail(fmt::format("HTTP {}", response->status));
  auto document = parse_bounded(response->body);
  if (!document) return fail(std::string(UNDECODABLE_BODY_TEXT));
  // A parseable body of the wrong shape fails with "accounts" or "id".
  return parse_developer_accounts(*document);
}

}  // namespace

// Only ASCII A to Z are lowered and other bytes pass through, so "AB-cd" becomes "abcd".
std::string normalize_profile_id(std::string_view id) {
  std::string out;
  out.reserve(id.size());
  for (char c : id) {
    if (c == '-') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

Result<std::vector<std::string>> parse_developer_accounts(const json& document) {
  if (!document.is_object()) return fail("accounts");
  auto accounts = document.find("accounts");
  // Counted before any entry is read, so 1001 entries are refused even when most repeat.
  if (accounts == document.end() || !accounts->is_array() || accounts->size() > DEVELOPER_LIST_MAX) {
    return fail("accounts");
  }
  std::vector<std::string> ids;
  ids.reserve(accounts->size());
  for (const json& entry : *accounts) {
    std::string text;
    // Any other entry kind, or an object without a string id, leaves text empty, which fails the
    // id check and rejects the whole document.
    if (entry.is_string()) {
      text = entry.get<std::string>();
    } else if (entry.is_object()) {
      auto id = entry.find("id");
      if (id != entry.end() && id->is_string()) text = id->get<std::string>();
    }
    std::string id = normalize_profile_id(text);
    if (!is_valid_normalised_id(id)) return fail("id");
    ids.push_back(std::move(id));
  }
  // Ids that differed only in dashes or case merge here after normalisation.
  sort_unique(ids);
  return ids;
}

std::string developer_accounts_text(const std::vector<std::string>& ids) {
  json document = json::object();
  document["accounts"] = ids;
  // Indent 2 without ASCII escaping; replace substitutes invalid UTF-8 instead of throwing.
  return document.dump(2, ' ', false, json::error_handler_t::replace);
}

std::vector<std::string> builtin_developer_accounts() {
  std::vector<std::string> ids;
  // Unlike parse_developer_accounts, a malformed or empty piece is skipped rather than failing
  // everything, so "a,,b" keeps whatever valid ids remain.
  std::string_view rest = config::defaults::DEVELOPER_ACCOUNT_IDS;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string id = normalize_profile_id(rest.substr(0, comma));
    if (is_valid_normalised_id(id)) ids.push_back(std::move(id));
    // After the last piece find returns npos, and the empty view ends the loop.
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  sort_unique(ids);
  return ids;
}

std::filesystem::path developer_accounts_path() {
  return folders::user_data_dir() / DEVELOPER_LIST_FILE;
}

bool set_developer_accounts(std::vector<std::string> ids) {
  std::lock_guard lock(ACCOUNTS_LOCK);
  if (DEVELOPER_ACCOUNTS.list == ids) return false;
  DEVELOPER_ACCOUNTS.list = std::move(ids);
  return true;
}

std::vector<std::string> developer_accounts() {
  std::lock_guard lock(ACCOUNTS_LOCK);
  return DEVELOPER_ACCOUNTS.list;
}

bool is_developer_account(std::string_view profile_id) {
  std::string id = normalize_profile_id(profile_id);
  std::lock_guard lock(ACCOUNTS_LOCK);
  return std::find(DEVELOPER_ACCOUNTS.list.begin(), DEVELOPER_ACCOUNTS.list.end(), id) !=
         DEVELOPER_ACCOUNTS.list.end();
}

void load_developer_accounts_blocking() {
  // Set first, so any failure below leaves the built-in list in use.
  set_developer_accounts(builtin_developer_accounts());
  // A copy larger than any list is not read at all.
  std::error_code error;
  auto size = std::filesystem::file_size(developer_accounts_path(), error);
  // Refused by size before reading, then checked again on the bytes read, since the file can
  // change between the two steps.
  if (error || size > DEVELOPER_LIST_MAX_BYTES) return;
  auto text = os::read_whole_file(developer_accounts_path());
  if (!text || text->size() > DEVELOPER_LIST_MAX_BYTES) return;
  auto document = parse_bounded(*text);
  if (!document) return;
  auto ids = parse_developer_accounts(*document);
  if (ids) set_developer_accounts(std::move(*ids));
}

void refresh_developer_accounts(bool force, std::stop_token stop) {
  bool changed = false;
  {
    std::lock_guard refresh(DEVELOPER_REFRESH_LOCK);
    if (!force) {
      std::lock_guard lock(ACCOUNTS_LOCK);
      const auto& last = DEVELOPER_ACCOUNTS.last_attempt;
      // The check and the fetch both run under the refresh lock, so two callers never fetch at
      // once.
      if (last && within_interval(*last, auth::monotonic_now())) return;
    }
    auto fetched = fetch_list(stop);
    if (stop.stop_requested()) return;  // quitting, not an outcome of the list
    if (!fetched) {
      std::lock_guard lock(ACCOUNTS_LOCK);
      // Recording the attempt makes the next unforced call wait out the interval.
      DEVELOPER_ACCOUNTS.last_attempt = auth::monotonic_now();
      // Logs only when the text differs from the previous failure.
      if (DEVELOPER_ACCOUNTS.last_failure != fetched.error()) {
        events::write_log(events::LOG_WARN, fmt::format("개발 서버 계정 목록 확인 실패 · {} · 기존 목록 사용",
                                                        fetched.error()));
      }
      DEVELOPER_ACCOUNTS.last_failure = fetched.error();
      return;
    }
    {
      std::lock_guard lock(ACCOUNTS_LOCK);
      DEVELOPER_ACCOUNTS.last_attempt = auth::monotonic_now();
      DEVELOPER_ACCOUNTS.last_failure.reset();
    }
    // Taken before the move below empties fetched.
    std::size_t count = fetched->size();
    std::string text = developer_accounts_text(*fetched);
    changed = set_developer_accounts(std::move(*fetched));
    if (changed) {
      // The new list is in use for this run even when its copy cannot be written.
      if (os::create_folders(folders::user_data_dir())) {
        (void)os::write_file_atomic(developer_accounts_path(), text);
      }
      events::write_log(events::LOG_INFO, fmt::format("개발 서버 계정 목록 갱신 · {}개", count));
    }
  }
  // Emitted after the refresh lock is released, so anything the event sets off may take that lock.
  if (changed) events::emit_event(events::DeveloperAccountsChanged{});
}

bool refresh_developer_access(std::stop_token stop) {
  auto account = auth::load_saved_login();
  // No saved login: false, without a fetch.
  if (!account) return false;
  // Forced so the interval cannot hide a change; a failed fetch leaves the old list for the check
  // below.
  refresh_developer_accounts(true, stop);
  return is_developer_account(account->id);
}

void reset_developer_accounts_for_test() {
  std::lock_guard refresh(DEVELOPER_REFRESH_LOCK);
  std::lock_guard lock(ACCOUNTS_LOCK);
  // Takes both locks in the usual order, then clears list, attempt time and failure.
  DEVELOPER_ACCOUNTS = DeveloperAccounts{};
}

}  // namespace orlune::developer
