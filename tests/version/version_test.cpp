/*
 * Checks load_version, which reads versions/<id>/<id>.json under an install folder, follows the
 * inheritsFrom chain and merges each child onto its parent, along with the helpers it relies on:
 * maven_path, library_key, read_download and the version path builders. Most tests write small
 * version files into a temporary install with write_version and compare the merged VersionInfo or,
 * through error_of, the exact error text. Failures name the id whose file failed, and unsafe ids
 * read as not found.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "config/config.hpp"
#include "support/guards.hpp"
#include "test_paths.hpp"
#include "version/version.hpp"

namespace orlune::version {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path DATA = fs::path(ORLUNE_TEST_DATA_DIR) / "version";

// Uses version_json_path, the same path load_version reads, so the file lands where the loader
// looks for this id.
void write_version(const fs::path& install, const std::string& id, const json& file) {
  test::write_file(version_json_path(install, id), file.dump());
}

std::vector<std::string> names(const VersionInfo& info) {
  std::vector<std::string> result;
  for (const auto& library : info.libraries) result.push_back(library.name);
  return result;
}

// Empty text on success, so a test can compare any outcome with one string.
std::string error_of(const Result<VersionInfo>& result) {
  return result ? "" : result.error();
}

TEST(LoadVersion, MergesTheLoaderOntoTheClientItInherits) {
  auto info = load_version(DATA, "neoforge-21.1.249", WINDOWS_X64_PROFILE);
  ASSERT_TRUE(info.has_value()) << info.error();
  EXPECT_EQ(info->id, "neoforge-21.1.249");
  EXPECT_EQ(info->client_version, "1.21.1");
  EXPECT_EQ(info->main_class, "cpw.mods.bootstraplauncher.BootstrapLauncher");
  EXPECT_EQ(info->version_type, "release");
  EXPECT_EQ(info->assets, "17");
  ASSERT_TRUE(info->asset_index.has_value());
  EXPECT_EQ((*info->asset_index)["id"], "17");
  ASSERT_TRUE(info->logging.has_value());
  ASSERT_TRUE(info->client.has_value());
  // The client download comes from the parent, since the loader doesn't name one.
  EXPECT_EQ(info->client->sha1, "30c73b1c5da787909b2f73340419fdf13b9def88");
  EXPECT_EQ(info->client->size, 26836906u);
  // The loader's newer jopt-simple takes the client's place; Windows natives only, not arm64.
  EXPECT_EQ(names(*info), (std::vector<std::string>{
                              "com.mojang:brigadier:1.3.10",
                              "net.sf.jopt-simple:jopt-simple:6.0-alpha-3",
                              "org.lwjgl:lwjgl:3.3.3",
                              "org.lwjgl:lwjgl:3.3.3:natives-windows",
                              "cpw.mods:bootstraplauncher:2.0.2",
                              "cpw.mods:securejarhandler:3.0.8",
                              "net.neoforged:neoforge:21.1.249:universal",
                              "net.neoforged:neoforge:21.1.249:client",
                          }));
  // The path comes from the Maven coordinate: group dots become slashes, then artifact, version,
  // and artifact-version.jar.
  EXPECT_EQ(info->libraries[1].path,
            "net/sf/jopt-simple/jopt-simple/6.0-alpha-3/jopt-simple-6.0-alpha-3.jar");
  EXPECT_EQ(info->libraries[1].key, "net.sf.jopt-simple:jopt-simple");
  // A classifier stays in the key as -classifier plus a semicolon, so the natives jar never shares
  // a key with the plain lwjgl jar.
  EXPECT_EQ(info->libraries[3].key, "org.lwjgl:lwjgl-natives-windows;");
  EXPECT_EQ(info->libraries.back().url, "");
  // Parent's arguments first, then the loader's.
  EXPECT_EQ(info->jvm_arguments.back(), "java.base/java.util.jar=cpw.mods.securejarhandler");
  // Arguments are kept as loaded, with ${...} placeholders still unfilled.
  EXPECT_EQ(info->jvm_arguments[3], "-Djava.library.path=${natives_directory}");
  EXPECT_EQ(info->game_arguments.front(), "--username");
  EXPECT_EQ(info->game_arguments.back(), "forgeclient");

  // The same files under the Linux profile put the linux natives in the same slot, so natives
  // selection follows the profile's OS.
  auto on_linux = load_version(DATA, "neoforge-21.1.249", LINUX_X64_PROFILE);
  ASSERT_TRUE(on_linux.has_value());
  EXPECT_EQ(on_linux->libraries[3].name, "org.lwjgl:lwjgl:3.3.3:natives-linux");
}

// v0 to v9 each inherit from the next, and v9 has no parent. Loading v1 walks nine files and
// succeeds; the root v9 has no clientVersion, so its id names the client. Loading v0 walks ten and
// fails with the same text as a file that names itself as parent.
TEST(LoadVersion, ChainOfNineLoadsAndTenIsALoop) {
  test::TempDir install;
  for (int i = 0; i < 10; ++i) {
    json file = {{"id", fmt::format("v{}", i)}, {"mainClass", "Main"}};
    if (i < 9) file["inheritsFrom"] = fmt::format("v{}", i + 1);
    write_version(install.path(), fmt::format("v{}", i), file);
  }
  EXPECT_TRUE(load_version(install.path(), "v1").has_value());
  EXPECT_EQ(load_version(install.path(), "v1")->client_version, "v9");
  EXPECT_EQ(error_of(load_version(install.path(), "v0")), "버전 정보가 순환합니다.");

  write_version(install.path(), "self", {{"inheritsFrom", "self"}, {"mainClass", "Main"}});
  EXPECT_EQ(error_of(load_version(install.path(), "self")), "버전 정보가 순환합니다.");
}

// Each failure names the file that failed, here the parent, not the requested child. A missing
// file gives the not-found text; unparsable JSON gives the read-failed text.
TEST(LoadVersion, FailuresNameTheFileThatFailed) {
  test::TempDir install;
  write_version(install.path(), "child", {{"inheritsFrom", "parent"}, {"mainClass", "Main"}});
  EXPECT_EQ(error_of(load_version(install.path(), "child")), "게임 버전 정보를 찾지 못했습니다: parent");
  test::write_file(version_json_path(install.path(), "parent"), "{ not json");
  EXPECT_EQ(error_of(load_version(install.path(), "child")), "게임 버전 정보를 읽지 못했습니다: parent");
  // Nested far beyond any real version file: copying it once recursed until the stack ran out.
  const std::size_t deep = 200000;
  test::write_file(version_json_path(install.path(), "parent"),
                   R"({"mainClass": "Main", "x": )" + std::string(deep, '[') + std::string(deep, ']') + "}");
  // Deep nesting is reported as a read failure of the parent rather than crashing the loader.
  EXPECT_EQ(error_of(load_version(install.path(), "child")), "게임 버전 정보를 읽지 못했습니다: parent");
  fs::remove(version_json_path(install.path(), "parent"));
  fs::create_directories(version_json_path(install.path(), "parent"));  // a folder cannot be read
  EXPECT_EQ(error_of(load_version(install.path(), "child")), "게임 버전 정보를 찾지 못했습니다: parent");

  // An empty inheritsFrom is still followed as an id, so the not-found text ends with an empty
  // name.
  write_version(install.path(), "empty-parent", {{"inheritsFrom", ""}, {"mainClass", "Main"}});
  EXPECT_EQ(error_of(load_version(install.path(), "empty-parent")), "게임 버전 정보를 찾지 못했습니다: ");
  // A file with no mainClass and no parent is refused, naming the requested id.
  write_version(install.path(), "no-main", {{"id", "no-main"}});
  EXPECT_EQ(error_of(load_version(install.path(), "no-main")),
            "게임 버전 정보에 시작 클래스가 없습니다: no-main");
}

// An id containing .. or an absolute path reads as not found, whether it is requested, inherited,
// or given in a file's clientVersion or id; the message echoes the id exactly as written.
TEST(LoadVersion, UnsafeIdsReadAsNotFound) {
  test::TempDir install;
  test::write_file(install / "outside.json", R"({"mainClass": "Evil"})");
  write_version(install.path(), "up", {{"inheritsFrom", "../../outside"}, {"mainClass", "Main"}});
  write_version(install.path(), "jar-up", {{"clientVersion", "../../jar"}, {"mainClass", "Main"}});
  write_version(install.path(), "jar-abs", {{"id", "/tmp/x"}, {"mainClass", "Main"}});
  EXPECT_EQ(error_of(load_version(install.path(), "../outside")),
            "게임 버전 정보를 찾지 못했습니다: ../outside");
  EXPECT_EQ(error_of(load_version(install.path(), "up")), "게임 버전 정보를 찾지 못했습니다: ../../outside");
  EXPECT_EQ(error_of(load_version(install.path(), "jar-up")), "게임 버전 정보를 찾지 못했습니다: ../../jar");
  EXPECT_EQ(error_of(load_version(install.path(), "jar-abs")), "게임 버전 정보를 찾지 못했습니다: /tmp/x");
}

// The chain ends at a parent whose inheritsFrom isn't a string, so base is the root. Only the
// root's clientVersion counts (the loader's is ignored), while the main class comes from the
// child.
TEST(LoadVersion, ChainEndsAtANonStringParentAndOnlyTheRootNamesTheClient) {
  test::TempDir install;
  write_version(
      install.path(), "loader",
      {{"id", "loader"}, {"clientVersion", "ignored"}, {"inheritsFrom", "base"}, {"mainClass", "L"}});
  write_version(install.path(), "base",
                {{"id", "base-id"}, {"clientVersion", "client-name"}, {"inheritsFrom", 7}});
  auto info = load_version(install.path(), "loader");
  ASSERT_TRUE(info.has_value()) << info.error();
  EXPECT_EQ(info->client_version, "client-name");
  EXPECT_EQ(info->main_class, "L");

  write_version(install.path(), "bare", json::array());  // not an object: the requested id names the client
  write_version(install.path(), "on-bare", {{"inheritsFrom", "bare"}, {"mainClass", "M"}});
  EXPECT_EQ(load_version(install.path(), "on-bare")->client_version, "on-bare");
}

// Only the boolean true drops the parent's arguments, and then both lists go, even jvm, which the
// child didn't set. The string "true" appends: parent's game arguments first, then the child's,
// with the parent's jvm kept.
TEST(LoadVersion, ReplaceOnlyForTheJsonValueTrue) {
  test::TempDir install;
  write_version(install.path(), "base",
                {{"mainClass", "M"}, {"arguments", {{"jvm", {"-Xbase"}}, {"game", {"--base"}}}}});
  write_version(install.path(), "replacing",
                {{"inheritsFrom", "base"}, {"replace", true}, {"arguments", {{"game", {"--own"}}}}});
  write_version(install.path(), "appending",
                {{"inheritsFrom", "base"}, {"replace", "true"}, {"arguments", {{"game", {"--own"}}}}});
  auto replaced = load_version(install.path(), "replacing");
  ASSERT_TRUE(replaced.has_value());
  EXPECT_TRUE(replaced->jvm_arguments.empty());
  EXPECT_EQ(replaced->game_arguments, (std::vector<json>{"--own"}));
  auto appended = load_version(install.path(), "appending");
  ASSERT_TRUE(appended.has_value());
  EXPECT_EQ(appended->jvm_arguments, (std::vector<json>{"-Xbase"}));
  EXPECT_EQ(appended->game_arguments, (std::vector<json>{"--base", "--own"}));
}

// The child keeps the parent's client download unless it names a client entry of its own. A client
// entry without a url fails read_download and leaves no client instead of falling back. An empty
// mainClass counts as missing even though the parent has one.
TEST(LoadVersion, ClientDownloadAndMainClassFollowTheChild) {
  test::TempDir install;
  write_version(
      install.path(), "base",
      {{"mainClass", "M"}, {"downloads", {{"client", {{"url", "https://h/c.jar"}, {"sha1", "ab"}}}}}});
  write_version(install.path(), "keeps",
                {{"inheritsFrom", "base"}, {"downloads", {{"server", {{"url", "x"}}}}}});
  write_version(install.path(), "clears",
                {{"inheritsFrom", "base"}, {"downloads", {{"client", {{"sha1", "ab"}}}}}});
  write_version(install.path(), "empty-main", {{"inheritsFrom", "base"}, {"mainClass", ""}});
  auto kept = load_version(install.path(), "keeps");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->client, (Download{"ab", std::nullopt, "https://h/c.jar"}));
  auto cleared = load_version(install.path(), "clears");
  ASSERT_TRUE(cleared.has_value());
  EXPECT_EQ(cleared->client, std::nullopt);
  EXPECT_EQ(error_of(load_version(install.path(), "empty-main")),
            "게임 버전 정보에 시작 클래스가 없습니다: empty-main");
}

// Libraries merge parent first, then child. A later library with the same key replaces the earlier
// one in its slot rather than being appended. Entries with no usable path, such as a two-part
// name, an escaping artifact path, a .. group, a non-object or a non-string name, are dropped.
TEST(LoadVersion, LibrariesAreResolvedAndDeduplicatedInPlace) {
  test::TempDir install;
  config::Endpoints endpoints = config::endpoints();
  // Libraries without their own url are fetched from this base, which keeps the expected URLs
  // below independent of the real configuration.
  endpoints.default_library_base_url = "https://libraries.test/";
  config::set_endpoints_for_test(endpoints);
  json artifact_lib = {{"name", "org.example:lib:1.0"},
                       {"downloads",
                        {{"artifact",
                          {{"path", "org/example/lib/1.0/lib-1.0.jar"},
                           {"url", "https://h/lib-1.0.jar"},
                           {"sha1", "aa"},
                           {"size", 10}}}}}};
  write_version(
      install.path(), "base",
      {{"mainClass", "M"},
       {"libraries",
        json::array({
            artifact_lib,
            {{"name", "org.other:first:1"}},
            {{"name", "two:parts"}},
            {{"name", "two:parts-with-artifact"},
             {"downloads", {{"artifact", {{"path", "p/two.jar"}, {"size", -1}}}}}},
            {{"name", "own:base:2"}, {"url", "https://maven.test/repo"}},
            {{"name", "empty:base:3"}, {"url", ""}},
            {{"name", "unsafe:path:1"}, {"downloads", {{"artifact", {{"path", "../../escape.jar"}}}}}},
            {{"name", "..:up:1"}},
            {{"name", "org.other:first:1.1"}},  // same file, same identity
            "not an object",
            {{"name", 5}},
        })}});
  write_version(install.path(), "child",
                {{"inheritsFrom", "base"},
                 {"libraries", json::array({
                                   {{"name", "org.example:lib:2.0:extra"}},
                                   {{"name", "org.example:lib:2.0"}},
                               })}});
  auto info = load_version(install.path(), "child");
  ASSERT_TRUE(info.has_value()) << info.error();
  // Worked: the child's org.example:lib:2.0 has key org.example:lib and takes slot 0 from the 1.0
  // entry; first:1.1 takes first:1's slot; the :extra classifier has its own key and goes last.
  ASSERT_EQ(names(*info),
            (std::vector<std::string>{"org.example:lib:2.0", "org.other:first:1.1", "two:parts-with-artifact",
                                      "own:base:2", "empty:base:3", "org.example:lib:2.0:extra"}));
  const auto& libs = info->libraries;
  // The child's bare coordinate replaces the parent's explicit artifact entirely: derived path,
  // default-base URL, no sha1 and size 0.
  EXPECT_EQ(libs[0], (Library{"org.example:lib:2.0", "org.example:lib", "org/example/lib/2.0/lib-2.0.jar",
                              "https://libraries.test/org/example/lib/2.0/lib-2.0.jar", std::nullopt, 0}));
  EXPECT_EQ(libs[1].url, "https://libraries.test/org/other/first/1.1/first-1.1.jar");
  // The given artifact path is kept with an empty url, and the -1 size ends as 0.
  EXPECT_EQ(libs[2], (Library{"two:parts-with-artifact", "two:parts-with-artifact", "p/two.jar", "",
                              std::nullopt, 0}));
  // The library's own url is the base, joined with a slash; the default base already ends in a
  // slash and gets no second one.
  EXPECT_EQ(libs[3].url, "https://maven.test/repo/own/base/2/base-2.jar");
  // An empty own url still overrides the default base, leaving a URL that starts with the slash.
  EXPECT_EQ(libs[4].url, "/empty/base/3/base-3.jar");
  EXPECT_EQ(libs[5].key, "org.example:lib-extra;");
  EXPECT_EQ(libs[5].path, "org/example/lib/2.0/lib-2.0-extra.jar");
}

// group:artifact:version, then an optional classifier, with parts after the classifier ignored;
// @extension replaces the default jar. Fewer than three parts, an @ before the version, a .. or
// backslash part, a leading dot or an extension with a slash gives nullopt.
TEST(MavenPath, FollowsTheCoordinate) {
  struct Case {
    std::string coordinate;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"org.example:lib:1.0", "org/example/lib/1.0/lib-1.0.jar"},
      {"net.neoforged:neoforge:21.1.249:installer",
       "net/neoforged/neoforge/21.1.249/neoforge-21.1.249-installer.jar"},
      {"de.oceanlabs.mcp:mcp_config:1.21.1-20240808.144430@zip",
       "de/oceanlabs/mcp/mcp_config/1.21.1-20240808.144430/mcp_config-1.21.1-20240808.144430.zip"},
      {"a:b:1:natives:ignored@tar.gz", "a/b/1/b-1-natives.tar.gz"},
      {"a:b", std::nullopt},
      {"a:b@zip:1", std::nullopt},
      {"a:..:1", std::nullopt},
      {"a:b:../../..", std::nullopt},
      {"a:b:1@/../x", std::nullopt},
      {".a:b:1", std::nullopt},
      {"a:b\\c:1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(maven_path(c.coordinate), c.path) << c.coordinate;
}

TEST(LibraryKey, IgnoresVersionAndExtensionButKeepsTheClassifier) {
  // Version and extension are dropped, a classifier is appended as -classifier followed by a
  // semicolon, and a lone group still gets its colon.
  EXPECT_EQ(library_key("g:a:1.0"), "g:a");
  EXPECT_EQ(library_key("g:a:2.0@zip"), "g:a");
  EXPECT_EQ(library_key("g:a:2.0:natives-windows@jar"), "g:a-natives-windows;");
  EXPECT_EQ(library_key("g"), "g:");
}

// Objects need a string url; sha1 and size are optional and null counts as absent. size must be a
// non-negative integer, so -1, 1.5, 1e3 and "5" are refused. A three-element array reads as sha1,
// size, url; two elements or a scalar are refused.
TEST(ReadDownload, AcceptsObjectsAndTheArrayFormAndRefusesWrongTypes) {
  struct Case {
    json value;
    std::optional<Download> download;
  };
  const Case cases[] = {
      {{{"url", "u"}}, Download{std::nullopt, std::nullopt, "u"}},
      {{{"url", "u"}, {"sha1", "ab"}, {"size", 5}, {"other", 1}}, Download{"ab", 5, "u"}},
      {{{"url", "u"}, {"sha1", nullptr}, {"size", nullptr}}, Download{std::nullopt, std::nullopt, "u"}},
      {json::array({"ab", 5, "u"}), Download{"ab", 5, "u"}},
      {json::array({nullptr, nullptr, "u"}), Download{std::nullopt, std::nullopt, "u"}},
      {{{"sha1", "ab"}}, std::nullopt},
      {{{"url", 1}}, std::nullopt},
      {{{"url", "u"}, {"sha1", 1}}, std::nullopt},
      {{{"url", "u"}, {"size", -1}}, std::nullopt},
      {{{"url", "u"}, {"size", 1.5}}, std::nullopt},
      {json::parse(R"({"url": "u", "size": 1e3})"), std::nullopt},
      {{{"url", "u"}, {"size", "5"}}, std::nullopt},
      {json::array({"ab", 5}), std::nullopt},
      {"u", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_download(c.value), c.download) << c.value.dump();
}

TEST(VersionPaths, JoinTheIdAsAFolderAndAFileName) {
  // The id is both the folder and the file name under versions.
  EXPECT_EQ(version_json_path("/game", "1.21.1"), fs::path("/game/versions/1.21.1/1.21.1.json"));
  EXPECT_EQ(version_jar_path("/game", "1.21.1"), fs::path("/game/versions/1.21.1/1.21.1.jar"));
  // Reads a single file from the shared test data by id.
  EXPECT_EQ(read_version_json_blocking(DATA, "1.21.1")->client_version, "1.21.1");
}

}  // namespace
}  // namespace orlune::version
