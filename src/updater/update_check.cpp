/*
 * Runs the self-update check. run_update_check passes the status gate and throttle, skips
 * development runs and moves to Checking. check_and_stage_update then reads the feed's version,
 * path and sha512. An offered version that is not newer clears any staged installer, cleans
 * leftovers and gives UpToDate. A newer one is kept if its file already verifies, otherwise
 * downloaded with percent updates. It is then marked executable and staged, giving Ready. Every
 * failure comes back as text, which run_update_check turns into Failed.
 */
#include "updater/update_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

#include "common/safe_path.hpp"
#include "common/utf8.hpp"
#include "config/config.hpp"
#include "events/log.hpp"
#include "folders/folders.hpp"
#include "net/digest.hpp"
#include "net/download.hpp"
#include "net/error_text.hpp"
#include "net/http.hpp"
#include "os/file_system.hpp"
#include "os/os.hpp"
#include "updater/leftovers.hpp"
#include "updater/release_feed.hpp"
#include "updater/seams.hpp"

namespace orlune::updater {

namespace fs = std::filesystem;

namespace {

Result<std::string> fetch_feed(std::stop_token stop) {
  net::Request request;
  request.url = net::cache_busted_url(config::endpoints().launcher_base_url + "latest.yml");
  request.timeout = UPDATE_FEED_TIMEOUT;
  request.max_body = UPDATE_FEED_MAX_BYTES;
  net::HeadAndBody answer = net::send_keeping_head(request, stop);
  // The status decides before anything of the body does.
  if (answer.head && !answer.head->ok())
    return fail(fmt::format("업데이트 확인 실패 ({})", answer.head->status));
  // The transport failed without a usable head, so the error is turned into display text instead
  // of a status.
  if (!answer.result) return fail(net::request_error_text(answer.result.error()));
  if (!answer.result->ok()) return fail(fmt::format("업데이트 확인 실패 ({})", answer.result->status));
  return std::move(answer.body);
}

}  // namespace

std::uint8_t download_percent(std::uint64_t written, std::uint64_t total) {
  if (total == 0) return 0;
  if (written >= total) return 100;
  // The product is widened to 128 bits so written * 100 cannot wrap; for example, 50 of 200 gives
  // 5000 / 200 = 25.
  return static_cast<std::uint8_t>(static_cast<unsigned __int128>(written) * 100 / total);
}

fs::path updates_dir() {
  return folders::user_data_dir() / "updates";
}

bool is_acceptable_installer_path(std::string_view path) {
  // A leading slash would make the URL and the stored path absolute.
  if (path.empty() || path.starts_with('/')) return false;
  // ":" covers "://" and a Windows drive ("C:x.exe" would leave the updates folder).
  for (std::string_view refused : {":", "..", "\\", "?", "#"}) {
    if (path.find(refused) != std::string_view::npos) return false;
  }
  // Bytes below 0x20 and DEL (0x7f) are refused anywhere in the path.
  if (std::any_of(path.begin(), path.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return false;
  }
  // Only the part after the last slash is checked as a plain id: "win/a.exe" is checked on
  // "a.exe".
  return common::is_plain_id(url_file_name(path));
}

bool is_development_run() {
  const char* dev = std::getenv(UPDATE_DEV_VARIABLE);
  // "1" overrides every rule below, so even a build-tree run checks.
  if (dev != nullptr && std::string_view(dev) == "1") return false;
  auto program = updater_seams().executable_path();
  // A program path the system cannot tell counts as a development run.
  if (!program) return true;
  // Only Windows-style separators match here.
  if (common::to_valid_utf8(program->string()).find("\\target\\") != std::string::npos) return true;
  // Started from its build tree.
  std::error_code error;
  return fs::exists(program->parent_path() / "CMakeCache.txt", error);
}

Result<UpdateState> check_and_stage_update(std::stop_token stop) {
  auto feed = fetch_feed(stop);
  if (!feed) return fail(feed.error());
  auto version_text = read_yaml_value(*feed, "version");
  auto path = read_yaml_value(*feed, "path");
  auto sha512 = read_yaml_value(*feed, "sha512");
  // A key that is missing, or whose first line is empty, counts as an incomplete feed.
  if (!version_text || !path || !sha512) return fail(std::string(FEED_INCOMPLETE_TEXT));
  auto version = parse_version(*version_text);
  if (!version) return fail(version.error());

  // An equal or older version ends the check; nothing is downloaded and leftovers of earlier
  // generations are removed.
  if (!is_newer_than_launcher(*version)) {
    set_staged_update(std::nullopt);
    clean_update_leftovers();
    return move_to_up_to_date();
  }

  if (!is_acceptable_installer_path(*path)) return fail(std::string(BAD_INSTALLER_PATH_TEXT));
  // Only the last segment names the local file, while the full path is kept for the URL below, so
  // "win/a.exe" is stored as <updates>/a.exe.
  const fs::path target = updates_dir() / os::path_from_utf8(url_file_name(*path));

  // Hashed as it arrives: an installer with another digest never takes its place.
  const net::ExpectedDigest expected{crypto::DigestAlgorithm::Sha512, *sha512, net::DigestForm::Base64};
  // A file already in place with the expected digest is reused without downloading.
  if (!net::verify_file(target, expected)) {
    move_to_downloading(*version_text);
    events::write_log(events::LOG_INFO,
                      fmt::format("런처 업데이트 받기 · {} → {}", LAUNCHER_VERSION, *version_text));
    std::uint8_t last_percent = 0;
    // A state move and its event happen only when the whole percent changes, so a download sends
    // at most one per percent step.
    auto on_progress = [&](std::uint64_t written, std::uint64_t total) {
      std::uint8_t percent = download_percent(written, total);
      if (percent == last_percent) return;
      last_percent = percent;
      move_to_download_percent(percent);
    };
    auto downloaded = net::download_attempt(config::endpoints().launcher_base_url + *path, target, expected,
                                            on_progress, stop);
    // A digest mismatch gets the fixed verification text in place of the download's own error
    // text.
    if (!downloaded && downloaded.error().mismatch) return fail(std::string(VERIFY_FAILED_TEXT));
    if (!downloaded) return fail(std::move(downloaded.error().text));
  }

  // Where the system asks for it, the verified installer must be marked as a program to start.
  if (std::error_code error = os::set_mode(target, 0755)) return fail(os::error_text(error));
  // The installer is recorded as staged only after it verified and its mode was set.
  set_staged_update(StagedUpdate{*version_text, *sha512, target});
  events::write_log(events::LOG_INFO, "런처 업데이트 준비 완료 · " + *version_text);
  return move_to_ready(*version_text);
}

UpdateState run_update_check(std::stop_token stop) {
  // A refused check returns the current state as it is, without a move or an event.
  if (auto refused = refuse_or_begin_check(updater_seams().monotonic(), UPDATE_CHECK_MIN_INTERVAL)) {
    return *refused;
  }
  // The throttle has already recorded this time, so a development run still counts as a check.
  if (is_development_run()) return move_to_development_run();
  move_to_checking();
  auto checked = check_and_stage_update(stop);
  if (checked) return *checked;
  return report_update_failure(checked.error());
}

}  // namespace orlune::updater
