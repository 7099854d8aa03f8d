#include "platform/platform_install.hpp"

#include <fmt/format.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "archive/zip_reader.hpp"
#include "common/json_member.hpp"
#include "common/parse_json.hpp"
#include "common/safe_path.hpp"
#include "config/config.hpp"
#include "events/events.hpp"
#include "events/log.hpp"
#include "folders/folders.hpp"
#include "net/digest.hpp"
#include "net/download.hpp"
#include "net/error_text.hpp"
#include "net/http.hpp"
#include "os/file_system.hpp"
#include "os/whole_file.hpp"
#include "platform/game_files.hpp"
#include "platform/platform_check.hpp"
#include "platform/verified_download.hpp"
#include "version/version.hpp"

namespace orlune::platform {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using events::ProgressPhase;
using events::ProgressState;

// Mojang's version manifest is some hundreds of KiB; a longer answer is refused unread.
constexpr std::size_t VERSION_MANIFEST_MAX_BYTES = std::size_t{8} << 20;

Result<json> fetch_version_manifest(std::stop_token stop) {
  // No time-out of its own; the client's stall limit ends a peer that stops sending.
  net::Request request;
  request.url = config::endpoints().version_manifest_url;
  request.max_body = VERSION_MANIFEST_MAX_BYTES;
  return net::fetch_json(request, "", stop);
}

const json* find_minecraft_entry(const json& manifest) {
  if (!manifest.is_object()) return nullptr;
  auto versions = manifest.find("versions");
  if (versions == manifest.end() || !versions->is_array()) return nullptr;
  for (const json& entry : *versions) {
    if (entry.is_object() && common::json_text(entry, "id") == MINECRAFT_VERSION) return &entry;
  }
  return nullptr;
}

constexpr std::string_view ARCHIVE_MISMATCH_TEXT = "게임 구성 요소 검증에 실패했습니다.";

// The bootstrap archive (reused while it has the pinned digest), unpacked into the libraries, then
// the loader's installer.
Result<void> install_loader(const fs::path& install, const fs::path& java, std::stop_token stop) {
  const config::Endpoints endpoints = config::endpoints();
  const fs::path archive = folders::user_data_dir() / "downloads" / bootstrap_archive_name();
  const std::string url = endpoints.launcher_base_url + "platform/" + bootstrap_archive_name();
  // As every game file: checked as it arrives, an archive that cannot take its place (held, a folder
  // there) fetched once and named.
  VerifiedDownloadRules rules;
  rules.attempts = PLATFORM_DOWNLOAD_ATTEMPTS;
  rules.mismatch_text = ARCHIVE_MISMATCH_TEXT;
  rules.retry_mismatch = false;
  const net::ExpectedDigest pinned{crypto::DigestAlgorithm::Sha256, endpoints.neoforge_bootstrap_sha256};
  if (auto placed = ensure_verified_file(url, archive, pinned, stop, rules); !placed) {
    if (placed.error() == net::NETWORK_ERROR_TEXT || placed.error() == ARCHIVE_MISMATCH_TEXT)
      return fail(placed.error());
    return fail(fmt::format("게임 구성 요소 다운로드 실패 ({})", placed.error()));
  }
  if (auto extracted = extract_zip_blocking(archive, install / "libraries"); !extracted) {
    return fail(extracted.error());
  }
  return run_neoforge_installer(install, java, stop);
}

// The marker, written last, then the event that says the platform is ready.
Result<void> finish(const fs::path& install, std::string_view loader_id) {
  if (auto written = os::write_file_atomic(install / PLATFORM_MARKER_FILE,
                                           platform_marker_text(events::timestamp_now(), loader_id));
      !written) {
    return fail(written.error());
  }
  events::emit_progress(ProgressPhase::Platform, ProgressState::Done, "게임 구성 요소 준비 완료", 100);
  return {};
}

// Fetches exactly the damaged files again; runs the loader's installer again only when a file that
// it alone makes is wanting, and checks those files after it.
Result<std::string> repair_platform(const fs::path& install, const fs::path& java,
                                    const std::string& loader_id, const PlatformDamage& damage,
                                    std::stop_token stop) {
  if (auto fetched = fetch_game_files(install, damage.to_fetch, damage.objects_to_fetch, 5, 60, stop);
      !fetched)
    return fail(fetched.error());
  if (!damage.loader_made.empty()) {
    events::emit_progress(ProgressPhase::Platform, ProgressState::Working, "게임 구성 요소 설치 중", 65);
    // A damaged one goes first, so the installer makes it anew rather than keeping it.
    for (const auto& file : damage.loader_made) {
      std::error_code ignored;
      fs::remove(file.target, ignored);
    }
    if (auto loader = install_loader(install, java, stop); !loader) return fail(loader.error());
    if (auto made = fetch_game_files(install, damage.loader_made, {}, 80, 98, stop); !made)
      return fail(made.error());
  }
  if (auto done = finish(install, loader_id); !done) return fail(done.error());
  return loader_id;
}

}  // namespace

