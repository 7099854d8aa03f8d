/*
 * These tests drive `sync_client_pack` against a fake HTTPS launcher host that serves a manifest,
 * an .mrpack archive and the files its index lists. The fixture points the launcher endpoints at
 * that host and takes the progress event receiver; `publish` then builds and routes one release.
 * Each test runs one or more syncs into the install folder and checks the marker, the files on
 * disk, the progress events and how many requests reached the host. The last three tests call
 * `pack_archive_path`, `archive_step` and `installed_pack_is_current` directly with tables of
 * cases.
 */
#include "client/sync.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "client/marker.hpp"
#include "client/pack_index.hpp"
#include "config/config.hpp"
#include "events/events.hpp"
#include "folders/folders.hpp"
#include "os/file_system.hpp"
#include "os/long_path_policy.hpp"
#include "os/os.hpp"
#include "support/archive_builders.hpp"
#include "support/digests.hpp"
#include "support/event_drain.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"
#include "support/succeeded.hpp"

namespace orlune::client {
namespace {

namespace fs = std::filesystem;
using test::FakeResponse;
using test::FakeServer;

using test::sha1_of;

// One file of a release: its path relative to the install folder and its exact bytes, which are
// served as they are and whose SHA-1 is published.
struct PackFileSpec {
  std::string path;
  std::string content;
};

// One release of the pack as the fake launcher host serves it.
struct Release {
  // Goes into the file routes, the archive route and the archive's name, so two releases with
  // different versions keep separate routes and request counts.
  std::string version;
  std::vector<PackFileSpec> files;      // downloaded through the index
  std::vector<PackFileSpec> overrides;  // under overrides/ in the archive
};

// Each test gets a fresh event queue and endpoints that point at `host_`; `install_` is the folder
// the one-argument `sync_client_pack` fills, since the tests read results from it after syncing
// with only a server address.
class Sync : public ::testing::Test {
 protected:
  void SetUp() override {
    // Events are reset before the receiver is taken, so the receiver sees only this test's events.
    events::reset_events_for_test();
    receiver_ = events::take_event_receiver();
    config::Endpoints e = config::endpoints();
    e.launcher_base_url = host_.url("/launcher/");
    // The development address must differ from the community one:
    // `DevelopmentServerSelectsTheDevelopmentManifest` relies on the address choosing the manifest
    // name.
    e.community_server_address = "play.orlune.net";
    e.development_server_address = "dev.orlune.net";
    config::set_endpoints_for_test(e);
    host_.trust();
    install_ = folders::game_dir();
  }
  // Reset again so that no event queued by this test carries over to the next one.
  void TearDown() override { events::reset_events_for_test(); }

  // Builds the archive, serves it with its files and the manifest under `manifest_name`.
  std::string publish(const Release& release, std::string manifest_name = "client-current.json") {
    // Index entries follow `release.files` in order, and the tests that depend on index order
    // (marker order, first failing file) depend on this.
    nlohmann::json files = nlohmann::json::array();
    for (const auto& f : release.files) {
      std::string route = "/files/" + release.version + "/" + f.path;
      host_.route("GET", route, FakeResponse::text(f.content));
      // Each entry carries the SHA-1 of the content, one download URL and the byte size, so
      // replacing a route's body afterwards makes that file fail its digest check.
      files.push_back({{"path", f.path},
                       {"hashes", {{"sha1", sha1_of(f.content)}}},
                       {"downloads", {host_.url(route)}},
                       {"fileSize", f.content.size()}});
    }
    // `versionId` is the release's version; `VersionMismatchKeepsTheArchive` serves a manifest
    // whose version differs from it.
    nlohmann::json index = {{"formatVersion", 1},
                            {"game", "minecraft"},
                            {"versionId", release.version},
                            {"name", "ORLUNE"},
                            {"files", files}};
    // The index comes first and the overrides follow in release order; this is the "archive order"
    // that the first test expects in the marker.
    std::vector<test::ArchiveEntry> entries = {test::file_entry("modrinth.index.json", index.dump())};
    for (const auto& o : release.overrides)
      entries.push_back(test::file_entry("overrides/" + o.path, o.content));
    // `ArchiveWithoutDeclaredLengthGivesStepZeroOnceMore` reads the archive back through this same
    // name.
    fs::path archive = test::sandbox_root() / ("pack-" + release.version + ".mrpack");
    test::write_zip(archive, entries);
    std::string bytes = test::read_file(archive);
    std::string route = "/packs/" + release.version + ".mrpack";
    host_.route("GET", route, FakeResponse::text(bytes));
    // The digest covers the whole archive. It is both returned and published, so a test can
    // compare it with the marker's `pack_sha1`.
    std::string sha1 = sha1_of(bytes);
    nlohmann::json manifest = {{"version", release.version}, {"url", host_.url(route)}, {"sha1", sha1}};
    // The manifest route is replaced on each publish, so the next sync sees only the latest
    // release, even one with the same version.
    host_.route("GET", "/launcher/" + manifest_name, FakeResponse::json(manifest.dump()));
    return sha1;
  }

  // Returns the Progress events queued since the last call. Tests also call it only to discard the
  // events of earlier syncs.
  std::vector<events::Progress> drain() { return test::drain_events<events::Progress>(*receiver_); }

