/*
 * Tests install_game_files, read_asset_objects and game_file_jobs against a local FakeServer that
 * serves version files, libraries and asset objects by path. Each GameFilesTest gets a fresh
 * install folder, endpoints pointing at its server, a retry wait that returns at once, and a new
 * event receiver whose Platform progress percents the tests read back. A test writes version JSON
 * into the install folder, publishes an index of the objects added so far, runs the install over a
 * percent range, and then checks the files on disk, the server's request counts, the error text
 * and the percents. The remaining tests check the index size bound, the heap peak of reading an
 * index, and the order and filtering of the job list.
 */
#include <gtest/gtest.h>

#include "net/download.hpp"

#include <fmt/format.h>

#include "asset_index_shapes.hpp"
#include "config/config.hpp"
#include "events/events.hpp"
#include "platform/game_files.hpp"
#include "support/allocation_peak.hpp"
#include "support/digests.hpp"
#include "support/event_drain.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"
#include "support/succeeded.hpp"
#include "version/version.hpp"

namespace orlune::platform {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeResponse;
using test::FakeServer;

// Percents of the progress events sent so far.
std::vector<int> progress_percents(events::EventReceiver& receiver) {
  // Keeps only the percents of Platform-phase progress events that carry this label.
  return test::working_percents(receiver, events::ProgressPhase::Platform, "Minecraft 설치 중");
}

// A fake Mojang: files served by path, an asset index built from objects added to it.
struct FakeMojang {
  FakeServer server;
  // Gathers objects as they are added; publish_index serializes whatever is here at the time of
  // the call.
  json objects = json::object();

  std::string add_file(const std::string& path, const std::string& body) {
    server.route("GET", path, FakeResponse::text(body));
    return server.url(path);
  }
  // Adds an asset object under a name and serves it; returns its hash.
  std::string add_object(const std::string& name, const std::string& body) {
    std::string hash = test::sha1_of(body);
    objects[name] = {{"hash", hash}, {"size", body.size()}};
    // Served under the first two hash characters and then the full hash, which is the path the
    // install asks the object host for.
    add_file(fmt::format("/objects/{}/{}", hash.substr(0, 2), hash), body);
    return hash;
  }
  json publish_index(const std::string& id = "17") {
    std::string body = json{{"objects", objects}}.dump();
    // The sha1 and size are taken from the exact dumped body, so the install's check of the
    // downloaded index passes.
    return {{"id", id},
            {"sha1", test::sha1_of(body)},
            {"size", body.size()},
            {"url", add_file("/index.json", body)}};
  }
  void point_endpoints_here() {
    auto endpoints = config::endpoints();
    endpoints.asset_objects_base_url = server.url("/objects/");  // a trailing "/" is dropped
    config::set_endpoints_for_test(endpoints);
  }
};

class GameFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Failed downloads retry without sleeping, so tests with missing files end quickly.
    net::set_retry_wait_for_test([](std::chrono::seconds, std::stop_token) {});
    // Events are reset before the receiver is taken, so percents from earlier tests cannot show up
    // here.
    events::reset_events_for_test();
    receiver_ = events::take_event_receiver();
    mojang_.point_endpoints_here();
  }
  void write_version(const std::string& id, const json& file) {
    test::write_file(version::version_json_path(install_.path(), id), file.dump());
  }
  json artifact(const std::string& path, const std::string& body) {
    // Serves the body under /libraries/ and returns a library artifact entry whose digest and size
    // match it.
    return {{"path", path},
            {"sha1", test::sha1_of(body)},
            {"size", body.size()},
            {"url", mojang_.add_file("/libraries/" + path, body)}};
  }

  test::TempDir install_;
  FakeMojang mojang_;
  std::optional<events::EventReceiver> receiver_;
};

