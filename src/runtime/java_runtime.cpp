#include "runtime/java_runtime.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "archive/tar_reader.hpp"
#include "archive/zip_reader.hpp"
#include "common/files.hpp"
#include "common/safe_path.hpp"
#include "common/utf8.hpp"
#include "os/os.hpp"
#include "settings/folders.hpp"

namespace orlune::runtime {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view FALLBACK_ARCHIVE_NAME = "java-runtime";

bool ends_with_zip(std::string_view name) {
  return name.size() >= 4 && name.ends_with(".zip");
}

// Depth first: the folder last put on the stack is listed next, its entries in listing order.
std::optional<fs::path> find_java(const fs::path& root, std::string_view executable) {
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    fs::path folder = std::move(stack.back());
    stack.pop_back();
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) continue;
    for (; it != fs::directory_iterator(); it.increment(error)) {
      if (error) break;
      std::error_code kind_error;
      fs::file_status status = it->symlink_status(kind_error);
      if (kind_error) continue;
      if (fs::is_directory(status)) {
        stack.push_back(it->path());
        continue;
      }
      if (it->path().filename() == executable && folder.filename() == "bin")
        return folder / it->path().filename();
    }
  }
  return std::nullopt;
}

}  // namespace

fs::path java_runtime_dir() {
  return settings::user_data_dir() / "runtime" / fmt::format("java-{}", JAVA_FEATURE_VERSION);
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

std::optional<fs::path> read_installed_runtime() {
  auto text = common::read_file(java_runtime_dir() / RUNTIME_RECORD_FILE);
  if (!text || !common::is_valid_utf8(*text)) return std::nullopt;
  json record = json::parse(*text, nullptr, false);
  if (!record.is_object()) return std::nullopt;
  auto found = record.find("javaPath");
  if (found == record.end() || !found->is_string()) return std::nullopt;
  fs::path java = common::utf8_path(found->get_ref<const std::string&>());
  std::error_code error;
  if (!fs::is_regular_file(java, error)) return std::nullopt;
  if (::access(java.c_str(), X_OK) != 0) return std::nullopt;
  return java;
}

Result<fs::path> install_java_runtime_archive_blocking(fs::path runtime_dir, fs::path archive,
                                                       std::string file_name) {
  std::error_code error;
  fs::remove_all(runtime_dir, error);
  if (auto made = common::create_folders(runtime_dir); !made) return fail(made.error());
  Result<void> unpacked = ends_with_zip(file_name) ? archive::extract_zip(archive, runtime_dir)
                                                   : archive::extract_tar_gz(archive, runtime_dir);
  if (!unpacked) return fail(unpacked.error());
  auto java = find_java(runtime_dir, version::CURRENT_PLATFORM.java_executable);
  if (!java) return fail("Java 실행 파일을 찾지 못했습니다.");
  return *java;
}

}  // namespace orlune::runtime