  // Counts archive downloads of every version. Tests compare the count before and after a sync to
  // show that the archive was or was not fetched.
  std::size_t archive_requests() const {
    std::size_t n = 0;
    for (const auto& r : host_.requests()) n += r.path.starts_with("/packs/");
    return n;
  }

  FakeServer host_{FakeServer::Scheme::Https};
  std::optional<events::EventReceiver> receiver_;
  fs::path install_;
};

// Three index files and two overrides. The `options.txt` override is never recorded, so the marker
// after this release lists four paths.
const Release RELEASE_1 = {"1.0.0",
                           {{"mods/orlune-online-1.0.jar", "mod one"},
                            {"mods/other.jar", "other"},
                            {"resourcepacks/pack.zip", "rp"}},
                           {{"config/a.toml", "a=1"}, {"options.txt", "lang:en_us\n"}}};

// The first sync must report checking, then downloading, then done, with a percent that never goes
// down; the second sync must take the quick path.
TEST_F(Sync, FullSyncThenQuickPath) {
  std::string sha1 = publish(RELEASE_1);
  ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net"))) << "first sync";

  auto first = drain();
  // At least the start event, one event in between, and the final Done event.
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first.front().text, "게임 파일 확인 중");
  EXPECT_EQ(first.front().percent, 0);
  EXPECT_EQ(first.back().text, "게임 준비 완료");
  EXPECT_EQ(first.back().state, events::ProgressState::Done);
  int last = -1;
  bool saw_files = false;
  // The last (Done) event is left out. Checking events stay at or below 10 and never follow a
  // download event; download events lie between 10 and 92.
  for (std::size_t i = 0; i + 1 < first.size(); ++i) {
    EXPECT_GE(first[i].percent, last) << "never backwards";
    last = first[i].percent;
    if (first[i].text == "게임 파일 확인 중") {
      EXPECT_LE(first[i].percent, 10);
      EXPECT_FALSE(saw_files);
    } else {
      EXPECT_EQ(first[i].text, "게임 파일 다운로드 중");
      EXPECT_GE(first[i].percent, 10);
      EXPECT_LE(first[i].percent, 92);
      saw_files = true;
    }
  }

  auto marker = read_client_marker(install_);
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->version, "1.0.0");
  EXPECT_EQ(marker->pack_sha1, sha1);
  std::vector<std::string> paths;
  for (const auto& f : *marker->files) paths.push_back(f.path);
  // Index files in index order, then overrides in archive order; the user-kept override unrecorded.
  EXPECT_EQ(paths, (std::vector<std::string>{"mods/orlune-online-1.0.jar", "mods/other.jar",
                                             "resourcepacks/pack.zip", "config/a.toml"}));
  EXPECT_EQ(test::read_file(install_ / "config/a.toml"), "a=1");
  // `servers.dat` is not part of the release, so the sync itself creates it.
  EXPECT_TRUE(fs::exists(install_ / "servers.dat"));
  // The value of `lang` is not checked here; the options tests below pin it down.
  EXPECT_NE(test::read_file(install_ / "options.txt").find("lang:"), std::string::npos);

  // Second run: one event, no archive request, one more manifest request.
  std::size_t manifests = host_.request_count("/launcher/client-current.json");
  std::size_t archives = archive_requests();
  ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
  auto second = drain();
  // The quick path sends exactly one event: Client phase, Done, 100 percent.
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0], (events::Progress{"게임 최신 상태", events::ProgressPhase::Client,
                                         events::ProgressState::Done, 100}));
  EXPECT_EQ(archive_requests(), archives);
  EXPECT_EQ(host_.request_count("/launcher/client-current.json"), manifests + 1);
}

// The marker still matches the published archive, so after a hand edit the full sync reuses the
// downloaded archive and fetches only the file whose digest changed.
TEST_F(Sync, EditedFileGivesAFullSyncThatReusesTheArchive) {
  publish(RELEASE_1);
  ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
  drain();
  std::size_t archives = archive_requests();
  std::size_t file_requests = host_.request_count("/files/1.0.0/mods/other.jar");
  // A managed file whose bytes no longer match its recorded digest makes the quick check fail (see
  // `QuickCheck`).
  test::write_file(install_ / "mods/other.jar", "edited by hand");

  ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
  auto events = drain();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().text, "게임 파일 확인 중");
  EXPECT_EQ(events.back().text, "게임 준비 완료");
  // With the archive reused, every checking event stays at 0, because no download steps are sent.
  for (const auto& e : events) {
    if (e.text == "게임 파일 확인 중") {
      EXPECT_EQ(e.percent, 0) << "a reused archive sends no download steps";
    }
  }
  EXPECT_EQ(archive_requests(), archives);
  EXPECT_EQ(host_.request_count("/files/1.0.0/mods/other.jar"), file_requests + 1);
  // One request across both syncs: the untouched file is never downloaded again.
  EXPECT_EQ(host_.request_count("/files/1.0.0/mods/orlune-online-1.0.jar"), 1u) << "intact files are kept";
  EXPECT_EQ(test::read_file(install_ / "mods/other.jar"), "other");
}

