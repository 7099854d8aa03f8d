#include "client/sync.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "client/game_options.hpp"
#include "client/made_options.hpp"
#include "client/overrides.hpp"
#include "client/pack_files.hpp"
#include "client/pack_index.hpp"
#include "client/prune.hpp"
#include "common/bounded.hpp"
#include "common/utf8.hpp"
#include "events/events.hpp"
#include "events/log.hpp"
#include "folders/folders.hpp"
#include "net/digest.hpp"
#include "os/file_system.hpp"
#include "os/long_path_policy.hpp"
#include "os/os.hpp"
#include "platform/verified_download.hpp"

namespace orlune::client {

namespace fs = std::filesystem;
using events::ProgressPhase;
using events::ProgressState;

namespace {

void emit_client(ProgressState state, std::string_view text, std::uint8_t percent) {
  events::emit_progress(ProgressPhase::Client, state, std::string(text), percent);
}

// Whether anything is at the path; an unknown answer counts as yes.
bool something_at(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// The form in which two spellings of one pack path compare equal. The file systems of the
// players' machines ignore letter case, so an old path that differs only in case is the new file.
std::string path_key(std::string_view path) {
  auto resolved = resolve_pack_path(path);
  return file_system_key(resolved ? *resolved : path);
}

// Deletes what the previous release installed and the new one lacks; never a user-kept file, a
// path that leaves the install folder, or a folder.
void remove_old_release_files(const fs::path& install_dir, const std::vector<ManagedFile>& old_files,
                              const std::vector<ManagedFile>& new_files) {
  std::unordered_set<std::string> new_paths;
  for (const auto& file : new_files) new_paths.insert(path_key(file.path));
  for (const auto& file : old_files) {
    if (is_user_kept(file.path) || new_paths.contains(path_key(file.path))) continue;
    auto target = join_folding_dots(install_dir, file.path);
    if (!target) continue;
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(*target, error))) continue;
    (void)os::remove_file(*target);  // already gone, still held or not ours to delete: ignored
  }
}

// The refusal of an install folder below which one of the pack's files, index and overrides, could
// not be staged (its name or a folder above it too long) under the path limits in force; nullopt when
// all fit. A path that names no file inside the folder is left to its own refusal.
std::optional<std::string> long_pack_path_refusal(const fs::path& install_dir,
                                                  const std::vector<PackFile>& files,
                                                  const std::vector<std::string>& override_names) {
  const os::PathLimits limits = os::path_limits();
  const fs::path folder = os::full_path(install_dir).value_or(install_dir);
  // The longest path need not have the longest folder: each is measured.
  auto fits = [&](std::string_view relative) {
    auto target = join_folding_dots(folder, relative);
    return !target || os::staged_file_fits(*target, limits);
  };
  bool all_fit =
      std::all_of(files.begin(), files.end(), [&](const PackFile& file) { return fits(file.path); }) &&
      std::all_of(override_names.begin(), override_names.end(), fits);
  if (all_fit) return std::nullopt;
  return os::install_path_too_long_text(folder);
}

}  // namespace

fs::path pack_archive_path(const ClientManifest& manifest) {
  // One "_" per character outside the plain set; a byte that starts no character counts as one.
  std::string version;
  const std::string& text = manifest.version;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool plain = std::isalnum(c) || c == '.' || c == '_' || c == '+' || c == '-';
    if (c < 0x80) {
      version += plain ? static_cast<char>(c) : '_';
      ++i;
      continue;
    }
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (i + length > text.size() || !common::is_valid_utf8(std::string_view(text).substr(i, length)))
      length = 1;
    version += '_';
    i += length;
  }
  // "." and ".." alone are plain characters too; the prefix keeps the name a file name.
  std::string name = "client-" + version + "-" + manifest.sha1.substr(0, 12) + ".mrpack";
  return folders::user_data_dir() / "downloads" / name;
}