std::string bootstrap_archive_name() {
  return fmt::format("neoforge-bootstrap-{}.zip", NEOFORGE_VERSION);
}

std::string platform_marker_text(std::string_view installed_at, std::string_view loader_id) {
  json marker = {{"installedAt", installed_at},
                 {"loaderId", loader_id.empty() ? neoforge_loader_id() : std::string(loader_id)},
                 {"minecraft", MINECRAFT_VERSION},
                 {"neoforge", NEOFORGE_VERSION}};
  return marker.dump(2);
}

std::optional<std::string> installed_platform(const fs::path& install) {
  auto text = os::read_whole_file(install / PLATFORM_MARKER_FILE);
  if (!text) return std::nullopt;
  json marker = common::parse_json_or_discarded(*text);
  if (!marker.is_object()) return std::nullopt;
  if (common::json_text(marker, "minecraft") != MINECRAFT_VERSION ||
      common::json_text(marker, "neoforge") != NEOFORGE_VERSION) {
    return std::nullopt;
  }
  std::string loader_id = neoforge_loader_id();
  if (auto found = marker.find("loaderId"); found != marker.end() && found->is_string()) {
    loader_id = found->get<std::string>();
  }
  // The id becomes a folder name and the game's version, so it must name one folder and no more.
  if (!common::is_plain_id(loader_id)) return std::nullopt;
  if (!os::has_metadata(version::version_json_path(install, MINECRAFT_VERSION))) return std::nullopt;
  if (!os::has_metadata(version::version_json_path(install, loader_id))) return std::nullopt;
  return loader_id;
}

Result<void> extract_zip_blocking(fs::path archive, fs::path destination) {
  return archive::extract_zip(archive, destination);
}

namespace {

// The install, or the check and repair behind a marker.
Result<std::string> install_or_repair(const fs::path& install, const fs::path& java, std::stop_token stop) {
  // The marker says the install once finished; the files may have been damaged since.
  if (auto installed = installed_platform(install)) {
    events::emit_progress(ProgressPhase::Platform, ProgressState::Working, std::string(PLATFORM_CHECK_TEXT),
                          0);
    auto damage = check_platform_files(install, *installed, stop);
    if (!damage) return fail(damage.error());
    if (damage->intact()) return *installed;
    if (!damage->versions_unreadable) return repair_platform(install, java, *installed, *damage, stop);
  }
  if (auto made = os::create_folders(install); !made) return fail(made.error());
  events::emit_progress(ProgressPhase::Platform, ProgressState::Working, "Minecraft 설치 중", 0);

  net::RetryWait wait = net::retry_wait();
  auto manifest = net::download_with_retry(
      PLATFORM_DOWNLOAD_ATTEMPTS, [&] { return fetch_version_manifest(stop); }, stop, wait);
  if (!manifest) return fail(manifest.error());
  const json* entry = find_minecraft_entry(*manifest);
  if (entry == nullptr) return fail(fmt::format("Minecraft {} 정보를 찾지 못했습니다.", MINECRAFT_VERSION));
  auto placed = ensure_verified_file(common::json_text(*entry, "url").value_or(""),
                                     version::version_json_path(install, MINECRAFT_VERSION),
                                     common::json_text(*entry, "sha1"), stop);
  if (!placed) return fail(placed.error());

  if (auto files = install_game_files(install, MINECRAFT_VERSION, 5, 60, stop); !files)
    return fail(files.error());
  events::emit_progress(ProgressPhase::Platform, ProgressState::Working, "게임 구성 요소 설치 중", 65);
  if (auto loader = install_loader(install, java, stop); !loader) return fail(loader.error());

  std::string loader_id = neoforge_loader_id();
  if (auto files = install_game_files(install, loader_id, 80, 98, stop); !files) return fail(files.error());
  if (auto done = finish(install, loader_id); !done) return fail(done.error());
  return loader_id;
}

}  // namespace

Result<std::string> ensure_platform_installed(const fs::path& install, const fs::path& java,
                                              std::stop_token stop) {
  auto installed = install_or_repair(install, java, stop);
  // A stop ends the running requests with failures of their own; what happened is the stop.
  if (!installed && stop.stop_requested()) return fail(std::string(INSTALL_CANCELLED_TEXT));
  return installed;
}

}  // namespace orlune::platform
