/*
 * Builds a complete, current game install on disk for tests that start the game, and makes the
 * fake host serve the release manifest that matches it. The constructor points the launcher
 * endpoints at the host and writes a runtime record naming a fake java, the platform marker, the
 * client and loader version files, placeholder jars and libraries, and pack files whose digests go
 * into the client marker. It routes the manifest last. The path accessors rebuild locations from
 * install_ and the options, so they agree with what the constructor wrote.
 */
#include "support/ready_install.hpp"

#include <fmt/format.h>

#include <random>

#include "client/marker.hpp"
#include "config/config.hpp"
#include "os/os.hpp"
#include "platform/platform_install.hpp"
#include "runtime/java_runtime.hpp"
#include "folders/folders.hpp"
#include "support/digests.hpp"
#include "support/guards.hpp"
#include "version/version.hpp"

namespace orlune::test {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A library entry with only the artifact's maven path and an empty url; unlike the entries
// add_real_shape adds, it carries no sha1 or size.
json library(const std::string& name) {
  auto path = version::maven_path(name);
  return {{"name", name}, {"downloads", {{"artifact", {{"path", *path}, {"url", ""}}}}}};
}

// Loader libraries first: the merged description lists the child's libraries before the parent's
// only when they are new, so the order below is the parent's, then the child's.
const std::vector<std::string> CLIENT_LIBRARIES = {"com.mojang:logging:1.2.7", "org.lwjgl:lwjgl:3.3.3"};
const std::vector<std::string> LOADER_LIBRARIES = {"net.neoforged.fancymodloader:loader:4.0.39",
                                                   "cpw.mods:bootstraplauncher:2.0.2"};

// Bytes that differ from file to file, so each digest is real work.
std::string synthetic_bytes(std::size_t size, std::uint64_t seed) {
  // Each 64-bit draw fills eight bytes, lowest byte first, and the last word is cut short when
  // size is not a multiple of 8: size 10 takes all 8 bytes of the first word and 2 of the second.
  // The same seed always gives the same bytes.
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    std::uint64_t word = random();
    for (std::size_t k = 0; k < 8 && i + k < size; ++k) bytes[i + k] = static_cast<char>(word >> (8 * k));
  }
  return bytes;
}

}  // namespace

