#include "platform/game_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "common/bounded.hpp"
#include "common/json_member.hpp"
#include "common/parse_json.hpp"
#include "common/safe_path.hpp"
#include "config/config.hpp"
#include "events/events.hpp"
#include "os/fd.hpp"
#include "os/os.hpp"

namespace orlune::platform {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::uint64_t size_of(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  return 0;
}

// An asset hash as it may name a folder and a file: 40 hex digits, lower-cased.
std::optional<AssetHash> asset_hash(const json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  AssetHash hash;
  if (text.size() != hash.size()) return std::nullopt;
  for (std::size_t i = 0; i < hash.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    hash[i] = c;
  }
  return hash;
}

// Whole-number percent of the range for the share done: the span's share is rounded half away from
// zero before the start is added (adding first can round a x.4999… share up), at most 100.
std::uint8_t percent_of(std::uint8_t start, std::uint8_t end, std::uint64_t done, std::uint64_t total) {
  double ratio = static_cast<double>(done) / static_cast<double>(total);
  double value = static_cast<double>(start) + std::round(static_cast<double>(end - start) * ratio);
  return static_cast<std::uint8_t>(std::min(value, 100.0));
}

}  // namespace

std::string asset_objects_base_url() {
  std::string base = config::endpoints().asset_objects_base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

Result<DownloadJob> asset_index_job(const fs::path& install, const version::VersionInfo& info) {
  const json& index = info.asset_index ? *info.asset_index : common::JSON_NULL;
  std::string id = common::json_text(index, "id").value_or(info.assets);
  if (!common::is_plain_id(id)) return fail(fmt::format("게임 버전 정보를 찾지 못했습니다: {}", id));
  DownloadJob job;
  job.url = common::json_text(index, "url").value_or("");
  job.target = install / "assets" / "indexes" / os::path_from_utf8(id + ".json");
  job.sha1 = common::json_text(index, "sha1");
  return job;
}

std::vector<DownloadJob> client_and_library_jobs(const fs::path& install, const version::VersionInfo& info) {
  std::vector<DownloadJob> jobs;
  jobs.reserve(1 + info.libraries.size());
  if (info.client) {
    jobs.push_back({info.client->url, version::version_jar_path(install, info.client_version),
                    info.client->sha1, info.client->size.value_or(0)});
  }
  const fs::path libraries = install / "libraries";
  for (const auto& library : info.libraries) {
    auto target = common::join_if_plain(libraries, library.path);
    if (!target) continue;
    jobs.push_back({library.url, std::move(*target), library.sha1, library.size});
  }
  return jobs;
}

std::optional<DownloadJob> logging_config_job(const fs::path& install, const version::VersionInfo& info) {
  if (!info.logging) return std::nullopt;
  const json& file = common::json_member(common::json_member(*info.logging, "client"), "file");
  const json& id = common::json_member(file, "id");
  const json& url = common::json_member(file, "url");
  if (!file.is_object() || !id.is_string() || !url.is_string() ||
      !common::is_plain_id(id.get_ref<const std::string&>())) {
    return std::nullopt;
  }
  return DownloadJob{url.get<std::string>(),
                     install / "assets" / "log_configs" / os::path_from_utf8(id.get<std::string>()),
                     common::json_text(file, "sha1"), size_of(common::json_member(file, "size"))};
}

std::vector<AssetObject> asset_objects(const json& asset_index) {
  std::vector<AssetObject> listed;
  const json& objects = common::json_member(asset_index, "objects");
  if (!objects.is_object()) return listed;
  // Room for what is kept only: a member that is no object with a hash takes none.
  auto kept_hash = [](const json& object) {
    return object.is_object() ? asset_hash(common::json_member(object, "hash")) : std::nullopt;
  };
  listed.reserve(static_cast<std::size_t>(std::ranges::count_if(
      objects.items(), [&](const auto& member) { return kept_hash(member.value()).has_value(); })));
  for (const auto& [name, object] : objects.items()) {  // ascending byte order of names
    auto hash = kept_hash(object);
    if (!hash) continue;
    listed.push_back({*hash, size_of(common::json_member(object, "size"))});
  }
  // A hash named twice is fetched once, under its first name: a stable sort by hash keeps the
  // first of each run in front. (A set of the hashes would cost more than the list itself.)
  std::vector<std::uint32_t> by_hash(listed.size());
  for (std::uint32_t i = 0; i < by_hash.size(); ++i) by_hash[i] = i;
  std::stable_sort(by_hash.begin(), by_hash.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return listed[a].hash < listed[b].hash; });
  std::vector<bool> repeated(listed.size(), false);
  for (std::size_t i = 1; i < by_hash.size(); ++i) {
    if (listed[by_hash[i]].hash == listed[by_hash[i - 1]].hash) repeated[by_hash[i]] = true;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (!repeated[i]) listed[kept++] = listed[i];
  }
  listed.resize(kept);
  listed.shrink_to_fit();
  return listed;
}

