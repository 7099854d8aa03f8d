// Version files: loading an inheritance chain into one version, and the paths of its files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "version/platform_profile.hpp"

namespace orlune::version {

// The most version files that one load reads; a longer "inheritsFrom" chain counts as a loop.
inline constexpr std::size_t VERSION_CHAIN_MAX = 9;

// The most bytes of one version file; Mojang's and the loader's are some tens of KiB.
inline constexpr std::size_t VERSION_FILE_MAX_BYTES = std::size_t{4} << 20;

// One download entry of a version file.
struct Download {
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
  std::string url;

  bool operator==(const Download&) const = default;
};

// An object with a string "url" (or the array [sha1, size, url]); nullopt for anything else or a
// member of the wrong type.
std::optional<Download> read_download(const nlohmann::json& value);

// One resolved library of the merged version.
struct Library {
  std::string name;
  // group:artifact, plus "-classifier;" when there is one: the identity that de-duplicates.
  std::string key;
  // Relative to the install's libraries folder, "/"-separated, checked by safe_relative_path.
  std::string path;
  // May be empty when the version file names no address.
  std::string url;
  std::optional<std::string> sha1;
  std::uint64_t size = 0;

  bool operator==(const Library&) const = default;
};

// A version and everything it inherits, merged from the root down.
struct VersionInfo {
  std::string id;
  // The client jar's version name; a plain id.
  std::string client_version;
  std::string main_class;
  std::string version_type;
  std::string assets;
  std::vector<nlohmann::json> jvm_arguments;
  std::vector<nlohmann::json> game_arguments;
  std::vector<Library> libraries;
  std::optional<nlohmann::json> asset_index;
  std::optional<nlohmann::json> logging;
  std::optional<Download> client;
};

// Root of the library host for libraries that name no address of their own; ends in "/".
std::string default_library_base_url();

// Reads the chain of version files from install/versions and merges it. Blocks on file reads; an id
// that is not a plain id reads as not found, a library whose path is unsafe is skipped.
Result<VersionInfo> load_version(const std::filesystem::path& install, std::string_view id,
                                 const PlatformProfile& platform = CURRENT_PLATFORM);

// load_version as a job for a worker thread: it owns its inputs.
Result<VersionInfo> read_version_json_blocking(std::filesystem::path install, std::string id);

// base/versions/<id>/<id>.json; the id must be a plain id.
std::filesystem::path version_json_path(const std::filesystem::path& base, std::string_view id);

// base/versions/<id>/<id>.jar; the id must be a plain id.
std::filesystem::path version_jar_path(const std::filesystem::path& base, std::string_view id);

// group/as/folders/artifact/version/artifact-version[-classifier].extension of a Maven coordinate;
// nullopt for fewer than three parts or a result that safe_relative_path refuses.
std::optional<std::string> maven_path(std::string_view coordinate);

// The identity of a library name (see Library::key).
std::string library_key(std::string_view name);

}  // namespace orlune::version