ReadyInstall::ReadyInstall(FakeServer& host, ReadyInstallOptions options)
    : options_(std::move(options)), install_(folders::game_dir()) {
  config::Endpoints endpoints = config::endpoints();
  endpoints.launcher_base_url = host.url("/launcher/");
  config::set_endpoints_for_test(endpoints);
  host.trust();

  // The runtime record names the fake java's program as UTF-8 under javaPath.
  fs::path bin = runtime::java_runtime_dir() / "bin";
  java_ = std::make_unique<FakeJava>(bin);
  write_file(runtime::java_runtime_dir() / runtime::RUNTIME_RECORD_FILE,
             json{{"javaPath", os::path_to_utf8(java_->program())}}.dump());

  write_file(install_ / platform::PLATFORM_MARKER_FILE,
             platform::platform_marker_text("2026-01-01T00:00:00Z"));
  // The client version carries templated game and jvm arguments, a --width/--height pair allowed
  // only with the has_custom_resolution feature, and a log4j logging entry that names
  // LOGGING_CONFIG_ID.
  json client_libraries = json::array();
  for (const auto& name : CLIENT_LIBRARIES) client_libraries.push_back(library(name));
  client_version = {
      {"id", CLIENT_VERSION},
      {"type", "release"},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"assets", "17"},
      {"arguments",
       {{"game",
         {"--username",
          "${auth_player_name}",
          "--version",
          "${version_name}",
          "--gameDir",
          "${game_directory}",
          "--assetsDir",
          "${assets_root}",
          "--assetIndex",
          "${assets_index_name}",
          "--uuid",
          "${auth_uuid}",
          "--accessToken",
          "${auth_access_token}",
          "--clientId",
          "${clientid}",
          "--userType",
          "${user_type}",
          "--versionType",
          "${version_type}",
          {{"rules", {{{"action", "allow"}, {"features", {{"has_custom_resolution", true}}}}}},
           {"value", {"--width", "${resolution_width}", "--height", "${resolution_height}"}}}}},
        {"jvm",
         {"-Djava.library.path=${natives_directory}", "-Dminecraft.launcher.brand=${launcher_name}",
          "-Dminecraft.launcher.version=${launcher_version}", "-cp", "${classpath}"}}}},
      {"libraries", client_libraries},
      {"logging",
       {{"client",
         {{"argument", "-Dlog4j.configurationFile=${path}"},
          {"file", {{"id", LOGGING_CONFIG_ID}, {"url", ""}}},
          {"type", "log4j2-xml"}}}}}};
  json loader_libraries = json::array();
  for (const auto& name : LOADER_LIBRARIES) loader_libraries.push_back(library(name));
  // The loader version inherits from CLIENT_VERSION, and its -p argument joins two jars with the
  // library_directory and classpath_separator placeholders.
  loader_version = {{"id", LOADER_ID},
                    {"inheritsFrom", CLIENT_VERSION},
                    {"type", "release"},
                    {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
                    {"arguments",
                     {{"game", {"--fml.neoForgeVersion", "21.1.249", "--launchTarget", "forgeclient"}},
                      {"jvm",
                       {"-Dfml.version=${version_name}", "-p",
                        "${library_directory}/a.jar${classpath_separator}${library_directory}/b.jar"}}}},
                    {"libraries", loader_libraries}};
  // add_real_shape must run before write_versions, because it adds extra library entries, the
  // client download and the asset index to client_version. When client_jar_bytes is not 0 it has
  // already written the jar, so the placeholder text is written only for 0.
  add_real_shape(client_version["libraries"]);
  write_versions();
  if (options_.client_jar_bytes == 0) write_file(client_jar(), "client jar");
  // Every library in either fixed list gets a small text file at its maven path, and the text
  // includes the file name so the files differ.
  for (const auto* list : {&CLIENT_LIBRARIES, &LOADER_LIBRARIES}) {
    for (const auto& name : *list) {
      fs::path file = libraries_dir() / *version::maven_path(name);
      write_file(file, "library " + file.filename().string());
    }
  }
  write_file(logging_config(), "<Configuration/>");

  client::Marker marker;
  marker.version = options_.release_version;
  marker.files.emplace();
  // Pack file i holds pack_file_bytes copies of a letter cycling a to z, with its first byte set
  // to i % 251, so files 1 and 27 both use 'b' but start with bytes 1 and 27. An empty size skips
  // that first byte.
  for (std::size_t i = 0; i < options_.pack_files; ++i) {
    std::string relative = fmt::format("mods/pack-{:03}.jar", i);
    std::string content(options_.pack_file_bytes, static_cast<char>('a' + i % 26));
    if (!content.empty()) content[0] = static_cast<char>(i % 251);
    write_file(install_ / relative, content);
    marker.files->push_back({relative, sha1_of(content)});
  }
  // The release digest is the sha1 of a text naming the version, not of an archive. The marker and
  // the served manifest share it, so the two agree.
  release_sha1_ = sha1_of("pack archive " + options_.release_version);
  marker.pack_sha1 = release_sha1_;
  marker.source_url = host.url("/packs/release.mrpack");
  marker.updated_at = "2026-01-01T00:00:00Z";
  // A marker that cannot be written ends construction with an exception.
  if (!client::write_client_marker(install_, marker)) throw std::runtime_error("client marker not written");

  json manifest = {
      {"version", options_.release_version}, {"url", *marker.source_url}, {"sha1", release_sha1_}};
  // The manifest repeats the marker's source url and sha1.
  host.route("GET", "/launcher/client-current.json", FakeResponse::json(manifest.dump()));
}

