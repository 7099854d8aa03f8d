/*
 * Builds an isolated world for the launcher's end-to-end tests, with fake servers, a fake Java
 * program and recorded sign-in seams. SetUp clears global launcher state, takes a fresh event
 * receiver, and replaces waits and the browser opener with immediate ones. It then points every
 * configured endpoint at a loopback fake and publishes the runtime, the platform, two packs, the
 * developer list and a server status on those fakes. The fake game must exist before the runtime
 * and platform are published, because both read its record folder or set its script. Tests read
 * the launcher's events through drain_events or wait_for_event, and TearDown waits for detached
 * game tasks before resetting flags.
 */
#include "end_to_end/launcher_world.hpp"

#include <chrono>
#include <stop_token>
#include <thread>

#include <nlohmann/json.hpp>

#include "auth/records.hpp"
#include "auth/seams.hpp"
#include "auth/stored_login.hpp"
#include "config/config.hpp"
#include "developer/developer_accounts.hpp"
#include "game/detached.hpp"
#include "game/install.hpp"
#include "game/status.hpp"
#include "net/download.hpp"
#include "os/browser.hpp"
#include "folders/folders.hpp"
#include "support/archive_builders.hpp"
#include "support/digests.hpp"
#include "support/event_drain.hpp"
#include "support/guards.hpp"
#include "support/platform_hosts.hpp"
#include "tasks/facilities.hpp"
#include "version/platform_profile.hpp"
#include "version/version.hpp"