std::uint8_t archive_step(std::uint64_t received, std::uint64_t declared) {
  if (declared == 0) return 0;
  double step = std::round(static_cast<double>(received) / static_cast<double>(declared) * 10.0);
  return static_cast<std::uint8_t>(std::clamp(step, 0.0, 10.0));
}

bool installed_pack_is_current(const fs::path& install_dir, const std::optional<Marker>& marker,
                               const ClientManifest& manifest, std::stop_token stop) {
  if (!marker || !marker->files) return false;
  if (!marker->version || *marker->version != manifest.version) return false;
  if (!marker->pack_sha1 || *marker->pack_sha1 != manifest.sha1) return false;

  std::vector<ManagedFileStep> steps;
  std::size_t position = 0;
  while (auto step = next_managed_file(*marker->files, position, install_dir))
    steps.push_back(std::move(*step));

  std::atomic<bool> changed{false};
  std::atomic<std::size_t> verified{0};
  common::run_unordered(
      steps.size(), PACK_VERIFY_CONCURRENCY,
      [&](std::size_t i) {
        return steps[i].target && net::verify_file_sha1(*steps[i].target, steps[i].sha1, stop);
      },
      [&](std::size_t, bool intact) {
        ++verified;
        if (!intact) changed = true;
      },
      stop);
  return !changed && verified == steps.size();
}

Result<void> sync_client_pack(std::string_view server_address, std::stop_token stop) {
  return sync_client_pack(folders::game_dir(), server_address, stop);
}