// The loader version inherits from 1.21.1, so the client jar, the logging config and the asset
// index come from the parent, while libraries come from both versions.
TEST_F(GameFilesTest, InstallsThroughALoaderChainAndASecondRunSendsNothing) {
  const std::string jar = "client jar bytes";
  mojang_.add_object("minecraft/sounds/a.ogg", "sound a");
  mojang_.add_object("minecraft/lang/ko_kr.json", "{\"k\":\"v\"}");
  std::string log_config = "<Configuration/>";
  write_version(
      "1.21.1",
      {{"id", "1.21.1"},
       {"mainClass", "net.minecraft.client.main.Main"},
       {"assets", "17"},
       {"assetIndex", mojang_.publish_index()},
       {"downloads",
        {{"client",
          {{"sha1", test::sha1_of(jar)},
           {"size", jar.size()},
           {"url", mojang_.add_file("/client.jar", jar)}}}}},
       {"logging",
        {{"client",
          {{"file",
            {{"id", "client-1.21.2.xml"},
             {"sha1", test::sha1_of(log_config)},
             {"size", log_config.size()},
             {"url", mojang_.add_file("/client-1.21.2.xml", log_config)}}}}}}},
       {"libraries",
        json::array({{{"name", "com.mojang:brigadier:1.3.10"},
                      {"downloads", {{"artifact", artifact("com/mojang/brigadier.jar", "brig")}}}}})}});
  write_version(
      "neoforge-21.1.249",
      {{"id", "neoforge-21.1.249"},
       {"inheritsFrom", "1.21.1"},
       {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
       {"libraries",
        json::array({{{"name", "net.neoforged:neoforge:21.1.249:universal"},
                      {"downloads", {{"artifact", artifact("net/neoforged/universal.jar", "neo")}}}}})}});

  auto result = install_game_files(install_.path(), "neoforge-21.1.249", 80, 98);
  ASSERT_TRUE(result.has_value()) << result.error();
  const fs::path& root = install_.path();
  EXPECT_EQ(test::read_file(root / "versions/1.21.1/1.21.1.jar"), jar);
  // Only the inherited version gets a jar; the loader version has none of its own.
  EXPECT_FALSE(fs::exists(root / "versions/neoforge-21.1.249/neoforge-21.1.249.jar"));
  EXPECT_EQ(test::read_file(root / "libraries/com/mojang/brigadier.jar"), "brig");
  EXPECT_EQ(test::read_file(root / "libraries/net/neoforged/universal.jar"), "neo");
  EXPECT_EQ(test::read_file(root / "assets/log_configs/client-1.21.2.xml"), log_config);
  EXPECT_TRUE(fs::exists(root / "assets/indexes/17.json"));
  std::string hash = test::sha1_of("sound a");
  EXPECT_EQ(test::read_file(root / "assets/objects" / hash.substr(0, 2) / hash), "sound a");
  auto first = progress_percents(*receiver_);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back(), 98);
  EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
  // Percents must never go back and never repeat.
  EXPECT_EQ(std::adjacent_find(first.begin(), first.end()), first.end());  // only changes are sent

  // Every file is already present and checked, so the second run sends no requests at all.
  std::size_t requests = mojang_.server.requests().size();
  result = install_game_files(install_.path(), "neoforge-21.1.249", 80, 98);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(mojang_.server.requests().size(), requests);
  auto second = progress_percents(*receiver_);
  ASSERT_FALSE(second.empty());
  // Even with nothing to fetch, the run still reports reaching the top of its range.
  EXPECT_EQ(second.back(), 98);
}

TEST_F(GameFilesTest, FourEqualJobsWalkTheRangeInWholeSteps) {
  // Each body is 5 bytes, so the four jobs weigh the same: the span of 55 gives 13.75 per job, and
  // 5 + round(13.75) = 19, 5 + round(27.5) = 33, 5 + round(41.25) = 46, then 60.
  for (int i = 0; i < 4; ++i) mojang_.add_object(fmt::format("o{}", i), fmt::format("body{}", i));
  write_version("v", {{"mainClass", "M"}, {"assetIndex", mojang_.publish_index()}});
  ASSERT_TRUE(test::succeeded(install_game_files(install_.path(), "v", 5, 60)));
  EXPECT_EQ(progress_percents(*receiver_), (std::vector<int>{19, 33, 46, 60}));
}

TEST_F(GameFilesTest, TheSpanShareIsRoundedBeforeTheStartIsAdded) {
  // 55 × (3 ÷ 22) is 7.4999… in double precision: 5 + 7 = 12, where rounding 5 + 7.4999… gives 13.
  mojang_.add_object("done", "declared as three bytes");
  // The weights are the declared sizes, 3 for this object and 19 for the library, 22 in all; only
  // the object finishes, so only one percent is sent.
  mojang_.objects["done"]["size"] = 3;
  // The artifact has no url, so its job fails and its share of 19 is never reported.
  json failing = {{"name", "g:missing:1"},
                  {"downloads", {{"artifact", {{"path", "g/missing.jar"}, {"size", 19}}}}}};
  write_version(
      "v",
      {{"mainClass", "M"}, {"assetIndex", mojang_.publish_index()}, {"libraries", json::array({failing})}});
  EXPECT_FALSE(install_game_files(install_.path(), "v", 5, 60).has_value());
  EXPECT_EQ(progress_percents(*receiver_), (std::vector<int>{12}));
}

