/*
 * Builds the fake platform hosts. Each file is routed on a FakeServer as a GET of its bytes, and
 * its SHA-1 and size are written into the JSON that points at it. Mojang's fake serves the
 * manifest, the game document, the asset index and objects, and the libraries; the maker's fake
 * serves the bootstrap zip. The loader document is not served but returned for the installer
 * script to write. The endpoints change last, after every route exists.
 */
#include "support/platform_hosts.hpp"

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "support/archive_builders.hpp"
#include "support/digests.hpp"
#include "support/guards.hpp"
#include "version/version.hpp"

namespace orlune::test {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Returns the URL so that callers can nest it straight into the JSON.
std::string serve(FakeServer& server, const std::string& path, std::string bytes) {
  server.route("GET", path, FakeResponse::text(std::move(bytes)));
  return server.url(path);
}

json library_entry(FakeServer& server, const std::string& name, const std::string& path,
                   const std::string& bytes) {
  // Only coordinates for which version::maven_path gives a value can be passed; the path is given
  // with '/' on every platform.
  std::string relative = fs::path(*version::maven_path(name)).generic_string();
  return {{"name", name},
          {"downloads",
           {{"artifact",
             {{"path", relative},
              {"url", serve(server, path, bytes)},
              {"sha1", sha1_of(bytes)},
              {"size", bytes.size()}}}}}};
}

}  // namespace

FakeJavaScript ServedPlatform::installer_script() const {
  FakeJavaScript script;
  // The script writes loader_json to LOADER_VERSION_FILE, relative to the folder it runs in.
  script.write_relative = LOADER_VERSION_FILE;
  script.write_content = loader_json;
  return script;
}

ServedPlatform serve_platform(FakeServer& mojang, FakeServer& maker, const fs::path& fixtures) {
  ServedPlatform served;
  json objects = json::object();
  for (const auto& [name, asset] : {std::pair<std::string, std::string>{"icons/a.png", "asset bytes"},
                                    {"sounds/b.ogg", "second asset"}}) {
    std::string asset_hash = sha1_of(asset);
    // A hash starting "3f" is served at /objects/3f/<hash>, below the asset_objects_base_url set
    // at the end.
    serve(mojang, "/objects/" + asset_hash.substr(0, 2) + "/" + asset_hash, asset);
    objects[name] = {{"hash", asset_hash}, {"size", asset.size()}};
  }
  std::string index = json{{"objects", objects}}.dump();
  std::string client = "client jar";
  // The second library is written literally, with no sha1 or size, unlike the entries from
  // library_entry.
  json game = {{"id", "1.21.1"},
               {"type", "release"},
               {"mainClass", "net.minecraft.client.main.Main"},
               {"assets", "17"},
               {"assetIndex",
                {{"id", "17"}, {"url", serve(mojang, "/index/17.json", index)}, {"sha1", sha1_of(index)}}},
               {"downloads",
                {{"client",
                  {{"url", serve(mojang, "/client.jar", client)},
                   {"sha1", sha1_of(client)},
                   {"size", client.size()}}}}},
               {"arguments",
                {{"game", json::array({"--username", "${auth_player_name}", "--version", "${version_name}",
                                       "--gameDir", "${game_directory}", "--uuid", "${auth_uuid}",
                                       "--accessToken", "${auth_access_token}"})},
                 {"jvm", json::array({"-cp", "${classpath}"})}}},
               {"libraries",
                json::array({library_entry(mojang, "org.example:lib:1.0", "/lib-1.0.jar", "library jar"),
                             {{"name", "org.example:plain:1.0"},
                              {"downloads",
                               {{"artifact",
                                 {{"path", "org/example/plain/1.0/plain-1.0.jar"},
                                  {"url", serve(mojang, "/plain-1.0.jar", "library without digest")}}}}}}})}};
  served.game_json = game.dump();
  const std::string loader_made = "made by the loader's install";
  // The empty URL means the bytes come only from the bootstrap zip's LOADER_MADE_LIBRARY entry,
  // which holds loader_made, so its sha1 and size match.
  json made_entry = {{"name", "net.neoforged:neoforge:21.1.249:client"},
                     {"downloads",
                      {{"artifact",
                        {{"path", LOADER_MADE_LIBRARY},
                         {"url", ""},
                         {"sha1", sha1_of(loader_made)},
                         {"size", loader_made.size()}}}}}};
  // Dumped once, so the installer script writes exactly these bytes.
  served.loader_json = json{
      {"id", "neoforge-21.1.249"},
      {"inheritsFrom", "1.21.1"},
      {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
      {"libraries",
       json::array(
           {library_entry(mojang, "net.neoforged:fancy:2.0", "/fancy-2.0.jar", "loader library"),
            made_entry})}}.dump();
  // Decoys before and after the wanted entry: another id, an id that is no text, a second 1.21.1.
  json manifest = {{"versions", json::array({{{"id", "1.21"}, {"url", mojang.url("/wrong.json")}},
                                             {{"id", 1.21}},
                                             {{"id", "1.21.1"},
                                              {"url", serve(mojang, "/v1/1.21.1.json", served.game_json)},
                                              {"sha1", sha1_of(served.game_json)}},
                                             {{"id", "1.21.1"}, {"url", mojang.url("/second.json")}}})}};
  // Only the third entry is routed and carries a sha1; /wrong.json and /second.json get no route
  // here.
  mojang.route("GET", PLATFORM_MANIFEST_PATH, FakeResponse::json(manifest.dump()));

  // The zip is written and then read back, so the served bytes and the SHA-256 below come from one
  // file.
  write_zip(fixtures / "bootstrap.zip",
            {file_entry(LOADER_INSTALLER, "fake installer"), file_entry(LOADER_MADE_LIBRARY, loader_made)});
  served.bootstrap = read_file(fixtures / "bootstrap.zip");
  serve(maker, BOOTSTRAP_PATH, served.bootstrap);

  // Starting from the current endpoints keeps every other field, such as the launcher host, as the
  // caller set it.
  config::Endpoints endpoints = config::endpoints();
  endpoints.version_manifest_url = mojang.url(PLATFORM_MANIFEST_PATH);
  endpoints.asset_objects_base_url = mojang.url("/objects");
  // The bootstrap is pinned by SHA-256, while the documents use SHA-1.
  endpoints.neoforge_bootstrap_sha256 = sha256_of(served.bootstrap);
  config::set_endpoints_for_test(endpoints);
  return served;
}

}  // namespace orlune::test
