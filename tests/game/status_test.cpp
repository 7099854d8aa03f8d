/*
 * Tests read_game_status and pack_is_current. pack_is_current decides whether an installed pack
 * marker matches the target release: the version text must match exactly, and the digest must be
 * byte-equal when the target has one. The Status fixture builds a ready install against a fake
 * host. It checks how missing records, an unreadable manifest or an unreachable host change
 * target_version, up_to_date and ready, and that a running game is reported alongside the rest.
 */
#include "game/status.hpp"

#include <gtest/gtest.h>

#include "client/marker.hpp"
#include "game_fixture.hpp"
#include "platform/platform_install.hpp"
#include "runtime/java_runtime.hpp"
#include "support/ready_install.hpp"

namespace orlune::game {
namespace {

namespace fs = std::filesystem;
using test::FakeResponse;

// A 40-character lowercase hex string, so the uppercase copy below differs from it only in case.
const std::string DIGEST = "0123456789abcdef0123456789abcdef01234567";

// The marker fields as read from the installed pack, plus target_sha1, the release's digest, which
// is absent when the release names none.
struct CurrentCase {
  std::optional<std::string> marker_version;
  std::optional<std::string> marker_sha1;
  std::optional<std::string> target_sha1;
  bool current;
};

class PackIsCurrent : public ::testing::TestWithParam<CurrentCase> {};

TEST_P(PackIsCurrent, ComparesVersionAndDigestByteForByte) {
  const CurrentCase& c = GetParam();
  client::Marker marker;
  marker.version = c.marker_version;
  marker.pack_sha1 = c.marker_sha1;
  // The target version is fixed at "1.9.70", so rows vary only in the marker version and the two
  // digests.
  EXPECT_EQ(pack_is_current(marker, "1.9.70", c.target_sha1), c.current);
}

// Uppercases ASCII letters to build a digest that differs from DIGEST only in case.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Without a target digest the version alone decides, whatever the marker holds. With one, the
// marker's digest must match byte for byte, so a missing or differently cased digest fails.
// Versions are compared without trimming.
INSTANTIATE_TEST_SUITE_P(
    Table, PackIsCurrent,
    ::testing::Values(CurrentCase{"1.9.70", DIGEST, DIGEST, true},              // equal
                      CurrentCase{"1.9.70", std::nullopt, std::nullopt, true},  // release without digest
                      CurrentCase{"1.9.70", "whatever", std::nullopt, true},    // nothing to compare
                      CurrentCase{"1.9.70", std::nullopt, DIGEST, false},       // no packSha1
                      CurrentCase{"1.9.70", upper(DIGEST), DIGEST, false},      // case differs
                      CurrentCase{"1.9.7", DIGEST, DIGEST, false},              // other release
                      CurrentCase{"1.9.70 ", DIGEST, DIGEST, false},            // not trimmed
                      CurrentCase{std::nullopt, DIGEST, DIGEST, false}));       // marker without version

TEST(PackIsCurrentWithoutMarker, IsNeverCurrent) {
  // With no marker at all the pack is never current, even with no digest to compare.
  EXPECT_FALSE(pack_is_current(std::nullopt, "1.9.70", std::nullopt));
}

class Status : public GameTest {};

TEST_F(Status, ReadyInstallIsReadyAndCurrent) {
  test::ReadyInstall install(host_);
  GameStatus status = read_game_status();
  EXPECT_EQ(status.target_version, install.release_version());
  EXPECT_EQ(status.installed_version, install.release_version());
  EXPECT_TRUE(status.up_to_date);
  EXPECT_TRUE(status.ready);
  EXPECT_FALSE(status.game_running);
  EXPECT_FALSE(status.installing);
  // Always the release channel, once.
  EXPECT_EQ(host_.request_count("/launcher/client-current.json"), 1u);
}

TEST_F(Status, MissingPartsLeaveTheGameNotReady) {
  struct Case {
    const char* name;
    std::function<void(const test::ReadyInstall&)> remove;
    bool up_to_date;
  };
  // Losing the runtime record or the platform marker leaves the pack up to date but not ready.
  // Losing the client marker also makes it not up to date.
  std::vector<Case> cases = {
      {"runtime record",
       [](auto&) { fs::remove(runtime::java_runtime_dir() / runtime::RUNTIME_RECORD_FILE); }, true},
      {"platform marker", [](auto& i) { fs::remove(i.install_dir() / platform::PLATFORM_MARKER_FILE); },
       true},
      {"client marker", [](auto& i) { fs::remove(i.install_dir() / client::CLIENT_MARKER_FILE); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ReadyInstall install(host_);
    c.remove(install);
    GameStatus status = read_game_status();
    EXPECT_EQ(status.up_to_date, c.up_to_date);
    EXPECT_FALSE(status.ready);
    EXPECT_EQ(status.target_version, install.release_version());
    // Removed so the next case's ReadyInstall starts from an empty install directory.
    fs::remove_all(install.install_dir());
  }
}

TEST_F(Status, NoClientMarkerLeavesTheInstalledVersionAbsent) {
  test::ReadyInstall install(host_);
  fs::remove(install.install_dir() / client::CLIENT_MARKER_FILE);
  GameStatus status = read_game_status();
  EXPECT_EQ(status.installed_version, std::nullopt);
  EXPECT_FALSE(status.up_to_date);
}

TEST_F(Status, UnreadableManifestGivesTheFallbackRelease) {
  std::vector<std::pair<const char*, FakeResponse>> answers = {
      {"server error", FakeResponse::text("down", 503)},
      {"not a manifest", FakeResponse::json(R"({"version": 3})")},
  };
  for (const auto& [name, answer] : answers) {
    for (bool installed_fallback : {false, true}) {
      SCOPED_TRACE(testing::Message() << name << (installed_fallback ? ", fallback installed" : ""));
      test::ReadyInstall install(host_,
                                 {.release_version = installed_fallback ? "1.9.69-addon" : "1.9.70-addon"});
      host_.route("GET", "/launcher/client-current.json", answer);
      GameStatus status = read_game_status();
      EXPECT_EQ(status.target_version, FALLBACK_RELEASE_VERSION);
      // The fallback has no digest: its version alone decides.
      EXPECT_EQ(status.up_to_date, installed_fallback);
      EXPECT_EQ(status.ready, installed_fallback);
      fs::remove_all(install.install_dir());
    }
  }
}

TEST_F(Status, HostThatIsNotThereGivesTheFallbackRelease) {
  test::ReadyInstall install(host_);
  std::string gone;
  {
    // The server is destroyed at the end of this block, so its URL no longer reaches a server.
    test::FakeServer closed;
    gone = closed.url("/launcher/");
  }
  config::Endpoints endpoints = config::endpoints();
  endpoints.launcher_base_url = gone;
  config::set_endpoints_for_test(endpoints);
  GameStatus status = read_game_status();
  EXPECT_EQ(status.target_version, FALLBACK_RELEASE_VERSION);
  // The ready install's release is not the fallback, so it is neither up to date nor ready.
  EXPECT_FALSE(status.up_to_date);
  EXPECT_FALSE(status.ready);
}

TEST_F(Status, ReadWhileTheGameRunsReportsItWithTheRestAsUsual) {
  test::ReadyInstall install(host_);
  // A running game does not hide the install state: ready and installed_version are read as usual.
  GAME_RUNNING.store(true);
  GameStatus status = read_game_status();
  EXPECT_TRUE(status.game_running);
  EXPECT_TRUE(status.ready);
  EXPECT_EQ(status.installed_version, install.release_version());
}

}  // namespace
}  // namespace orlune::game