// When the archive's bytes do not match the manifest's digest, the sync fails, the archive is
// deleted and the marker of the earlier release stays.
TEST_F(Sync, BadArchiveDigestDeletesItAndKeepsTheOldMarker) {
  publish(RELEASE_1);
  ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
  auto before = read_client_marker(install_);

  Release next = RELEASE_1;
  next.version = "1.1.0";
  publish(next);
  // The archive now differs from its published digest.
  host_.route("GET", "/packs/1.1.0.mrpack", FakeResponse::text("not the archive"));
  auto result = sync_client_pack("play.orlune.net");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "클라이언트 팩 검증에 실패했습니다. 다시 실행해 주세요.");
  // Archive names start with `client-<version>` (see `PackArchivePath`), so no entry may belong to
  // the rejected release.
  for (const auto& entry : fs::directory_iterator(folders::user_data_dir() / "downloads")) {
    EXPECT_EQ(entry.path().filename().string().find("client-1.1.0"), std::string::npos);
  }
  EXPECT_EQ(read_client_marker(install_), before);
}

TEST_F(Sync, ReleaseChangeDeletesOldOnlyFilesAndKeepsUserKeptAndEscapingPaths) {
  publish(RELEASE_1);
  ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
  // Someone wrote extra entries into the marker: a user-kept path and one that climbs out.
  auto marker = *read_client_marker(install_);
  // The file lies outside the install folder. Its marker entry climbs out with "..", and the test
  // shows that pruning leaves it alone.
  test::write_file(install_.parent_path() / "outside.txt", "keep me");
  marker.files->push_back({"../outside.txt", sha1_of("keep me")});
  // The digest "00" cannot match, and `servers.dat` must still survive the prune.
  marker.files->push_back({"servers.dat", "00"});
  // A different spelling of a path that the new release also lists; it must not be taken for an
  // old-only file and deleted.
  marker.files->push_back({"./resourcepacks//pack.zip", sha1_of("rp")});
  ASSERT_TRUE(test::succeeded(write_client_marker(install_, marker)));

  Release next = {"2.0.0", {{"mods/orlune-online-2.0.jar", "mod two"}, {"resourcepacks/pack.zip", "rp"}}, {}};
  publish(next);
  ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
  // Files that only the old release had are deleted, including the override `config/a.toml`.
  EXPECT_FALSE(fs::exists(install_ / "mods/orlune-online-1.0.jar"));
  EXPECT_FALSE(fs::exists(install_ / "mods/other.jar"));
  EXPECT_FALSE(fs::exists(install_ / "config/a.toml"));
  EXPECT_TRUE(fs::exists(install_ / "resourcepacks/pack.zip")) << "another spelling of a new path";
  EXPECT_TRUE(fs::exists(install_ / "servers.dat"));
  // `options.txt` stays although the new release has no overrides.
  EXPECT_TRUE(fs::exists(install_ / "options.txt"));
  EXPECT_EQ(test::read_file(install_.parent_path() / "outside.txt"), "keep me");
  EXPECT_EQ(read_client_marker(install_)->version, "2.0.0");
}

// Both b and c fail their digests. The error names b, the first in index order, and the other
// files still finish, but no old file is deleted and the marker is left as it was.
TEST_F(Sync, FailingPackFileDeletesNothingAndReportsTheFirstInIndexOrder) {
  publish(RELEASE_1);
  ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
  auto before = read_client_marker(install_);

  Release next = {"2.0.0", {{"mods/a.jar", "a"}, {"mods/b.jar", "b"}, {"mods/c.jar", "c"}}, {}};
  publish(next);
  host_.route("GET", "/files/2.0.0/mods/b.jar", FakeResponse::text("wrong b"));
  host_.route("GET", "/files/2.0.0/mods/c.jar", FakeResponse::text("wrong c"));
  auto result = sync_client_pack("play.orlune.net");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("mods/b.jar"), std::string::npos) << result.error();
  EXPECT_EQ(test::read_file(install_ / "mods/a.jar"), "a") << "the other files ran to their end";
  EXPECT_TRUE(fs::exists(install_ / "mods/other.jar")) << "nothing of the old release is deleted";
  EXPECT_EQ(read_client_marker(install_), before);
}

