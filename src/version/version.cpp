/*
 * Loads a version by following "inheritsFrom" from the requested file up to a root, then merges
 * the files root first. Each child either replaces or extends what it inherits. merge_file moves
 * arguments, texts and objects out of each parsed file and resolves libraries through
 * resolve_library, maven_path and library_key. MergeState remembers where each library key sits,
 * so a later file can replace an inherited library in its place. read_download, maven_path and the
 * path helpers also serve callers on their own.
 */
#include "version/version.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "common/json_member.hpp"
#include "common/parse_json.hpp"
#include "common/safe_path.hpp"
#include "config/config.hpp"
#include "os/os.hpp"
#include "os/whole_file.hpp"
#include "version/rules.hpp"

namespace orlune::version {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Rejects negative integers and floats, so the get<std::uint64_t> that follows only sees values
// that fit.
bool is_non_negative_integer(const json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// Keeps empty parts and always gives at least one: "a::b" gives {"a", "", "b"}, and "" gives {""}.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  while (true) {
    std::size_t end = text.find(separator, begin);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(begin));
      return parts;
    }
    parts.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
}

std::string not_found(std::string_view id) {
  return fmt::format("게임 버전 정보를 찾지 못했습니다: {}", id);
}

// Moves the array at object[key] out, or gives an empty list.
std::vector<json> take_list(json& object, std::string_view key) {
  std::vector<json> list;
  if (!object.is_object()) return list;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return list;
  list.reserve(it->size());
  for (auto& element : *it) list.push_back(std::move(element));
  return list;
}

std::optional<Library> resolve_library(const json& element, const PlatformProfile& platform,
                                       const std::string& default_base) {
  // nullopt for a non-object, a nameless element, one its rules exclude, or one whose path is
  // unsafe.
  if (!element.is_object()) return std::nullopt;
  const json& name_value = common::json_member(element, "name");
  if (!name_value.is_string()) return std::nullopt;
  const auto& name = name_value.get_ref<const std::string&>();
  if (!rules_allow(common::json_member(element, "rules"), platform)) return std::nullopt;

  Library library;
  library.name = name;
  const json& artifact = common::json_member(common::json_member(element, "downloads"), "artifact");
  if (artifact.is_object()) {
    const json& path = common::json_member(artifact, "path");
    if (path.is_string()) {
      library.path = path.get<std::string>();
      // An explicit path that safe_relative_path refuses drops the library; it does not fall back
      // to the Maven path.
      if (!common::safe_relative_path(library.path)) return std::nullopt;
    } else {
      auto maven = maven_path(name);
      if (!maven) return std::nullopt;
      library.path = std::move(*maven);
    }
    const json& url = common::json_member(artifact, "url");
    if (url.is_string()) library.url = url.get<std::string>();
    const json& sha1 = common::json_member(artifact, "sha1");
    if (sha1.is_string()) library.sha1 = sha1.get<std::string>();
    const json& size = common::json_member(artifact, "size");
    // A negative or non-integer size leaves size at 0, and a non-string url leaves url empty.
    if (is_non_negative_integer(size)) library.size = size.get<std::uint64_t>();
  } else {
    auto maven = maven_path(name);
    if (!maven) return std::nullopt;
    library.path = std::move(*maven);
    const json& own_base = common::json_member(element, "url");
    std::string base = own_base.is_string() ? own_base.get<std::string>() : default_base;
    if (base.empty() || base.back() != '/') base.push_back('/');
    library.url = base + library.path;
  }
  library.key = library_key(name);
  return library;
}

// Applies one parsed version file onto the merged record.
struct MergeState {
  // Library key to its index in info.libraries, kept across every merged file.
  std::unordered_map<std::string, std::size_t> positions;
  std::string default_base;
};

