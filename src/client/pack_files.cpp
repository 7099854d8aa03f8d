/*
 * Brings the pack's listed files into place in parallel and reports their combined progress.
 * download_and_verify_files runs bring_into_place for each index through common::run_ordered with
 * PACK_DOWNLOAD_CONCURRENCY workers. Each call hands the file to platform::ensure_verified_file
 * and adds its bytes to the shared PackProgress with count_pack_bytes. emit_pack_percent turns
 * that count into a progress event. The atomic counters and the emit lock in PackProgress are the
 * only state the workers share.
 */
#include "client/pack_files.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/bounded.hpp"
#include "events/events.hpp"
#include "platform/verified_download.hpp"

namespace orlune::client {

namespace fs = std::filesystem;

std::uint64_t pack_total_bytes(const std::vector<PackFile>& files) {
  std::uint64_t total = 0;
  for (const PackFile& file : files) {
    // Saturating addition: a running total of UINT64_MAX - 5 plus a size of 10 gives UINT64_MAX
    // instead of wrapping.
    total =
        file.file_size > UINT64_MAX - total ? UINT64_MAX : total + file.file_size;  // sizes are outside input
  }
  return total;
}

std::uint8_t pack_percent(std::uint64_t received, std::uint64_t total) {
  // Taking the larger of total and 1 avoids dividing by zero. Example: 300 of 1000 bytes gives 0.3
  // × 82 = 24.6, rounded to 25, so 35 percent.
  double share = static_cast<double>(received) / static_cast<double>(std::max<std::uint64_t>(total, 1));
  double scaled = std::clamp(std::round(share * 82.0), 0.0, 82.0);
  return static_cast<std::uint8_t>(scaled + 10);
}

bool count_pack_bytes(PackProgress& progress, std::uint64_t& counted, std::uint64_t file_size,
                      std::uint64_t reached) {
  // The counted value is kept per file, so repeated or shrinking reports add nothing. A report of
  // 150 for a 100-byte file adds at most up to 100.
  std::uint64_t capped = std::min(reached, file_size);
  if (capped <= counted) return false;
  progress.received.fetch_add(capped - counted);
  counted = capped;
  return true;
}

void emit_pack_percent(PackProgress& progress) {
  // The lock turns read, compare and store into one step across workers, so emitted percents only
  // rise.
  std::lock_guard lock(progress.emit_lock);
  std::uint8_t percent = pack_percent(progress.received.load(), progress.total);
  std::uint8_t last = progress.last_percent.load();
  // 255 means nothing has been emitted yet, so the first call always emits.
  if (last != 255 && percent <= last) return;
  progress.last_percent.exchange(percent);
  events::emit_progress(events::ProgressPhase::Client, events::ProgressState::Working,
                        std::string(PACK_DOWNLOAD_TEXT), std::min<std::uint8_t>(percent, 100));
}

namespace {

Result<ManagedFile> bring_into_place(const fs::path& install_dir, const PackFile& file,
                                     PackProgress& progress, std::stop_token stop) {
  auto target = join_folding_dots(install_dir, file.path);
  if (!target) return fail(target.error());
  auto sha1 = file.hashes.find("sha1");
  // A file must name a sha1 hash; other hash names alone are not enough.
  if (sha1 == file.hashes.end()) return fail(fmt::format("파일 검증 정보가 없습니다: {}", file.path));
  std::uint64_t counted = 0;
  platform::VerifiedDownloadRules rules;
  // Called as bytes are written; the second argument is not used.
  rules.progress = [&](std::uint64_t written, std::uint64_t) {
    if (count_pack_bytes(progress, counted, file.file_size, written)) emit_pack_percent(progress);
  };
  rules.no_address_text = fmt::format("다운로드 주소가 없습니다: {}", file.path);
  rules.mismatch_text = fmt::format("게임 파일 검증 실패: {}", file.path);
  rules.retry_mismatch = false;  // a jar that arrived whole but wrong is not fetched again
  // Only the first download address is used; with none, an empty address is passed.
  std::string_view address = file.downloads.empty() ? std::string_view() : file.downloads.front();
  if (auto placed = platform::ensure_verified_file(address, *target, sha1->second, stop, rules); !placed) {
    return fail(placed.error());
  }
  // Counts the whole file after success, which covers a file already in place that reported no
  // progress.
  count_pack_bytes(progress, counted, file.file_size, file.file_size);
  emit_pack_percent(progress);
  return ManagedFile{file.path, sha1->second};
}

}  // namespace

std::vector<Result<ManagedFile>> download_and_verify_files(const fs::path& install_dir,
                                                           const std::vector<PackFile>& files,
                                                           PackProgress& progress, std::stop_token stop) {
  std::vector<Result<ManagedFile>> results;
  results.reserve(files.size());
  // Each worker result goes to the second callback, which only appends, so results grow one entry
  // per finished index.
  common::run_ordered(
      files.size(), PACK_DOWNLOAD_CONCURRENCY,
      [&](std::size_t index) { return bring_into_place(install_dir, files[index], progress, stop); },
      [&](std::size_t, Result<ManagedFile> result) {
        results.push_back(std::move(result));
        return true;
      },
      stop);
  return results;
}

}  // namespace orlune::client