// Every entry below the folder, as paths relative to it.
std::vector<std::string> entries_below(const fs::path& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    entries.push_back(os::path_to_utf8(entry.path().lexically_relative(folder)));
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A name that leaves no room for ".part" at the system's name limit is staged under a shorter one
// and placed under its own, for a pack file and an override alike; the next syncs find it whole.
TEST_F(Sync, AFileWhoseNameFillsTheNameLimitIsPlacedUnderItsName) {
  // On Windows a path that holds such a name passes MAX_PATH: only the long-path policy lets it.
  os::set_path_limits_for_test({.long_paths_enabled = true, .java_held_to_max_path = true});
  // 249 + 4 = 253 units and 247 + 5 = 252 units. With ".part" appended the names would be 258 and
  // 257 units long.
  const std::string mod = std::string(249, 'm') + ".jar";
  const std::string kept = std::string(247, 'k') + ".json";
  ASSERT_EQ(os::name_units(mod), 253u);
  ASSERT_EQ(os::name_units(kept), 252u);
  Release release = {"1.0.0", {{"mods/" + mod, "long mod"}}, {{"defaultconfigs/" + kept, "{}"}}};
  publish(release);
  ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
  EXPECT_EQ(test::read_file(install_ / "mods" / mod), "long mod");
  EXPECT_EQ(test::read_file(install_ / "defaultconfigs" / kept), "{}");
  // Only the final name is left; nothing staged under a shorter name remains.
  EXPECT_EQ(entries_below(install_ / "mods"), std::vector<std::string>{mod});
  EXPECT_EQ(entries_below(install_ / "defaultconfigs"), std::vector<std::string>{kept});
  const std::string route = "/files/1.0.0/mods/" + mod;
  EXPECT_EQ(host_.request_count(route), 1u);
  drain();

  // The quick check also finds the long-named file whole, so this sync sends a single event.
  ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
  auto quick = drain();
  ASSERT_EQ(quick.size(), 1u);
  EXPECT_EQ(quick[0].text, "게임 최신 상태");

  // A new release with the same file: the full sync keeps it as it lies.
  release.version = "1.0.1";
  publish(release);
  ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
  // No request for the new release's file: the copy on disk already has the right digest.
  EXPECT_EQ(host_.request_count("/files/1.0.1/mods/" + mod), 0u);
  EXPECT_EQ(host_.request_count(route), 1u);
  EXPECT_EQ(entries_below(install_ / "mods"), std::vector<std::string>{mod});
  EXPECT_EQ(read_client_marker(install_)->version, "1.0.1");
}

// A pack path of exactly `units` characters: folders of 100 letters at most, then the file's name.
std::string pack_path_of(std::size_t units) {
  std::string path = "mods";
  // Each folder leaves at least a separator and one letter for the name.
  while (units - path.size() > 101)
    path += "/" + std::string(std::min<std::size_t>(100, units - path.size() - 3), 'd');
  return path + "/" + std::string(units - path.size() - 1, 'f');
}

// A pack folder of exactly `units` characters: "mods", then folders of 100 letters at most.
std::string pack_folder_of(std::size_t units) {
  std::string folder = "mods";
  while (folder.size() < units) {
    // No folder may be left with nothing but its separator.
    std::size_t name = std::min<std::size_t>(100, units - folder.size() - 1);
    if (units - folder.size() - 1 - name == 1) --name;
    folder += "/" + std::string(name, 'd');
  }
  return folder;
}

TEST_F(Sync, APackPathPastTheLimitRefusesTheFolderBeforeAnythingIsWritten) {
  const fs::path install = *os::full_path(test::sandbox_root() / "long");
  // 260 with the NUL: the staging name (".part" appended) of a file below the folder.
  const std::size_t room = os::MAX_PATH_UNITS - 1 - 5 - os::path_units(install) - 1;
  ASSERT_GT(room, 40u) << "the sandbox is too deep";
  ASSERT_EQ(os::path_units(*join_folding_dots(install, pack_path_of(room))) + 5, os::MAX_PATH_UNITS - 1);
  constexpr os::PathLimits POLICY_OFF{.long_paths_enabled = false, .java_held_to_max_path = true};
  constexpr os::PathLimits POLICY_ON{.long_paths_enabled = true, .java_held_to_max_path = true};
  // 248 with the NUL (room for an 8.3 name): a folder that will be made below the install folder.
  const std::size_t folder_room = os::MAX_FOLDER_UNITS - 1 - os::path_units(install) - 1;
  ASSERT_EQ(os::path_units(install / pack_folder_of(folder_room)), os::MAX_FOLDER_UNITS - 1);
  // `deepest_folder` puts a short file into a folder exactly at the folder limit;
  // `folder_one_past` does the same one unit beyond it.
  const std::string deepest_folder = pack_folder_of(folder_room) + "/a.jar";
  const std::string folder_one_past = pack_folder_of(folder_room + 1) + "/a.jar";
  // Inserting "/" after "mods" yields an empty segment. The string is one unit longer than `room`,
  // but `join_folding_dots` makes it name the same file, so it must not be refused.
  std::string doubled = pack_path_of(room);
  doubled.insert(4, "/");  // one more character, the same file
  struct Case {
    const char* name;
    os::PathLimits limits;
    std::vector<PackFileSpec> files;
    std::vector<PackFileSpec> overrides;
    bool refused;
  };
  // Each limit is tried at the limit and one unit past it, for index files and overrides alike. In
  // the refused cases a short valid file comes first, so the test shows that nothing at all is
  // downloaded.
  const Case cases[] = {
      {"index file at the limit", POLICY_OFF, {{pack_path_of(room), "a"}}, {}, false},
      {"index file one past", POLICY_OFF, {{"mods/a.jar", "a"}, {pack_path_of(room + 1), "b"}}, {}, true},
      {"override at the limit", POLICY_OFF, {{"mods/a.jar", "a"}}, {{pack_path_of(room), "c"}}, false},
      {"override one past",
       POLICY_OFF,
       {{"mods/a.jar", "a"}},
       {{"config/a.toml", "a=1"}, {pack_path_of(room + 1), "c"}},
       true},
      {"measured as the file it names", POLICY_OFF, {{doubled, "a"}}, {}, false},
      {"index folder at the limit", POLICY_OFF, {{deepest_folder, "a"}}, {}, false},
      // The longest path fits; a shorter one's folder does not.
      {"index folder one past", POLICY_OFF, {{pack_path_of(room), "a"}, {folder_one_past, "b"}}, {}, true},
      {"override folder at the limit", POLICY_OFF, {{"mods/a.jar", "a"}}, {{deepest_folder, "c"}}, false},
      {"override folder one past", POLICY_OFF, {{"mods/a.jar", "a"}}, {{folder_one_past, "c"}}, true},
      {"folder one past, policy on", POLICY_ON, {{folder_one_past, "b"}}, {}, false},
      {"long-path policy on",
       POLICY_ON,
       {{pack_path_of(room + 1), "b"}},
       {{pack_path_of(room + 40), "c"}},
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty install folder. Its own version keeps its file routes and
    // request counts apart from the other cases.
    fs::remove_all(install);
    os::set_path_limits_for_test(c.limits);
    const std::string version = "long-" + std::to_string(n++);
    publish({version, c.files, c.overrides});
    // The overload with an explicit install folder, so the sync runs under the deep `long` folder
    // and not `install_`.
    auto synced = sync_client_pack(install, "play.orlune.net");
    std::size_t file_requests = 0;
    for (const auto& r : host_.requests()) file_requests += r.path.starts_with("/files/" + version + "/");
    if (c.refused) {
      ASSERT_FALSE(synced);
      // A refusal's error ends with the install folder after a newline, and neither a request nor
      // a folder nor a marker may have been made.
      EXPECT_EQ(synced.error(), "설치 폴더의 경로가 너무 깁니다. 더 짧은 경로의 폴더를 선택해 주세요.\n" +
                                    os::path_to_utf8(install));
      EXPECT_EQ(file_requests, 0u);
      EXPECT_FALSE(fs::exists(install / "mods"));
      EXPECT_FALSE(fs::exists(install / "config"));
      EXPECT_FALSE(read_client_marker(install));
      continue;
    }
    ASSERT_TRUE(test::succeeded(synced));
    EXPECT_EQ(file_requests, c.files.size());
    // Index paths are joined with `join_folding_dots` because the `doubled` case holds an empty
    // segment.
    for (const auto& f : c.files) EXPECT_EQ(test::read_file(*join_folding_dots(install, f.path)), f.content);
    for (const auto& o : c.overrides)
      EXPECT_EQ(test::read_file(install / os::path_from_utf8(o.path)), o.content);
    EXPECT_EQ(read_client_marker(install)->version, version);
  }
}

// The manifest claims 9.9.9 while the archive's index says 1.0.0. The sync fails without a marker,
// but the verified archive stays under the name that the manifest's version gives it.
TEST_F(Sync, VersionMismatchKeepsTheArchive) {
  Release release = RELEASE_1;
  std::string sha1 = publish(release);
  // The manifest names another version than the archive's index.
  nlohmann::json manifest = {{"version", "9.9.9"}, {"url", host_.url("/packs/1.0.0.mrpack")}, {"sha1", sha1}};
  host_.route("GET", "/launcher/client-current.json", FakeResponse::json(manifest.dump()));
  auto result = sync_client_pack("play.orlune.net");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "게임 버전 정보가 일치하지 않습니다.");
  EXPECT_FALSE(read_client_marker(install_));
  // An empty URL is passed because only the version and the digest are needed to find the
  // archive's path.
  ClientManifest m{"9.9.9", "", sha1};
  EXPECT_TRUE(fs::exists(pack_archive_path(m)));
}

// The development server address selects `client-developer-current.json`; the community manifest
// is never requested.
TEST_F(Sync, DevelopmentServerSelectsTheDevelopmentManifest) {
  publish(Release{"dev-7", {{"mods/dev.jar", "dev"}}, {}}, "client-developer-current.json");
  ASSERT_TRUE(test::succeeded(sync_client_pack("dev.orlune.net")));
  EXPECT_EQ(host_.request_count("/launcher/client-current.json"), 0u);
  EXPECT_EQ(read_client_marker(install_)->version, "dev-7");
}

TEST_F(Sync, OtherPackSha1StillPrunesWithTheOldListBeforeTheFullSync) {
  publish(RELEASE_1);
  ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
  // The new archive of the same version lists a pack mod that the old list lacks; it is already on
  // disk with the right digest, so only the pruning with the old list makes it be fetched again.
  Release same_version = RELEASE_1;
  same_version.files.push_back({"mods/orlune-online-extra.jar", "extra"});
  publish(same_version);
  test::write_file(install_ / "mods/orlune-online-extra.jar", "extra");

  ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
  EXPECT_EQ(host_.request_count("/files/1.0.0/mods/orlune-online-extra.jar"), 1u);
  EXPECT_EQ(test::read_file(install_ / "mods/orlune-online-extra.jar"), "extra");
  // Five entries: the three original index files, the extra mod and `config/a.toml`. `options.txt`
  // is not recorded.
  EXPECT_EQ(read_client_marker(install_)->files->size(), 5u);
}

// A chunked response declares no length, and `archive_step` gives 0 when the declared length is 0.
// So the checking text appears twice at 0: once at the start and once for the archive.
TEST_F(Sync, ArchiveWithoutDeclaredLengthGivesStepZeroOnceMore) {
  publish(RELEASE_1);
  FakeResponse chunked = FakeResponse::text(test::read_file(test::sandbox_root() / "pack-1.0.0.mrpack"));
  chunked.chunked = true;
  chunked.chunk_size = 64;
  host_.route("GET", "/packs/1.0.0.mrpack", chunked);
  ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
  std::vector<int> checking;
  for (const auto& e : drain()) {
    if (e.text == "게임 파일 확인 중") checking.push_back(e.percent);
  }
  EXPECT_EQ(checking, (std::vector<int>{0, 0}));
}

// What the defaults make of a file that holds only `first`: the data version line, then `first`,
// then the enforced options and the unbound key bindings that it lacks.
std::string with_defaults(std::string_view first) {
  std::string text = "version:3955\n";
  text += first;
  text +=
      "lang:ko_kr\nnarrator:0\nonboardAccessibility:false\nskipMultiplayerWarning:true\n"
      "joinedFirstServer:true\ntutorialStep:none\n"
      "key_iris.keybind.reload:key.keyboard.unknown\n"
      "key_iris.keybind.toggleShaders:key.keyboard.unknown\n"
      "key_iris.keybind.shaderPackSelection:key.keyboard.unknown\n"
      "key_key.journeymap.toggle_entity_names:key.keyboard.unknown\n";
  return text;
}

// In a fresh folder the pack's `options.txt` is written with the defaults merged in, it is left
// out of the marker, and the shader key list is written as well.
TEST_F(Sync, FreshFolderGetsThePackOptionsWithTheDefaultsOverThem) {
  Release release = RELEASE_1;
  release.overrides = {{"options.txt",
                        "guiScale:2\nrenderDistance:10\nlang:en_us\n"
                        "key_iris.keybind.reload:key.keyboard.r\n"
                        "key_key.journeymap.toggle_entity_names:key.keyboard.j\n"}};
  publish(release);
  ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));

  // The pack's lines in their order, lang enforced in its place, the others appended once; a
  // binding at its default is unbound, the one the pack changed stays.
  const std::string expected =
      "version:3955\nguiScale:2\nrenderDistance:10\nlang:ko_kr\n"
      "key_iris.keybind.reload:key.keyboard.unknown\n"
      "key_key.journeymap.toggle_entity_names:key.keyboard.j\n"
      "narrator:0\nonboardAccessibility:false\nskipMultiplayerWarning:true\n"
      "joinedFirstServer:true\ntutorialStep:none\n"
      "key_iris.keybind.toggleShaders:key.keyboard.unknown\n"
      "key_iris.keybind.shaderPackSelection:key.keyboard.unknown\n";
  EXPECT_EQ(test::read_file(install_ / "options.txt"), expected);
  // The four binding names are listed whichever of them the pack had changed.
  EXPECT_EQ(test::read_file(install_ / ".orlune-shader-keys"),
            "key_iris.keybind.reload\nkey_iris.keybind.toggleShaders\n"
            "key_iris.keybind.shaderPackSelection\nkey_key.journeymap.toggle_entity_names\n");
  auto marker = read_client_marker(install_);
  ASSERT_TRUE(marker && marker->files);
  for (const auto& file : *marker->files) EXPECT_NE(file.path, "options.txt");

  // The next sync keeps the file as it is.
  ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
  EXPECT_EQ(test::read_file(install_ / "options.txt"), expected);

  // Deleted while the pack is current: the quick path still gives the defaults.
  fs::remove(install_ / "options.txt");
  fs::remove(install_ / ".orlune-shader-keys");
  drain();
  ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
  EXPECT_EQ(drain().back().text, "게임 최신 상태");
  EXPECT_EQ(test::read_file(install_ / "options.txt"), with_defaults(""));
}

