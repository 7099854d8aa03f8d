/*
 * Installs and finds the launcher's own Java runtime. ensure_java_runtime first trusts the path in
 * runtime.json. Otherwise it asks the Adoptium API for the first release's link and SHA-256, then
 * downloads the archive to the downloads folder, hashing it as it arrives. It then empties the
 * runtime folder, unpacks the archive there, finds the java executable under a folder named "bin"
 * and records its path. The record is written last, so a run that stops earlier leaves no record
 * and the next call installs again.
 */
#include "runtime/java_runtime.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "archive/tar_reader.hpp"
#include "archive/zip_reader.hpp"
#include "common/ascii.hpp"
#include "common/json_member.hpp"
#include "common/parse_json.hpp"
#include "common/safe_path.hpp"
#include "common/utf8.hpp"
#include "config/config.hpp"
#include "events/events.hpp"
#include "folders/folders.hpp"
#include "net/digest.hpp"
#include "net/download.hpp"
#include "net/error_text.hpp"
#include "net/http.hpp"
#include "os/file_system.hpp"
#include "os/os.hpp"
#include "os/whole_file.hpp"

namespace orlune::runtime {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Used when the link's last part fails is_plain_id, so such a part never becomes the download's
// file name.
constexpr std::string_view FALLBACK_ARCHIVE_NAME = "java-runtime";

// Any other name is unpacked as gzip+TAR.
bool ends_with_zip(std::string_view name) {
  return name.size() >= 4 && name.ends_with(".zip");
}

// Depth first: the folder last put on the stack is listed next, its entries in listing order.
std::optional<fs::path> find_java(const fs::path& root, std::string_view executable) {
  // Each folder is popped and listed once; one that cannot be opened is skipped rather than
  // failing the search.
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    fs::path folder = std::move(stack.back());
    stack.pop_back();
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) continue;
    for (; it != fs::directory_iterator(); it.increment(error)) {
      // An error while stepping ends this folder's listing only; the folders already on the stack
      // are still searched.
      if (error) break;
      std::error_code kind_error;
      // symlink_status reports a link to a folder as a link, so linked folders are never entered
      // and a link loop cannot grow the stack.
      fs::file_status status = it->symlink_status(kind_error);
      if (kind_error) continue;
      if (fs::is_directory(status)) {
        stack.push_back(it->path());
        continue;
      }
      // Both the name and the parent folder must match, e.g. root/jdk-21/bin/java; a file of that
      // name anywhere else is passed over.
      if (it->path().filename() == executable && folder.filename() == "bin")
        return folder / it->path().filename();
    }
  }
  return std::nullopt;
}

}  // namespace

fs::path java_runtime_dir() {
  return folders::user_data_dir() / "runtime" / fmt::format("java-{}", JAVA_FEATURE_VERSION);
}

std::string runtime_query_url(std::string_view api_base, const version::PlatformProfile& platform) {
  while (api_base.ends_with('/')) api_base.remove_suffix(1);
  return fmt::format(
      "{}/v3/assets/latest/{}/hotspot?architecture={}&heap_size=normal&image_type=jre&jvm_impl=hotspot&os={}"
      "&project=jdk",
      api_base, JAVA_FEATURE_VERSION, platform.arch, platform.os);
}

std::string runtime_archive_name(std::string_view link) {
  std::size_t slash = link.rfind('/');
  std::string_view name = slash == std::string_view::npos ? link : link.substr(slash + 1);
  if (!common::is_plain_id(name)) return std::string(FALLBACK_ARCHIVE_NAME);
  return std::string(name);
}

int runtime_download_percent(std::uint64_t written, std::uint64_t total) {
  // With no declared total there is no share to compute, and the caller shows 0.
  if (total == 0) return 0;
  // The share first, then times 100: 23 of 40 is 57.49999… and so 57.
  double share = static_cast<double>(written) / static_cast<double>(total) * 100.0;
  // Rounds first, then clamps, so a body longer than its declared total still gives at most 255.
  return static_cast<int>(std::clamp(std::round(share), 0.0, 255.0));
}

std::optional<fs::path> read_installed_runtime() {
  auto text = os::read_whole_file(java_runtime_dir() / RUNTIME_RECORD_FILE);
  // An unreadable record or one with invalid UTF-8 counts as no install.
  if (!text || !common::is_valid_utf8(*text)) return std::nullopt;
  auto java_text = common::json_text(common::parse_json_or_discarded(*text), "javaPath");
  if (!java_text) return std::nullopt;
  fs::path java = os::path_from_utf8(*java_text);
  std::error_code error;
  if (!fs::is_regular_file(java, error)) return std::nullopt;
  // A record whose file was removed, or can no longer be run, leads the caller to install again.
  if (!os::is_executable(java)) return std::nullopt;
  return java;
}