void merge_file(json& file, VersionInfo& info, MergeState& state, const PlatformProfile& platform) {
  if (!file.is_object()) return;
  auto arguments = file.find("arguments");
  std::vector<json> jvm, game;
  if (arguments != file.end()) {
    jvm = take_list(*arguments, "jvm");
    game = take_list(*arguments, "game");
  }
  // "replace": true throws away the inherited arguments; otherwise the child's come after the
  // parent's.
  if (const json& replace = common::json_member(file, "replace");
      replace.is_boolean() && replace.get<bool>()) {
    info.jvm_arguments = std::move(jvm);
    info.game_arguments = std::move(game);
  } else {
    info.jvm_arguments.insert(info.jvm_arguments.end(), std::make_move_iterator(jvm.begin()),
                              std::make_move_iterator(jvm.end()));
    info.game_arguments.insert(info.game_arguments.end(), std::make_move_iterator(game.begin()),
                               std::make_move_iterator(game.end()));
  }
  auto take_text = [&](std::string_view key, std::string& target) {
    auto it = file.find(key);
    // Only string members overwrite, so a child that omits "mainClass" keeps the inherited one.
    if (it != file.end() && it->is_string()) target = std::move(it->get_ref<std::string&>());
  };
  take_text("mainClass", info.main_class);
  take_text("type", info.version_type);
  take_text("assets", info.assets);
  auto take_object = [&](std::string_view key, std::optional<json>& target) {
    auto it = file.find(key);
    if (it != file.end() && it->is_object()) target = std::move(*it);
  };
  take_object("assetIndex", info.asset_index);
  take_object("logging", info.logging);
  auto downloads = file.find("downloads");
  if (downloads != file.end() && downloads->is_object()) {
    auto client = downloads->find("client");
    // A "client" that read_download rejects resets info.client to nullopt, even when a parent had
    // a valid one.
    if (client != downloads->end()) info.client = read_download(*client);
  }
  auto libraries = file.find("libraries");
  if (libraries != file.end() && libraries->is_array()) {
    for (const auto& element : *libraries) {
      auto library = resolve_library(element, platform, state.default_base);
      if (!library) continue;
      // The first file to name a key fixes its place, and a later file's entry replaces it there.
      // E.g. the root lists a, b and the child lists b', c: the result is a, b', c.
      auto [at, inserted] = state.positions.try_emplace(library->key, info.libraries.size());
      if (inserted) {
        info.libraries.push_back(std::move(*library));
      } else {
        info.libraries[at->second] = std::move(*library);
      }
    }
  }
}

}  // namespace

std::optional<Download> read_download(const json& value) {
  // Absent members read as the shared null, which the checks below accept as "not given".
  const json *sha1 = &common::JSON_NULL, *size = &common::JSON_NULL, *url = &common::JSON_NULL;
  if (value.is_object()) {
    sha1 = &common::json_member(value, "sha1");
    size = &common::json_member(value, "size");
    url = &common::json_member(value, "url");
  } else if (value.is_array() && value.size() == 3) {
    sha1 = &value[0];
    size = &value[1];
    url = &value[2];
  } else {
    return std::nullopt;
  }
  if (!url->is_string()) return std::nullopt;
  Download download;
  download.url = url->get<std::string>();
  // sha1 and size may each be missing or null. Any other wrong type, or a negative size, rejects
  // the whole entry.
  if (sha1->is_string()) {
    download.sha1 = sha1->get<std::string>();
  } else if (!sha1->is_null()) {
    return std::nullopt;
  }
  if (is_non_negative_integer(*size)) {
    download.size = size->get<std::uint64_t>();
  } else if (!size->is_null()) {
    return std::nullopt;
  }
  return download;
}

std::string default_library_base_url() {
  return config::endpoints().default_library_base_url;
}

fs::path version_json_path(const fs::path& base, std::string_view id) {
  // The id is converted from UTF-8 for both the folder and the file name.
  fs::path name = os::path_from_utf8(id);
  return base / "versions" / name / os::path_from_utf8(std::string(id) + ".json");
}

fs::path version_jar_path(const fs::path& base, std::string_view id) {
  fs::path name = os::path_from_utf8(id);
  return base / "versions" / name / os::path_from_utf8(std::string(id) + ".jar");
}