// An `options.txt` already in the folder wins over the pack's; only the defaults are merged into
// it.
TEST_F(Sync, ExistingOptionsAreNotReplacedByThePack) {
  Release release = RELEASE_1;
  release.overrides = {{"options.txt", "guiScale:2\n"}};
  publish(release);
  test::write_file(install_ / "options.txt", "guiScale:4\n");
  ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
  EXPECT_EQ(test::read_file(install_ / "options.txt"), with_defaults("guiScale:4\n"));
}

// A sync that fails before the overrides still writes the default options and `servers.dat`, and
// writes no marker.
TEST_F(Sync, FreshFolderGetsTheDefaultsWhenTheSyncFailsBeforeTheOverrides) {
  struct Case {
    std::string name;
    bool manifest;  // else the manifest is unreachable
  } cases[] = {{"manifest unreachable", false}, {"archive with another digest", true}};
  // In this order: nothing is published before the first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(install_);
    if (c.manifest) {
      publish(RELEASE_1);
      host_.route("GET", "/packs/1.0.0.mrpack", FakeResponse::text("not the archive"));
    }
    ASSERT_FALSE(sync_client_pack("play.orlune.net"));
    EXPECT_EQ(test::read_file(install_ / "options.txt"), with_defaults(""));
    EXPECT_TRUE(fs::exists(install_ / "servers.dat"));
    EXPECT_FALSE(read_client_marker(install_));
  }
}

