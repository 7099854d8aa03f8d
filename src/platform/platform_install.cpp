#include "platform/platform_install.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <system_error>

#include "archive/zip_reader.hpp"
#include "common/files.hpp"
#include "common/safe_path.hpp"
#include "version/version.hpp"

namespace orlune::platform {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// What the system can report on, following links.
bool has_metadata(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool is_string_equal(const json& object, const char* key, std::string_view expected) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() && found->get_ref<const std::string&>() == expected;
}

}  // namespace

std::string bootstrap_archive_name() {
  return fmt::format("neoforge-bootstrap-{}.zip", NEOFORGE_VERSION);
}

std::string platform_marker_text(std::string_view installed_at) {
  json marker = {{"installedAt", installed_at},
                 {"loaderId", neoforge_loader_id()},
                 {"minecraft", MINECRAFT_VERSION},
                 {"neoforge", NEOFORGE_VERSION}};
  return marker.dump(2);
}

std::optional<std::string> installed_platform(const fs::path& install) {
  auto text = common::read_file(install / PLATFORM_MARKER_FILE);
  if (!text) return std::nullopt;
  json marker = json::parse(*text, nullptr, false);
  if (!marker.is_object()) return std::nullopt;
  if (!is_string_equal(marker, "minecraft", MINECRAFT_VERSION) ||
      !is_string_equal(marker, "neoforge", NEOFORGE_VERSION)) {
    return std::nullopt;
  }
  std::string loader_id = neoforge_loader_id();
  if (auto found = marker.find("loaderId"); found != marker.end() && found->is_string()) {
    loader_id = found->get<std::string>();
  }
  // The id becomes a folder name and the game's version, so it must name one folder and no more.
  if (!common::is_plain_id(loader_id)) return std::nullopt;
  if (!has_metadata(version::version_json_path(install, MINECRAFT_VERSION))) return std::nullopt;
  if (!has_metadata(version::version_json_path(install, loader_id))) return std::nullopt;
  return loader_id;
}

Result<void> extract_zip_blocking(fs::path archive, fs::path destination) {
  return archive::extract_zip(archive, destination);
}

}  // namespace orlune::platform