DownloadJob asset_object_job(const fs::path& install, std::string_view base_url, const AssetObject& object) {
  std::string_view hash(object.hash.data(), object.hash.size());
  std::string_view prefix = hash.substr(0, 2);
  DownloadJob job;
  job.url = fmt::format("{}/{}/{}", base_url, prefix, hash);
  job.target = asset_object_path(install, object);
  job.sha1 = std::string(hash);
  job.size = object.size;
  return job;
}

fs::path asset_object_path(const fs::path& install, const AssetObject& object) {
  std::string_view hash(object.hash.data(), object.hash.size());
  return install / "assets" / "objects" / hash.substr(0, 2) / hash;
}

std::vector<DownloadJob> asset_object_jobs(const fs::path& install, const json& asset_index) {
  std::vector<DownloadJob> jobs;
  const std::string base = asset_objects_base_url();
  for (const AssetObject& object : asset_objects(asset_index))
    jobs.push_back(asset_object_job(install, base, object));
  return jobs;
}

std::vector<DownloadJob> game_file_jobs(const fs::path& install, const version::VersionInfo& info,
                                        const json& asset_index) {
  std::vector<DownloadJob> jobs = client_and_library_jobs(install, info);
  if (auto logging = logging_config_job(install, info)) jobs.push_back(std::move(*logging));
  std::vector<DownloadJob> objects = asset_object_jobs(install, asset_index);
  jobs.insert(jobs.end(), std::make_move_iterator(objects.begin()), std::make_move_iterator(objects.end()));
  return jobs;
}

Result<std::string> read_asset_index_text(const fs::path& file) {
  const std::string too_long = fmt::format("asset index is larger than {} bytes", ASSET_INDEX_MAX_BYTES);
  auto fd = os::open_for_reading(file, true);
  if (!fd) return fail(os::error_text(fd.error()));
  auto info = os::info_of(*fd);
  if (!info) return fail(os::error_text(info.error()));
  if (info->kind == os::FileKind::Folder) return fail(os::error_text(EISDIR));
  if (info->size > ASSET_INDEX_MAX_BYTES) return fail(too_long);
  // Read into its size and one byte beyond, which tells a file that grew since: a string grown as
  // it is read would hold its old and new buffers at once, three times the text.
  std::string text(static_cast<std::size_t>(info->size) + 1, '\0');
  auto got = os::read_all(*fd, text);
  if (!got) return fail(os::error_text(got.error()));
  if (*got > info->size) return fail(too_long);
  text.resize(*got);
  return text;
}

Result<json> read_asset_index(const fs::path& file) {
  auto text = read_asset_index_text(file);
  if (!text) return fail(std::move(text.error()));
  return common::parse_json(*text);
}