// The pack's options.txt, and what the defaults make of it in a fresh folder.
const std::string PACK_OPTIONS =
    "guiScale:2\nlang:en_us\nkey_iris.keybind.reload:key.keyboard.r\n"
    "key_key.journeymap.toggle_entity_names:key.keyboard.j\n";
const std::string PACK_OPTIONS_WITH_DEFAULTS =
    "version:3955\nguiScale:2\nlang:ko_kr\nkey_iris.keybind.reload:key.keyboard.unknown\n"
    "key_key.journeymap.toggle_entity_names:key.keyboard.j\n"
    "narrator:0\nonboardAccessibility:false\nskipMultiplayerWarning:true\n"
    "joinedFirstServer:true\ntutorialStep:none\n"
    "key_iris.keybind.toggleShaders:key.keyboard.unknown\n"
    "key_iris.keybind.shaderPackSelection:key.keyboard.unknown\n";

// A first sync fails on a 404, so the launcher writes the default options. On the next successful
// sync the pack's file replaces them only if the bytes are still exactly what the launcher wrote.
TEST_F(Sync, OptionsTheLauncherMadeAfterAFailedFirstSyncGiveWayToThePack) {
  Release release = RELEASE_1;
  release.overrides = {{"options.txt", PACK_OPTIONS}};
  // Lines that the defaults leave as they are: the file stays byte for byte.
  const std::string edited = with_defaults("") + "guiScale:3\nfov:0.5\n";
  struct Case {
    std::string name;
    std::optional<std::string> before_first;   // the folder's own options.txt
    std::optional<std::string> before_second;  // what the game or the player writes in between
    std::string after;
  } cases[] = {
      {"untouched between", std::nullopt, std::nullopt, PACK_OPTIONS_WITH_DEFAULTS},
      {"edited between", std::nullopt, edited, edited},
      {"the same bytes written again", std::nullopt, with_defaults(""), PACK_OPTIONS_WITH_DEFAULTS},
      {"the folder's own", "guiScale:4\n", std::nullopt, with_defaults("guiScale:4\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(install_);
    if (c.before_first) test::write_file(install_ / "options.txt", *c.before_first);
    publish(release);
    // `other.jar` answers 404, so the first sync fails after the overrides step and before a
    // marker exists.
    host_.route("GET", "/files/1.0.0/mods/other.jar", FakeResponse::text("missing", 404));
    ASSERT_FALSE(sync_client_pack("play.orlune.net"));
    EXPECT_EQ(test::read_file(install_ / "options.txt"), with_defaults(c.before_first.value_or("")));
    EXPECT_FALSE(read_client_marker(install_));

    if (c.before_second) test::write_file(install_ / "options.txt", *c.before_second);
    // Publishing again restores the file route that the 404 replaced.
    publish(release);
    ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
    EXPECT_EQ(test::read_file(install_ / "options.txt"), c.after);
    if (c.after == PACK_OPTIONS_WITH_DEFAULTS) {
      EXPECT_EQ(test::read_file(install_ / ".orlune-shader-keys"),
                "key_iris.keybind.reload\nkey_iris.keybind.toggleShaders\n"
                "key_iris.keybind.shaderPackSelection\nkey_key.journeymap.toggle_entity_names\n");
    }
    // From now on the file is kept, whatever the pack's release.
    Release next = release;
    next.version = "2.0.0";
    next.overrides = {{"options.txt", "guiScale:1\n"}};
    publish(next);
    ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
    EXPECT_EQ(test::read_file(install_ / "options.txt"), c.after);
  }
}

// Without an options override, the launcher's default file stays through the quick path. A later
// release that brings `options.txt` still replaces it, because the file is still what the launcher
// wrote.
TEST_F(Sync, APackWithoutOptionsLeavesTheLaunchersFileForALaterRelease) {
  Release release = RELEASE_1;
  release.overrides = {};
  publish(release);
  ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
  EXPECT_EQ(test::read_file(install_ / "options.txt"), with_defaults(""));
  ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));  // the quick path
  EXPECT_EQ(test::read_file(install_ / "options.txt"), with_defaults(""));

  Release next = release;
  next.version = "2.0.0";
  next.overrides = {{"options.txt", PACK_OPTIONS}};
  publish(next);
  ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
  EXPECT_EQ(test::read_file(install_ / "options.txt"), PACK_OPTIONS_WITH_DEFAULTS);
}