TEST_F(GameFilesTest, SharedHashIsFetchedOnceAndEmptyObjectsStillCount) {
  std::string hash = mojang_.add_object("a/first", "same");
  mojang_.add_object("b/second", "same");
  std::string empty = mojang_.add_object("c/empty", "");
  // A hash that is not 40 hex characters and a member that is not an object add no job, as the
  // count of two percents below shows.
  mojang_.objects["d/bad-hash"] = {{"hash", "zz"}, {"size", 1}};
  mojang_.objects["e/not-object"] = 5;
  write_version("v", {{"mainClass", "M"}, {"assetIndex", mojang_.publish_index()}});
  ASSERT_TRUE(test::succeeded(install_game_files(install_.path(), "v", 0, 100)));
  // Two names with the same hash make a single job and a single request.
  EXPECT_EQ(mojang_.server.request_count(fmt::format("/objects/{}/{}", hash.substr(0, 2), hash)), 1u);
  // The empty object is written even though it has no bytes.
  EXPECT_TRUE(fs::exists(install_ / "assets/objects" / empty.substr(0, 2) / empty));
  // Weights 4 and 1 (size 0 counts as 1): 80 then 100, in either order of finishing.
  auto percents = progress_percents(*receiver_);
  ASSERT_EQ(percents.size(), 2u);
  EXPECT_EQ(percents.back(), 100);
}

TEST_F(GameFilesTest, AFailingJobDoesNotStopTheOthers) {
  mojang_.add_object("fine", "fine body");
  json missing_lib = {
      {"name", "g:missing:1"},
      {"downloads", {{"artifact", {{"path", "g/missing.jar"}, {"sha1", test::sha1_of("x")}}}}}};
  write_version("v", {{"mainClass", "M"},
                      {"assetIndex", mojang_.publish_index()},
                      {"libraries", json::array({missing_lib})}});
  auto result = install_game_files(install_.path(), "v", 5, 60);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), fmt::format("다운로드 주소가 없습니다: {}",
                                        test::native_path(install_ / "libraries/g/missing.jar")));
  std::string hash = test::sha1_of("fine body");
  // The asset object is still installed although the library job failed.
  EXPECT_TRUE(fs::exists(install_ / "assets/objects" / hash.substr(0, 2) / hash));
  auto percents = progress_percents(*receiver_);
  ASSERT_EQ(percents.size(), 1u);
  // The failed library's share is never reported, so the last percent stays below the top of the
  // range.
  EXPECT_LT(percents.back(), 60);
}