namespace {

// The client defaults of a sync that waited with them, applied once. An options.txt that they make
// from nothing is recorded, so the next sync still lets the pack's options.txt take its place; so
// is one that was still the launcher's before they ran.
Result<void> apply_waiting_defaults(const fs::path& install_dir, std::string_view server_address,
                                    const std::optional<MadeOptions>& made) {
  const bool absent = !something_at(install_dir / OPTIONS_FILE);
  std::optional<std::string> keys_before = absent ? current_shader_keys(install_dir) : std::nullopt;
  auto applied = apply_client_defaults(install_dir, server_address);
  if (absent || made) {
    if (auto sha1 = options_sha1(install_dir)) {
      MadeOptions record{std::move(*sha1), absent ? std::move(keys_before) : made->shader_keys};
      (void)write_made_options(install_dir, record);  // without it the file only counts as the player's
    }
  }
  return applied;
}

// The sync after its first client defaults. `defaults_due` says that they are still to be applied
// (whatever path ends the sync with success applies them); `made` is the record of an options.txt
// that is still the launcher's, which gives way to the pack's before the overrides.
Result<void> sync_pack(const fs::path& install_dir, std::string_view server_address, std::stop_token stop,
                       bool& defaults_due, std::optional<MadeOptions>& made) {
  auto manifest = fetch_client_manifest(server_address, stop);
  if (!manifest) return fail(manifest.error());

  std::optional<Marker> marker = read_client_marker(install_dir);
  if (marker && marker->version == manifest->version && marker->files) {
    prune_stale_pack_mods(install_dir, *marker->files);
  }
  if (installed_pack_is_current(install_dir, marker, *manifest, stop)) {
    if (defaults_due) {
      defaults_due = false;
      if (auto applied = apply_waiting_defaults(install_dir, server_address, made); !applied)
        return fail(applied.error());
    }
    emit_client(ProgressState::Done, PACK_CURRENT_TEXT, 100);
    return {};
  }
  if (stop.stop_requested()) return fail(std::string(SYNC_CANCELLED_TEXT));

  emit_client(ProgressState::Working, PACK_CHECKING_TEXT, 0);
  fs::path archive = pack_archive_path(*manifest);
  std::uint8_t last_step = 255;
  platform::VerifiedDownloadRules rules;
  rules.progress = [&](std::uint64_t received, std::uint64_t declared) {
    std::uint8_t step = archive_step(received, declared);
    if (step == last_step) return;
    last_step = step;
    emit_client(ProgressState::Working, PACK_CHECKING_TEXT, step);
  };
  rules.mismatch_text = PACK_ARCHIVE_MISMATCH_TEXT;
  rules.attempts = 1;
  if (auto placed = platform::ensure_verified_file(manifest->url, archive, manifest->sha1, stop, rules);
      !placed) {
    return fail(placed.error());
  }

  auto index = read_mrpack_index_blocking(archive);
  if (!index) return fail(index.error());
  if (index->version_id != manifest->version) return fail(std::string(PACK_VERSION_MISMATCH_TEXT));
  // Before anything is written: a path that Windows refuses halfway would fail as a download.
  auto override_names = mrpack_override_names_blocking(archive);
  if (!override_names) return fail(override_names.error());
  if (auto refused = long_pack_path_refusal(install_dir, index->files, *override_names))
    return fail(*refused);

  PackProgress progress(pack_total_bytes(index->files));
  auto results = download_and_verify_files(install_dir, index->files, progress, stop);
  std::vector<ManagedFile> new_files;
  new_files.reserve(results.size());
  for (auto& result : results) {
    if (!result) return fail(result.error());
    new_files.push_back(std::move(*result));
  }
  if (results.size() != index->files.size()) return fail(std::string(SYNC_CANCELLED_TEXT));

  // The launcher's own options.txt makes way, as if the folder never had one.
  if (made && take_back_made_options(install_dir, *made)) made.reset();
  auto overrides = extract_mrpack_overrides_blocking(archive, install_dir);
  if (!overrides) return fail(overrides.error());
  new_files.insert(new_files.end(), overrides->begin(), overrides->end());

  if (marker && marker->files) remove_old_release_files(install_dir, *marker->files, new_files);
  prune_stale_pack_mods(install_dir, new_files);
  if (defaults_due) {
    defaults_due = false;
    if (auto applied = apply_waiting_defaults(install_dir, server_address, made); !applied)
      return fail(applied.error());
  }

  Marker written;
  written.version = manifest->version;
  written.pack_sha1 = manifest->sha1;
  written.source_url = manifest->url;
  written.files = std::move(new_files);
  written.updated_at = events::timestamp_now();
  if (auto saved = write_client_marker(install_dir, written); !saved) return fail(saved.error());

  emit_client(ProgressState::Done, PACK_READY_TEXT, 100);
  return {};
}

// The record of an options.txt that is still as the launcher made it; a record that no longer
// matches goes, for the file is then the game's or the player's for good.
std::optional<MadeOptions> still_made_options(const fs::path& install_dir) {
  std::optional<MadeOptions> made = read_made_options(install_dir);
  if (!made && !something_at(install_dir / MADE_OPTIONS_FILE)) return std::nullopt;
  if (made && options_sha1(install_dir) == made->sha1) return made;
  (void)os::remove_file(install_dir / MADE_OPTIONS_FILE);
  return std::nullopt;
}

}  // namespace

Result<void> sync_client_pack(const fs::path& install_dir, std::string_view server_address,
                              std::stop_token stop) {
  if (auto made = os::create_folders(install_dir); !made) return fail(made.error());
  // A folder without options.txt of its own takes the pack's as its first version: the defaults
  // would make the file and the overrides then skip it, so they wait until the overrides are in
  // place. The player's file gets them now, and only now: a second run would change what the first
  // wrote (a last line ending in a lone CR gets its LF from the first).
  std::optional<MadeOptions> made = still_made_options(install_dir);
  bool defaults_due = made || !something_at(install_dir / OPTIONS_FILE);
  if (!defaults_due) {
    if (auto applied = apply_client_defaults(install_dir, server_address); !applied)
      return fail(applied.error());
  }
  auto synced = sync_pack(install_dir, server_address, stop, defaults_due, made);
  // A sync that ended early still leaves the game its options; its own failure is the one told.
  if (defaults_due) (void)apply_waiting_defaults(install_dir, server_address, made);
  // A stop ends the running requests with failures of their own; what happened is the stop.
  if (!synced && stop.stop_requested()) return fail(std::string(SYNC_CANCELLED_TEXT));
  return synced;
}

}  // namespace orlune::client