TEST_F(Sync, OneSyncAppliesTheDefaultsOnce) {
  // A last line ending in a lone CR gets its LF from the first run; a second would take the CR.
  const std::string own = "guiScale:4\r";
  struct Case {
    std::string name;
    bool pack_current;
  } cases[] = {{"full sync", false}, {"quick path", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(install_);
    publish(RELEASE_1);
    // The quick-path case first brings the pack up to date; removing the key list then leaves the
    // folder as the test needs it before `options.txt` is written.
    if (c.pack_current) {
      ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
      fs::remove(install_ / ".orlune-shader-keys");
    }
    test::write_file(install_ / "options.txt", own);
    ASSERT_TRUE(test::succeeded(sync_client_pack("play.orlune.net")));
    EXPECT_EQ(test::read_file(install_ / "options.txt"), with_defaults("guiScale:4\r\n"));
  }
}

// The route's handler requests the stop as soon as the download arrives and holds its answer for
// 60 s, so the sync must come back with the cancellation error instead of waiting.
TEST_F(Sync, AStopWhileThePackIsOnItsWayIsTheCancellation) {
  std::stop_source stop;
  auto stopping = [&](const test::RecordedRequest&) {
    stop.request_stop();
    FakeResponse late = FakeResponse::text("late");
    late.delay = std::chrono::seconds(60);
    return late;
  };
  for (std::string path : {"/files/1.0.0/mods/other.jar", "/packs/1.0.0.mrpack"}) {
    SCOPED_TRACE(path);
    fs::remove_all(install_);
    // Downloads are cleared so that no archive from the previous pass is reused and the archive
    // route is really requested.
    fs::remove_all(folders::user_data_dir() / "downloads");
    // A `stop_source` stays stopped once stopped, so each pass needs a new one.
    stop = std::stop_source();
    publish(RELEASE_1);
    host_.route("GET", path, stopping);
    auto result = sync_client_pack(install_, "play.orlune.net", stop.get_token());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "작업이 취소되었습니다.");
  }
}