TEST_F(GameFilesTest, IndexProblemsEndTheRunBeforeAnyJob) {
  json index = mojang_.publish_index();
  // The digest no longer matches the served index, so verification fails and the fetched file is
  // not kept.
  index["sha1"] = test::sha1_of("something else");
  write_version("bad-digest", {{"mainClass", "M"}, {"assetIndex", index}});
  write_version("unsafe-id",
                {{"mainClass", "M"}, {"assetIndex", {{"id", "../../x"}, {"url", index["url"]}}}});
  // With no url and no index file on disk there is nothing to read; the name falls back to
  // "assets".
  write_version("no-url", {{"mainClass", "M"}, {"assets", "legacy"}, {"assetIndex", json::object()}});
  // No mainClass is checked before the index is looked at.
  write_version("missing", {{"id", "missing"}});

  auto bad = install_game_files(install_.path(), "bad-digest", 5, 60);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(),
            fmt::format("파일 검증 실패: {}", test::native_path(install_ / "assets/indexes/17.json")));
  EXPECT_FALSE(fs::exists(install_ / "assets/indexes/17.json"));
  EXPECT_EQ(install_game_files(install_.path(), "unsafe-id", 5, 60).error(),
            "게임 버전 정보를 찾지 못했습니다: ../../x");
  EXPECT_EQ(install_game_files(install_.path(), "no-url", 5, 60).error(),
            fmt::format("다운로드 주소가 없습니다: {}",
                        test::native_path(install_ / "assets/indexes/legacy.json")));
  EXPECT_EQ(install_game_files(install_.path(), "missing", 5, 60).error(),
            "게임 버전 정보에 시작 클래스가 없습니다: missing");
  // None of these failures got as far as a job, so no percent was sent.
  EXPECT_TRUE(progress_percents(*receiver_).empty());

  // The text is 12 characters long and ends early, so the parser reports the position just past
  // it, column 13.
  test::write_file(install_ / "assets/indexes/broken.json", "{\"objects\": ");
  write_version("broken", {{"mainClass", "M"}, {"assetIndex", {{"id", "broken"}}}});
  auto broken = install_game_files(install_.path(), "broken", 5, 60);
  ASSERT_FALSE(broken.has_value());
  EXPECT_NE(broken.error().find("line 1, column 13"), std::string::npos) << broken.error();

  fs::create_directories(install_ / "assets/indexes/folder.json");  // present, so not fetched, but unreadable
  write_version("folder", {{"mainClass", "M"}, {"assetIndex", {{"id", "folder"}}}});
  auto folder = install_game_files(install_.path(), "folder", 5, 60);
  ASSERT_FALSE(folder.has_value());
  // The path exists but is a folder, so reading it fails with the OS error instead of a fetch.
  EXPECT_NE(folder.error().find("(os error "), std::string::npos) << folder.error();
}

TEST_F(GameFilesTest, AStopWhileFilesAreOnTheirWayIsTheCancellation) {
  // The answer asks for the stop and then keeps the request waiting, so the stop ends it.
  std::stop_source stop;
  // Runs on the server when the chosen path is requested: it first asks for the stop, then holds
  // the answer for 60 seconds, so only the cancellation can end the install in time.
  auto stopping = [&](const test::RecordedRequest&) {
    stop.request_stop();
    FakeResponse late = FakeResponse::text("late");
    late.delay = std::chrono::seconds(60);
    return late;
  };
  struct Case {
    std::string name;
    std::string stopping_path;
  } cases[] = {{"an asset object", "object"}, {"the asset index", "/index.json"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A stop that was requested cannot be undone, so each case needs a new source.
    stop = std::stop_source();
    for (int i = 0; i < 3; ++i) mojang_.add_object(fmt::format("o{}", i), fmt::format("body{}", i));
    std::string hash = mojang_.add_object("stopping", "stopping body");
    // The second case uses another index id, so its index is not already on disk from the first
    // case and has to be fetched, which lets the stop land on it.
    json index = mojang_.publish_index(c.name == "an asset object" ? "17" : "18");
    std::string path = c.stopping_path == "object" ? fmt::format("/objects/{}/{}", hash.substr(0, 2), hash)
                                                   : c.stopping_path;
    mojang_.server.route("GET", path, stopping);
    write_version("v", {{"mainClass", "M"}, {"assetIndex", index}});
    auto result = install_game_files(install_.path(), "v", 5, 60, stop.get_token());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "설치가 취소되었습니다.");
  }
}

// An asset index of `size` bytes: the given objects, then blanks up to the size.
std::string padded_index(const json& objects, std::size_t size) {
  std::string text = json{{"objects", objects}}.dump();
  // Spaces go in before the closing brace, so the JSON stays valid and its length becomes exactly
  // `size`; `size` must be at least the dumped length.
  text.insert(text.size() - 1, size - text.size(), ' ');
  return text;
}

// Exactly the bound is read; one byte more is refused by both the installer and
// read_asset_objects, which give the same error.
TEST_F(GameFilesTest, AnIndexBeyondTheBoundIsRefusedUnread) {
  struct Case {
    std::size_t size;
    bool accepted;
  } cases[] = {{ASSET_INDEX_MAX_BYTES, true}, {ASSET_INDEX_MAX_BYTES + 1, false}};
  mojang_.add_object("a", "body a");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string text = padded_index(mojang_.objects, c.size);
    test::write_file(install_ / "assets/indexes/big.json", text);
    // The entry has no url, but the file is already present with a matching sha1, so nothing is
    // fetched.
    write_version("v", {{"mainClass", "M"}, {"assetIndex", {{"id", "big"}, {"sha1", test::sha1_of(text)}}}});
    auto installed = install_game_files(install_.path(), "v", 5, 60);
    auto read = read_asset_objects(install_ / "assets/indexes/big.json");
    if (c.accepted) {
      EXPECT_TRUE(test::succeeded(installed));
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->size(), 1u);
    } else {
      ASSERT_FALSE(installed);
      EXPECT_EQ(installed.error(), "asset index is larger than 16777216 bytes");
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), installed.error());
    }
  }
}

