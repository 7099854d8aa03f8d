#include "platform/platform_check.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "common/bounded.hpp"
#include "common/safe_path.hpp"
#include "crypto/crypto.hpp"
#include "net/digest.hpp"
#include "os/file_system.hpp"
#include "os/os.hpp"
#include "platform/game_files.hpp"
#include "version/version.hpp"

namespace orlune::platform {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

enum class Check { Digest, Size, Presence };

struct CheckedFile {
  DownloadJob job;
  Check check = Check::Presence;
};

bool same_hex(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// One stat: a regular file (links followed) of exactly this many bytes.
bool has_size(const fs::path& file, std::uint64_t size) {
  std::error_code error;
  std::uintmax_t actual = fs::file_size(file, error);
  return !error && actual == size;
}

bool is_intact(const CheckedFile& file) {
  const DownloadJob& job = file.job;
  switch (file.check) {
    case Check::Digest:
      // A wrong size is told by one stat, before the file is read.
      if (job.size != 0 && !has_size(job.target, job.size)) return false;
      return net::verify_file_sha1(job.target, *job.sha1);
    case Check::Size:
      if (job.size != 0) return has_size(job.target, job.size);
      return os::has_metadata(job.target);
    case Check::Presence:
      return os::has_metadata(job.target);
  }
  return false;
}

// The asset index as it lies on disk when it is there, within the bound, and matches its digest;
// nullopt otherwise.
std::optional<std::string> intact_index_text(const DownloadJob& index) {
  auto text = read_asset_index_text(index.target);
  if (!text) return std::nullopt;
  if (index.sha1 &&
      !same_hex(crypto::to_hex(crypto::digest_of(crypto::DigestAlgorithm::Sha1, *text)), *index.sha1)) {
    return std::nullopt;
  }
  return std::move(*text);
}

// The objects of the asset index, fetched again first when it is missing or damaged; none without
// an index.
Result<std::vector<AssetObject>> checked_asset_objects(const fs::path& install,
                                                       const version::VersionInfo& info, bool& fetched,
                                                       std::stop_token stop) {
  if (!info.asset_index) return std::vector<AssetObject>();
  auto index = asset_index_job(install, info);
  if (!index) return fail(std::move(index.error()));
  if (auto text = intact_index_text(*index)) return parse_asset_objects(std::move(*text));
  fetched = true;
  if (auto placed = ensure_verified_file(index->url, index->target, index->sha1, stop); !placed) {
    if (stop.stop_requested()) return fail(std::string(INSTALL_CANCELLED_TEXT));
    return fail(std::move(placed.error()));
  }
  return read_asset_objects(index->target);
}

// One stat, as for any asset: the declared size when there is one, else mere presence.
bool object_is_intact(const fs::path& install, const AssetObject& object) {
  const fs::path target = asset_object_path(install, object);
  if (object.size != 0) return has_size(target, object.size);
  return os::has_metadata(target);
}

// Targets of the loader's own libraries that name no address: those its installer writes.
std::unordered_set<std::string> loader_made_targets(const fs::path& install,
                                                    const version::VersionInfo& info) {
  std::unordered_set<std::string> targets;
  if (info.client_version == info.id) return targets;  // a plain game version has no loader
  std::unordered_set<std::string> parent_paths;
  if (auto parent = version::load_version(install, info.client_version)) {
    for (const auto& library : parent->libraries) parent_paths.insert(library.path);
  }
  for (const auto& library : info.libraries) {
    if (!library.url.empty() || parent_paths.contains(library.path)) continue;
    if (auto target = common::join_if_plain(install / "libraries", library.path))
      targets.insert(os::path_to_utf8(*target));
  }
  return targets;
}

}  // namespace

Result<PlatformDamage> check_platform_files(const fs::path& install, std::string_view loader_id,
                                            std::stop_token stop) {
  PlatformDamage damage;
  auto info = version::read_version_json_blocking(install, std::string(loader_id));
  if (!info) {
    damage.versions_unreadable = true;
    return damage;
  }

  auto objects = checked_asset_objects(install, *info, damage.asset_index_fetched, stop);
  if (!objects) return fail(std::move(objects.error()));

  // The client jar comes first, so its hash, the longest check, starts at once beside the others.
  // The objects follow, each made into a path only while it is checked.
  std::vector<CheckedFile> files;
  for (auto& job : client_and_library_jobs(install, *info)) {
    Check check = job.sha1 ? Check::Digest : Check::Presence;
    files.push_back({std::move(job), check});
  }
  const std::size_t count = files.size() + objects->size();

  std::vector<char> failed(count, 0);
  std::atomic<std::size_t> checked{0};
  common::run_unordered(
      count, PLATFORM_CHECK_CONCURRENCY,
      [&](std::size_t i) {
        return i < files.size() ? is_intact(files[i])
                                : object_is_intact(install, (*objects)[i - files.size()]);
      },
      [&](std::size_t i, bool intact) {
        ++checked;
        if (!intact) failed[i] = 1;
      },
      stop);
  if (checked < count) return fail(std::string(INSTALL_CANCELLED_TEXT));

  std::optional<std::unordered_set<std::string>> loader_made;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!failed[i]) continue;
    DownloadJob& job = files[i].job;
    if (job.url.empty()) {
      if (!loader_made) loader_made = loader_made_targets(install, *info);
      if (loader_made->contains(os::path_to_utf8(job.target))) {
        damage.loader_made.push_back(std::move(job));
        continue;
      }
    }
    damage.to_fetch.push_back(std::move(job));
  }
  // The damaged objects stay in the list they were checked from.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < objects->size(); ++i) {
    if (failed[files.size() + i]) (*objects)[kept++] = (*objects)[i];
  }
  objects->resize(kept);
  objects->shrink_to_fit();
  damage.objects_to_fetch = std::move(*objects);
  return damage;
}

}  // namespace orlune::platform