// Seeds count up from 1 across the libraries, the client jar and the asset objects, so every
// synthetic file differs and each run writes the same bytes. When extra_library_bytes is 0, sizes
// are 64 KiB shifted by i % 5 (64, 128, 256, 512 or 1024 KiB), so library 7 is 64 KiB << 2 = 256
// KiB.
void ReadyInstall::add_real_shape(json& client_libraries) {
  std::uint64_t seed = 1;
  for (std::size_t i = 0; i < options_.extra_libraries; ++i) {
    std::string name = fmt::format("org.bench:library-{:03}:1.0", i);
    std::size_t bytes =
        options_.extra_library_bytes != 0 ? options_.extra_library_bytes : (64 * 1024) << (i % 5);
    std::string content = synthetic_bytes(bytes, seed++);
    std::string path = *version::maven_path(name);
    write_file(libraries_dir() / path, content);
    client_libraries.push_back(
        {{"name", name},
         {"downloads",
          {{"artifact",
            {{"path", path}, {"url", ""}, {"sha1", sha1_of(content)}, {"size", content.size()}}}}}});
    extra_libraries_.push_back(name);
  }
  // Only a sized client jar gets a downloads.client entry with its digest and size.
  if (options_.client_jar_bytes != 0) {
    std::string content = synthetic_bytes(options_.client_jar_bytes, seed++);
    write_file(client_jar(), content);
    client_version["downloads"] = {
        {"client", {{"url", ""}, {"sha1", sha1_of(content)}, {"size", content.size()}}}};
  }
  // Objects are stored by content hash under objects/<first two hex characters>/<hash>. The index
  // goes to indexes/17.json to match the version's assets id "17", and the index's own sha1 and
  // size go into assetIndex.
  if (options_.asset_objects != 0) {
    json objects = json::object();
    for (std::size_t i = 0; i < options_.asset_objects; ++i) {
      std::string content = synthetic_bytes(options_.asset_bytes, seed++);
      std::string hash = sha1_of(content);
      fs::path file = install_ / "assets" / "objects" / hash.substr(0, 2) / hash;
      write_file(file, content);
      asset_files_.push_back(file);
      objects[fmt::format("minecraft/bench/object-{:04}.ogg", i)] = {{"hash", hash},
                                                                     {"size", content.size()}};
    }
    std::string index = json{{"objects", objects}}.dump();
    write_file(install_ / "assets" / "indexes" / "17.json", index);
    client_version["assetIndex"] = {
        {"id", "17"}, {"url", ""}, {"sha1", sha1_of(index)}, {"size", index.size()}};
  }
}

std::vector<fs::path> ReadyInstall::asset_files() const {
  return asset_files_;
}

// Rewrites both files from the public JSON members, so edits to client_version or loader_version
// reach disk only through this call.
void ReadyInstall::write_versions() const {
  write_file(version::version_json_path(install_, CLIENT_VERSION), client_version.dump(2));
  write_file(version::version_json_path(install_, LOADER_ID), loader_version.dump(2));
}

fs::path ReadyInstall::client_jar() const {
  return version::version_jar_path(install_, CLIENT_VERSION);
}

fs::path ReadyInstall::libraries_dir() const {
  return install_ / "libraries";
}

// Paths follow CLIENT_LIBRARIES, then the extra libraries from add_real_shape, then
// LOADER_LIBRARIES, each at its maven path below libraries_dir().
std::vector<fs::path> ReadyInstall::library_files() const {
  std::vector<fs::path> files;
  for (const auto* list : {&CLIENT_LIBRARIES, &extra_libraries_, &LOADER_LIBRARIES}) {
    for (const auto& name : *list) files.push_back(libraries_dir() / *version::maven_path(name));
  }
  return files;
}

fs::path ReadyInstall::logging_config() const {
  return install_ / "assets" / "log_configs" / LOGGING_CONFIG_ID;
}

// Rebuilds the names the constructor used, mods/pack-000.jar upward, with the same format.
std::vector<fs::path> ReadyInstall::pack_files() const {
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < options_.pack_files; ++i)
    files.push_back(install_ / fmt::format("mods/pack-{:03}.jar", i));
  return files;
}

}  // namespace orlune::test