// Reading the index must never hold more than eight times the text's size on the heap at once.
TEST(AssetObjects, TheListOfAnIndexStaysWithinEightTimesItsText) {
  struct Case {
    const char* shape;
    std::string text;
    std::size_t objects;  // at least
  };
  const Case cases[] = {
      // Objects as small as the real index has them, with an address, a path and a digest of their
      // own each while the parsed index was still there, once took 26 times the text.
      {"the game's names", test::index_of_game_names(), 100000},
      {"short names", test::index_of_short_names(), 200000},
      // The parsed index with the text still beside it and room for every member, objects or not,
      // took 8.14 times the text.
      {"a long string and small members", test::index_of_a_long_string(0.515), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const std::size_t size = c.text.size();
    test::TempDir folder;
    test::write_file(folder / "index.json", c.text);

    // Only the read is metered; the text and the file were made before the meter started.
    test::AllocationPeak meter;
    auto objects = read_asset_objects(folder / "index.json");
    // The peak is taken straight after the read, before any assertion allocates.
    const std::size_t peak = meter.bytes();
    ASSERT_TRUE(objects) << objects.error();
    EXPECT_GE(objects->size(), c.objects);
    EXPECT_LE(peak, 8 * size) << "peak " << peak << " for " << size << " bytes of text";
  }
}

// Jobs come in install order: the client jar, then libraries, then the logging config, then asset
// objects.
TEST(GameFileJobs, FollowInstallOrderAndSkipUnsafeEntries) {
  auto endpoints = config::endpoints();
  endpoints.asset_objects_base_url = "https://assets.test";
  config::set_endpoints_for_test(endpoints);
  version::VersionInfo info;
  info.client_version = "1.21.1";
  info.client = version::Download{"ab", 7, "https://h/client.jar"};
  info.libraries.push_back({"g:a:1", "g:a", "g/a/1/a-1.jar", "https://h/a.jar", std::nullopt, 3});
  // The logging id climbs out of its folder, so this entry gets no job.
  info.logging = json{{"client", {{"file", {{"id", "../log.xml"}, {"url", "https://h/log.xml"}}}}}};
  const std::string upper(40, 'A'), lower(40, 'a');
  json index = {{"objects",
                 {{"b", {{"hash", upper}, {"size", 2}}},
                  {"a", {{"hash", std::string(40, 'c')}, {"size", -1}}},
                  {"c", {{"hash", lower}}},
                  {"d", {{"hash", std::string(39, 'a') + "g"}}},
                  {"\xc3\xa9", {{"hash", std::string(40, 'e')}}},
                  {"Z", {{"hash", std::string(40, 'f')}}}}}};
  auto jobs = game_file_jobs("/i", info, index);
  // Six jobs: client, library, and four objects, since "b" and "c" share one job and "d" is
  // dropped.
  ASSERT_EQ(jobs.size(), 6u);
  EXPECT_EQ(jobs[0].target, fs::path("/i/versions/1.21.1/1.21.1.jar"));
  EXPECT_EQ(jobs[0].size, 7u);
  EXPECT_EQ(jobs[1].target, fs::path("/i/libraries/g/a/1/a-1.jar"));
  // The unsafe logging id is skipped; objects follow the byte order of their names: Z a b é.
  EXPECT_EQ(jobs[2].sha1, std::string(40, 'f'));
  EXPECT_EQ(jobs[3].sha1, std::string(40, 'c'));
  EXPECT_EQ(jobs[3].size, 0u);
  EXPECT_EQ(jobs[4].sha1, lower);  // "c" shares b's hash once lower-cased
  // The url and folder use the first two characters of the lower-cased hash.
  EXPECT_EQ(jobs[4].url, "https://assets.test/aa/" + lower);
  EXPECT_EQ(jobs[4].target, fs::path("/i/assets/objects/aa") / lower);
  EXPECT_EQ(jobs[5].sha1, std::string(40, 'e'));
}

}  // namespace
}  // namespace orlune::platform