namespace orlune::end_to_end {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeResponse;
using test::sha1_of;
using test::sha256_of;

namespace {

// Top folder inside the runtime archive; the release file and the bin folder both sit under it.
const std::string RUNTIME_TOP = "jdk-21.0.5+11-jre";

}  // namespace

void LauncherWorld::SetUp() {
  fixtures_ = test::sandbox_root() / "fixtures";
  fs::create_directories(fixtures_);
  developer::reset_developer_accounts_for_test();
  game::reset_game_flags_for_test();
  events::reset_events_for_test();
  // The events are reset before the receiver is taken, so the receiver belongs to the fresh
  // channel.
  receiver = events::take_event_receiver();
  folders::set_install_path(std::nullopt);
  // Download retries go on at once instead of waiting between attempts.
  net::set_retry_wait_for_test([](std::chrono::seconds, std::stop_token) {});

  auth = std::make_unique<test::FakeAuthServer>();
  auth->verifier = [](auto...) { return true; };  // the sign-in's own tests check the signatures
  auth->on_clock = [this](const test::RecordedRequest&) {
    return auth->clock_answer(test::FakeAuthServer::http_date(auth->service_clock()));
  };
  auth::Seams seams;
  // Sign-in waits return at once, and report false only when a stop has been requested.
  seams.sleep = [](std::chrono::milliseconds, std::stop_token stop) { return !stop.stop_requested(); };
  auth::set_seams_for_test(std::move(seams));
  os::set_browser_opener_for_test([](std::string_view) -> Result<void> { return {}; });

  game = std::make_unique<test::FakeJava>(test::sandbox_root() / "double");

  // The test starts from the current endpoints and overrides only the ones these fakes serve.
  config::Endpoints endpoints = config::endpoints();
  endpoints.launcher_base_url = maker.url("/launcher/");
  endpoints.download_base_url = maker.url("/download/");
  endpoints.default_library_base_url = mojang.url("/libraries/");
  endpoints.adoptium_api_url = adoptium.url("/");
  endpoints.server_status_url = status_api.url("");
  endpoints.community_server_address = COMMUNITY_ADDRESS;
  endpoints.development_server_address = DEVELOPMENT_ADDRESS;
  config::set_endpoints_for_test(endpoints);

  // Publishing must follow the creation of the fake game: the runtime archive embeds its record
  // folder, and the platform sets its script.
  publish_runtime();
  publish_platform();
  publish_pack(RELEASE_VERSION, "client-current.json", "orlune-online.jar");
  publish_pack(DEVELOPMENT_VERSION, "client-developer-current.json", "orlune-dev.jar");
  // The developer list names the fake auth server's own profile id.
  maker.route("GET", "/launcher/developer-accounts.json",
              FakeResponse::json(json{{"accounts", {auth->profile_id}}}.dump()));
  status_api.route("GET", std::string("/v2/status/java/") + COMMUNITY_ADDRESS,
                   FakeResponse::json(R"({"online": true, "players": {"online": 12, "max": 100}})"));
}

void LauncherWorld::TearDown() {
  // Detached game tasks must finish before the flags they might set are reset.
  game::wait_detached_tasks_for_test();
  game::reset_game_flags_for_test();
  developer::reset_developer_accounts_for_test();
  folders::set_install_path(std::nullopt);
}

// Serves the bytes as text at the path and returns that path's full URL on the same server.
std::string LauncherWorld::serve(test::FakeServer& server, const std::string& path, std::string bytes) {
  server.route("GET", path, FakeResponse::text(std::move(bytes)));
  return server.url(path);
}

void LauncherWorld::publish_runtime() {
  // The runtime's java is the stand-in program that records and plays its script where the fake
  // game does.
  std::string executable = std::string(version::CURRENT_PLATFORM.java_executable);
  fs::path archive = fixtures_ / "jre.tar.gz";
  test::write_tar_gz(archive,
                     {test::file_entry(RUNTIME_TOP + "/release", "JAVA_VERSION=\"21.0.5\""),
                      test::file_entry(RUNTIME_TOP + "/bin/" + executable, test::fake_program_bytes(), 0755),
                      test::file_entry(RUNTIME_TOP + "/bin/" + test::fake_program_side_name(executable),
                                       test::fake_program_side_text(game->record_dir()))});
  // The bytes are read back from disk so that the checksum and size describe exactly what is
  // served.
  std::string bytes = test::read_file(archive);
  std::string link = serve(adoptium, "/binary/OpenJDK21U-jre.tar.gz", bytes);
  // Holds a single asset, with its link, SHA-256 checksum, size and semver.
  json answer = json::array(
      {{{"binary", {{"package", {{"link", link}, {"checksum", sha256_of(bytes)}, {"size", bytes.size()}}}}},
        {"version", {{"semver", "21.0.5+11"}}}}});
  adoptium.route("GET", "/v3/assets/latest/21/hotspot", FakeResponse::json(answer.dump()));
}

void LauncherWorld::publish_platform() {
  platform_ = test::serve_platform(mojang, maker, fixtures_);
  game->set_script(game_script());
}

test::FakeJavaScript LauncherWorld::game_script() const {
  test::FakeJavaScript script = platform_.installer_script();
  script.out = "[main/INFO]: Setting user: " + auth->profile_name + "\n";
  return script;
}

void LauncherWorld::publish_pack(const std::string& version, const std::string& manifest_name,
                                 const std::string& mod_name) {
  // The mod content differs per version, for example "mod of 2.0.0-dev", so each pack's SHA-1 is
  // distinct.
  std::string mod = "mod of " + version;
  std::string route = "/files/" + version + "/mods/" + mod_name;
  serve(maker, route, mod);
  json index = {{"formatVersion", 1},
                {"game", "minecraft"},
                {"versionId", version},
                {"name", "ORLUNE"},
                {"files", json::array({{{"path", "mods/" + mod_name},
                                        {"hashes", {{"sha1", sha1_of(mod)}}},
                                        {"downloads", {maker.url(route)}},
                                        {"fileSize", mod.size()}}})}};
  fs::path archive = fixtures_ / (version + ".mrpack");
  test::write_zip(archive,
                  {test::file_entry("modrinth.index.json", index.dump()),
                   test::file_entry("overrides/config/orlune.toml", "channel=\"" + version + "\"\n")});
  std::string bytes = test::read_file(archive);
  std::string url = serve(maker, "/packs/" + version + ".mrpack", bytes);
  maker.route("GET", "/launcher/" + manifest_name,
              FakeResponse::json(json{{"version", version}, {"url", url}, {"sha1", sha1_of(bytes)}}.dump()));
}

void LauncherWorld::save_login_with_expired_minecraft_token() {
  auth->msa_token_answer();  // issues a Microsoft token pair that the fake will accept
  auth::save_account_file(auth::Profile{auth->profile_id, auth->profile_name});
  auth::Tokens tokens;
  std::int64_t now = auth::unix_millis_now();
  // The Microsoft token has a lifetime of 3600 s and was issued now, so it is still valid.
  tokens.msa = auth::Token{auth->last_msa_access_token(), auth->last_msa_refresh_token(), 3600, now};
  // Issued two days ago (now minus 172,800,000 ms) with a lifetime of 86,400 s, this token expired
  // one day ago.
  tokens.mc = auth::Token{expired_minecraft_token, std::nullopt, 86400, now - 2 * 86400 * 1000};
  auth::save_token_cache(tokens);
  ASSERT_TRUE(auth::load_saved_login().has_value());
}

std::vector<events::AppEvent> LauncherWorld::drain_events() {
  return test::drain_events(*receiver);
}

std::optional<events::AppEvent> LauncherWorld::wait_for_event(
    const std::function<bool(const events::AppEvent&)>& matches) {
  std::stop_source deadline;
  // The timer checks every 20 ms for up to 60 s, then stops the deadline so that receive returns.
  // When wait_for_event returns early, the jthread's destructor requests a stop and the timer
  // ends.
  std::jthread timer([&deadline](std::stop_token done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done.stop_requested() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    deadline.request_stop();
  });
  // Receive yields nothing once the deadline stops, which ends the loop with nullopt.
  while (auto event = receiver->receive(deadline.get_token())) {
    seen_events.push_back(*event);
    if (matches(*event)) return event;
  }
  return std::nullopt;
}

std::string LauncherWorld::log_text() const {
  return test::read_file(test::sandbox_user_data() / "logs" / "launcher.log");
}

}  // namespace orlune::end_to_end