Result<std::vector<AssetObject>> parse_asset_objects(std::string text) {
  auto index = common::parse_json(text);
  // The parsed index and the list are what memory holds from here on. A swap frees the text's
  // buffer, where assigning an empty string would keep it.
  std::string().swap(text);
  if (!index) return fail(std::move(index.error()));
  return asset_objects(*index);
}

Result<std::vector<AssetObject>> read_asset_objects(const fs::path& file) {
  auto text = read_asset_index_text(file);
  if (!text) return fail(std::move(text.error()));
  return parse_asset_objects(std::move(*text));
}

namespace {

// Fetches `count` jobs made one at a time by `job_at` (so a long object list never exists as
// downloads of its own), weighing each by `size_at`.
template <class JobAt, class SizeAt>
Result<void> fetch_jobs(std::size_t count, JobAt&& job_at, SizeAt&& size_at, std::uint8_t start,
                        std::uint8_t end, std::stop_token stop) {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) total += std::max<std::uint64_t>(size_at(i), 1);
  if (total == 0) total = 1;

  std::uint64_t done = 0;
  std::optional<std::uint8_t> last_percent;
  std::optional<std::string> first_failure;
  std::size_t finished = 0;
  common::run_unordered(
      count, GAME_FILE_CONCURRENCY,
      [&](std::size_t i) {
        auto&& job = job_at(i);
        return ensure_verified_file(job.url, job.target, job.sha1, stop);
      },
      [&](std::size_t i, Result<void> result) {  // one at a time, in finishing order
        ++finished;
        if (!result) {
          if (!first_failure) first_failure = std::move(result.error());
          return;
        }
        done += std::max<std::uint64_t>(size_at(i), 1);
        std::uint8_t percent = percent_of(start, end, done, total);
        if (percent == last_percent) return;
        last_percent = percent;
        events::emit_progress(events::ProgressPhase::Platform, events::ProgressState::Working,
                              std::string(GAME_FILES_PROGRESS_TEXT), percent);
      },
      stop);
  if (finished == count && !first_failure) return {};
  // A stop ends the running downloads with failures of their own; what happened is the stop.
  if (stop.stop_requested() || !first_failure) return fail(std::string(INSTALL_CANCELLED_TEXT));
  return fail(std::move(*first_failure));
}

}  // namespace

Result<void> fetch_game_files(const fs::path& install, const std::vector<DownloadJob>& jobs,
                              const std::vector<AssetObject>& objects, std::uint8_t start, std::uint8_t end,
                              std::stop_token stop) {
  const std::string base = asset_objects_base_url();
  return fetch_jobs(
      jobs.size() + objects.size(),
      [&](std::size_t i) {
        return i < jobs.size() ? jobs[i] : asset_object_job(install, base, objects[i - jobs.size()]);
      },
      [&](std::size_t i) { return i < jobs.size() ? jobs[i].size : objects[i - jobs.size()].size; }, start,
      end, stop);
}

Result<void> install_game_files(const fs::path& install, std::string_view id, std::uint8_t start,
                                std::uint8_t end, std::stop_token stop) {
  auto info = version::read_version_json_blocking(install, std::string(id));
  if (!info) return fail(std::move(info.error()));

  std::vector<AssetObject> objects;
  if (info->asset_index) {
    auto index_job = asset_index_job(install, *info);
    if (!index_job) return fail(std::move(index_job.error()));
    if (auto fetched = ensure_verified_file(index_job->url, index_job->target, index_job->sha1, stop);
        !fetched) {
      if (stop.stop_requested()) return fail(std::string(INSTALL_CANCELLED_TEXT));
      return fetched;
    }
    auto read = read_asset_objects(index_job->target);
    if (!read) return fail(std::move(read.error()));
    objects = std::move(*read);
  }

  std::vector<DownloadJob> jobs = client_and_library_jobs(install, *info);
  if (auto logging = logging_config_job(install, *info)) jobs.push_back(std::move(*logging));
  return fetch_game_files(install, jobs, objects, start, end, stop);
}

}  // namespace orlune::platform
