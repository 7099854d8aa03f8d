// Downloading and verifying the pack's listed files, with one shared progress.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "client/marker.hpp"
#include "client/pack_index.hpp"
#include "common/result.hpp"
#include "net/download.hpp"

namespace orlune::client {

// Pack files worked on at a time; results still come out in index order.
inline constexpr std::size_t PACK_DOWNLOAD_CONCURRENCY = 6;

// The progress text of the pack-file step.
inline constexpr std::string_view PACK_DOWNLOAD_TEXT = "게임 파일 다운로드 중";

// Byte count shared by every file of one run.
struct PackProgress {
  explicit PackProgress(std::uint64_t total_bytes) : total(total_bytes == 0 ? 1 : total_bytes) {}

  std::atomic<std::uint64_t> received{0};
  std::atomic<std::uint8_t> last_percent{255};  // 255: nothing emitted yet
  const std::uint64_t total;                    // sum of fileSize, at least 1
  std::mutex emit_lock;                         // keeps emitted percents in rising order
};

// The sum of fileSize over the files (for PackProgress), held at the largest value on overflow.
std::uint64_t pack_total_bytes(const std::vector<PackFile>& files);

// 10 + round(received / total * 82), held within 10 to 92.
std::uint8_t pack_percent(std::uint64_t received, std::uint64_t total);

// Raises a file's counted bytes to min(reached, file_size) and adds the rise to the shared count;
// false when nothing rose. Nothing is counted beyond the file's size or twice.
bool count_pack_bytes(PackProgress& progress, std::uint64_t& counted, std::uint64_t file_size,
                      std::uint64_t reached);

// Emits "게임 파일 다운로드 중" with the shared count's percent when it is above the last one
// emitted (the first is always emitted), so the window never sees the percent fall.
void emit_pack_percent(PackProgress& progress);

// Brings every file into place (a file that already has its SHA-1 costs no request), six at a
// time, and gives one result per file in list order: its ManagedFile or its failure text. Each
// target must occur once (parse_pack_index refuses an index where two files share one). After a
// stop request the files not yet started are missing from the end of the result.
std::vector<Result<ManagedFile>> download_and_verify_files(const std::filesystem::path& install_dir,
                                                           const std::vector<PackFile>& files,
                                                           PackProgress& progress, std::stop_token stop = {});

}  // namespace orlune::client