Result<fs::path> install_java_runtime_archive_blocking(fs::path runtime_dir, fs::path archive,
                                                       std::string file_name) {
  // A java.exe that a running game still holds would make the unpacking fail halfway.
  if (auto removed = os::remove_tree(runtime_dir); !removed)
    return fail(fmt::format("이전 게임 실행 환경을 지우지 못했습니다: {}", removed.error()));
  if (auto made = os::create_folders(runtime_dir); !made) return fail(made.error());
  // The archive kind is chosen from the name taken from the link, not from the file's bytes.
  Result<void> unpacked = ends_with_zip(file_name) ? archive::extract_zip(archive, runtime_dir)
                                                   : archive::extract_tar_gz(archive, runtime_dir);
  if (!unpacked) return fail(unpacked.error());
  auto java = find_java(runtime_dir, version::CURRENT_PLATFORM.java_executable);
  if (!java) return fail("Java 실행 파일을 찾지 못했습니다.");
  return *java;
}

namespace {

using events::ProgressPhase;
using events::ProgressState;

struct RuntimePackage {
  std::string link;
  std::string checksum;
};

Result<RuntimePackage> query_runtime_package(std::stop_token stop) {
  std::string url = runtime_query_url(config::endpoints().adoptium_api_url, version::CURRENT_PLATFORM);
  // No time-out of its own; the client's stall limit ends a peer that stops sending.
  net::Request request;
  request.url = url;
  request.max_body = RUNTIME_ANSWER_MAX_BYTES;
  auto parsed = net::fetch_json(request, "게임 실행 환경 조회 실패: ", stop);
  if (!parsed) return fail(std::move(parsed.error()));
  const json& answer = *parsed;
  const std::string NOT_FOUND = "게임 실행 환경 정보를 찾지 못했습니다.";
  if (!answer.is_array() || answer.empty()) return fail(NOT_FOUND);
  // Only the first release counts. Its path is answer[0].binary.package, and each step must be an
  // object holding the next key.
  const json* package = &answer.front();
  for (const char* key : {"binary", "package"}) {
    if (!package->is_object()) return fail(NOT_FOUND);
    auto found = package->find(key);
    if (found == package->end()) return fail(NOT_FOUND);
    package = &*found;
  }
  if (!package->is_object()) return fail(NOT_FOUND);
  auto link = package->find("link");
  auto checksum = package->find("checksum");
  // Both members must be strings; a missing or mistyped one gives the same not-found text as a
  // wrong shape.
  if (link == package->end() || !link->is_string() || checksum == package->end() || !checksum->is_string()) {
    return fail(NOT_FOUND);
  }
  return RuntimePackage{link->get<std::string>(), checksum->get<std::string>()};
}

}  // namespace

Result<fs::path> ensure_java_runtime(std::stop_token stop) {
  if (auto installed = read_installed_runtime()) return *installed;
  events::emit_progress(ProgressPhase::Runtime, ProgressState::Working, "게임 실행 환경 설치 중", 0);

  auto package = query_runtime_package(stop);
  if (!package) return fail(package.error());

  std::string file_name = runtime_archive_name(package->link);
  fs::path target = folders::user_data_dir() / "downloads" / file_name;
  // Starts at 255, so the first call emits unless it too computes 255. Later calls emit only when
  // the whole percent changes, e.g. 57 to 58.
  int last_percent = 255;
  auto on_progress = [&](std::uint64_t written, std::uint64_t total) {
    int percent = runtime_download_percent(written, total);
    if (percent == last_percent) return;
    last_percent = percent;
    events::emit_progress(ProgressPhase::Runtime, ProgressState::Working, "게임 실행 환경 다운로드 중",
                          static_cast<std::uint8_t>(std::min(percent, 100)));
  };
  // Hashed as it arrives: an archive with another digest never takes its place, nothing is read back.
  const net::ExpectedDigest checksum{crypto::DigestAlgorithm::Sha256, package->checksum};
  if (auto downloaded = net::download_attempt(package->link, target, checksum, on_progress, stop);
      !downloaded) {
    // A digest mismatch gets its own text; every other failure passes the download's text through.
    if (downloaded.error().mismatch) return fail("게임 실행 환경 파일 검증에 실패했습니다.");
    return fail(std::move(downloaded.error().text));
  }

  fs::path runtime_dir = java_runtime_dir();
  // The old runtime is removed only here, after the new archive has passed its digest.
  auto java = install_java_runtime_archive_blocking(runtime_dir, target, file_name);
  if (!java) return fail(java.error());

  // The path is made valid UTF-8 because read_installed_runtime refuses a record that is not.
  json record = {{"checksum", package->checksum}, {"javaPath", common::to_valid_utf8(java->string())}};
  // Written atomically and only after unpacking succeeded, so a present record always follows a
  // finished install.
  if (auto written = os::write_file_atomic(runtime_dir / RUNTIME_RECORD_FILE,
                                           record.dump(2, ' ', false, json::error_handler_t::replace));
      !written) {
    return fail(written.error());
  }
  events::emit_progress(ProgressPhase::Runtime, ProgressState::Done, "게임 실행 환경 준비 완료", 100);
  return *java;
}

}  // namespace orlune::runtime