std::optional<std::string> maven_path(std::string_view coordinate) {
  std::string_view extension = "jar";
  // A "@ext" suffix replaces the default extension "jar".
  if (auto at = coordinate.find('@'); at != std::string_view::npos) {
    extension = coordinate.substr(at + 1);
    coordinate = coordinate.substr(0, at);
  }
  auto parts = split(coordinate, ':');
  if (parts.size() < 3) return std::nullopt;
  std::string group(parts[0]);
  for (char& c : group) {
    if (c == '.') c = '/';
  }
  std::string_view artifact = parts[1], version = parts[2];
  // Parts after the fourth are ignored. E.g. "com.example:lib:1.2:natives-linux@zip" gives
  // "com/example/lib/1.2/lib-1.2-natives-linux.zip".
  std::string classifier = parts.size() >= 4 ? fmt::format("-{}", parts[3]) : std::string();
  std::string path =
      fmt::format("{}/{}/{}/{}-{}{}.{}", group, artifact, version, artifact, version, classifier, extension);
  if (!common::safe_relative_path(path)) return std::nullopt;
  return path;
}

std::string library_key(std::string_view name) {
  // The version is left out, so two versions of one artifact share a key. "g:a:1.0" and "g:a:2.0"
  // both give "g:a", "g:a:1.0:natives" gives "g:a-natives;", and a name with no ":" gives "name:".
  auto parts = split(name.substr(0, name.find('@')), ':');
  std::string key(parts[0]);
  key += ':';
  if (parts.size() >= 2) key += parts[1];
  if (parts.size() >= 4) {
    key += '-';
    key += parts[3];
    key += ';';
  }
  return key;
}

Result<VersionInfo> load_version(const fs::path& install, std::string_view id,
                                 const PlatformProfile& platform) {
  std::vector<json> files;
  std::string next(id);
  while (true) {
    // Checked before each read, so at most VERSION_CHAIN_MAX files are read; asking for one more
    // fails as a loop.
    if (files.size() >= VERSION_CHAIN_MAX) return fail("버전 정보가 순환합니다.");
    // Inherited ids are checked like the requested one before they become a path.
    if (!common::is_plain_id(next)) return fail(not_found(next));
    const fs::path file = version_json_path(install, next);
    std::error_code error;
    // The size check before reading skips an oversized file. If the size cannot be read, the file
    // is still read and its length checked after.
    if (auto size = fs::file_size(file, error); !error && size > VERSION_FILE_MAX_BYTES)
      return fail(fmt::format("게임 버전 정보를 읽지 못했습니다: {}", next));
    auto text = os::read_whole_file(file);
    if (!text) return fail(not_found(next));
    if (text->size() > VERSION_FILE_MAX_BYTES)
      return fail(fmt::format("게임 버전 정보를 읽지 못했습니다: {}", next));
    json parsed = common::parse_json_or_discarded(*text);
    if (parsed.is_discarded()) return fail(fmt::format("게임 버전 정보를 읽지 못했습니다: {}", next));
    files.push_back(std::move(parsed));
    // A missing or non-string "inheritsFrom" ends the chain, so files.back() is the root.
    const json& parent = common::json_member(files.back(), "inheritsFrom");
    if (!parent.is_string()) break;
    next = parent.get<std::string>();
  }

  VersionInfo info;
  info.id = std::string(id);
  const json& root = files.back();
  // client_version comes from the root: its "clientVersion", else its "id", else the requested id.
  if (const json& client = common::json_member(root, "clientVersion"); client.is_string()) {
    info.client_version = client.get<std::string>();
  } else if (const json& root_id = common::json_member(root, "id"); root_id.is_string()) {
    info.client_version = root_id.get<std::string>();
  } else {
    info.client_version = std::string(id);
  }
  if (!common::is_plain_id(info.client_version)) return fail(not_found(info.client_version));

  MergeState state{{}, default_library_base_url()};
  // Reverse order merges the root first and the requested file last, so the requested file's
  // values win.
  for (auto file = files.rbegin(); file != files.rend(); ++file) merge_file(*file, info, state, platform);
  // Any file in the chain may supply the main class; it is checked only after the merge.
  if (info.main_class.empty()) return fail(fmt::format("게임 버전 정보에 시작 클래스가 없습니다: {}", id));
  return info;
}

// Takes its arguments by value, so a worker thread owns them.
Result<VersionInfo> read_version_json_blocking(fs::path install, std::string id) {
  return load_version(install, id);
}

}  // namespace orlune::version