// Names are `client-`, the version with "/", "\", ":", space and the non-ASCII letter each turned
// into "_", "-", and the first 12 characters of the SHA-1. A version of ".." stays in the name but
// cannot leave the downloads folder.
TEST(PackArchivePath, StaysInDownloadsWhateverTheVersion) {
  struct Case {
    std::string version, name;
  } cases[] = {{"1.2.0", "client-1.2.0-0123456789ab.mrpack"},
               {"../../evil", "client-.._.._evil-0123456789ab.mrpack"},
               {"a/b\\c:d 한", "client-a_b_c_d__-0123456789ab.mrpack"},
               {"..", "client-..-0123456789ab.mrpack"}};
  for (const auto& c : cases) {
    fs::path p = pack_archive_path(ClientManifest{c.version, "", "0123456789abcdef0123456789abcdef01234567"});
    EXPECT_EQ(p.parent_path(), folders::user_data_dir() / "downloads") << c.version;
    EXPECT_EQ(p.filename(), c.name) << c.version;
  }
}

// The table fits received × 10 ÷ declared rounded to the nearest step with halves up (5/100 → 1,
// 95/100 → 10), capped at 10 (500/100 → 10), and 0 when the declared length is 0.
TEST(ArchiveStep, Table) {
  struct Case {
    std::uint64_t received, declared;
    int step;
  } cases[] = {{0, 100, 0},    {4, 100, 0},    {5, 100, 1}, {95, 100, 10},
               {100, 100, 10}, {500, 100, 10}, {77, 0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(archive_step(c.received, c.declared), c.step) << c.received << "/" << c.declared;
}

TEST(QuickCheck, Table) {
  fs::path install = folders::game_dir();
  test::write_file(install / "mods/x.jar", "x");
  ClientManifest manifest{"1", "", "abc"};
  auto marker_with = [](std::optional<std::string> version, std::optional<std::string> sha,
                        std::optional<std::vector<ManagedFile>> files) {
    Marker m;
    m.version = std::move(version);
    m.pack_sha1 = std::move(sha);
    m.files = std::move(files);
    return m;
  };
  const std::vector<ManagedFile> intact = {{"mods/x.jar", sha1_of("x")}};
  // A marker is current only when it exists, its version and digest match exactly (case counts),
  // its file list is present (even empty), and each listed file lies inside the install folder
  // with its recorded digest. An `options.txt` entry is not checked.
  EXPECT_TRUE(installed_pack_is_current(install, marker_with("1", "abc", intact), manifest));
  EXPECT_TRUE(
      installed_pack_is_current(install, marker_with("1", "abc", std::vector<ManagedFile>{}), manifest));
  EXPECT_TRUE(installed_pack_is_current(
      install, marker_with("1", "abc", std::vector<ManagedFile>{{"options.txt", "0"}}), manifest));
  EXPECT_FALSE(installed_pack_is_current(install, std::nullopt, manifest));
  EXPECT_FALSE(installed_pack_is_current(install, marker_with("1", "abc", std::nullopt), manifest));
  EXPECT_FALSE(installed_pack_is_current(install, marker_with("2", "abc", intact), manifest));
  EXPECT_FALSE(installed_pack_is_current(install, marker_with("1", "ABC", intact), manifest));
  EXPECT_FALSE(installed_pack_is_current(
      install, marker_with("1", "abc", std::vector<ManagedFile>{{"mods/x.jar", sha1_of("y")}}), manifest));
  // The path resolves to a file that does exist, but a path climbing out of the install folder
  // still fails the check.
  EXPECT_FALSE(installed_pack_is_current(
      install, marker_with("1", "abc", std::vector<ManagedFile>{{"../mods/x.jar", sha1_of("x")}}), manifest));
  EXPECT_FALSE(installed_pack_is_current(
      install, marker_with("1", "abc", std::vector<ManagedFile>{{"mods/gone.jar", sha1_of("x")}}), manifest));
}

}  // namespace
}  // namespace orlune::client
