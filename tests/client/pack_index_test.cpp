/*
 * Tests the pack index side of the client. join_folding_dots and resolve_pack_path turn an index
 * path into a location inside the install folder or refuse it with one path text. parse_pack_index
 * reads the index JSON strictly and reduces every parse failure to one index text.
 * read_mrpack_index_blocking takes that JSON from a zip archive. Parsing refuses two files naming
 * one target but lets a refused path through, leaving that file's own download to report it.
 */
#include <gtest/gtest.h>

#include "client/pack_index.hpp"
#include "os/os.hpp"
#include "support/archive_builders.hpp"
#include "support/guards.hpp"
#include "support/platform_facts.hpp"

namespace orlune::client {
namespace {

namespace fs = std::filesystem;

// Backslashes count as separators, empty and "." parts drop out, and ".." removes the part before
// it as long as the result stays under the base. Hangul parts keep their UTF-8 text.
TEST(SafeJoin, AcceptsAndNormalisesInsideTheBase) {
  fs::path base = "/base";
  struct Case {
    const char* relative;
    const char* expected;
  } cases[] = {
      {"mods/a.jar", "/base/mods/a.jar"},
      {"./mods//a.jar", "/base/mods/a.jar"},
      {"mods\\a.jar", "/base/mods/a.jar"},
      {"mods/../a.jar", "/base/a.jar"},
      {"a/b/../../c", "/base/c"},
      {"a/./b/", "/base/a/b"},
      {"한글/파일.txt", "/base/한글/파일.txt"},
  };
  for (const Case& c : cases) {
    auto joined = join_folding_dots(base, c.relative);
    ASSERT_TRUE(joined.has_value()) << c.relative;
    EXPECT_EQ(*joined, os::path_from_utf8(c.expected)) << c.relative;
  }
  // Windows drops a name's trailing dots: there "..." names no file of its own.
  auto dots = join_folding_dots(base, "...");
  if (test::ON_WINDOWS) {
    EXPECT_FALSE(dots.has_value());
  } else {
    EXPECT_EQ(dots.value_or(fs::path()), fs::path("/base/..."));
  }
  // resolve_pack_path gives the same folding as text relative to the install folder, with forward
  // slashes.
  EXPECT_EQ(resolve_pack_path("./mods//a.jar"), "mods/a.jar");
  EXPECT_EQ(resolve_pack_path("mods\\a.jar"), "mods/a.jar");
}

TEST(SafeJoin, RefusesWithOneText) {
  // Refused cases: a path that leaves the base, starts at a root or a drive, holds a colon
  // anywhere, names the base itself once folded, or holds a NUL byte. The last case's explicit
  // length of 8 keeps the NUL inside the string.
  const std::string cases[] = {"../a.jar",
                               "/mods/a.jar",
                               "\\mods\\a.jar",
                               "C:/a.jar",
                               "mods/C:",
                               "x:y",
                               "",
                               ".",
                               "./..",
                               "/",
                               "./\\//.",
                               "a/../..",
                               "a/../../b",
                               std::string("mods/a\0b", 8)};
  for (const std::string& relative : cases) {
    auto joined = join_folding_dots("/base", relative);
    ASSERT_FALSE(joined.has_value()) << relative;
    EXPECT_EQ(joined.error(), "잘못된 게임 파일 경로입니다.");
    EXPECT_FALSE(resolve_pack_path(relative).has_value()) << relative;
  }
}

// Only known members are read. env, formatVersion and game are ignored. A missing hashes,
// downloads or fileSize gives an empty map, an empty list and 0, and a missing files array gives
// no files. fileSize accepts the full uint64 range.
TEST(PackIndex, ParsesNamedMembersAndIgnoresOthers) {
  auto index = parse_pack_index(R"({
    "formatVersion": 1, "game": "minecraft", "versionId": "1.2.0",
    "files": [
      {"path": "mods/a.jar", "hashes": {"sha1": "AB", "sha512": "x"}, "downloads": ["https://a", "https://b"],
       "fileSize": 18446744073709551615, "env": {"client": "required"}},
      {"path": "mods/b.jar"}
    ]} )");
  ASSERT_TRUE(index.has_value()) << index.error();
  EXPECT_EQ(index->version_id, "1.2.0");
  ASSERT_EQ(index->files.size(), 2u);
  EXPECT_EQ(index->files[0].hashes.at("sha1"), "AB");
  EXPECT_EQ(index->files[0].downloads, (std::vector<std::string>{"https://a", "https://b"}));
  EXPECT_EQ(index->files[0].file_size, 18446744073709551615ull);
  EXPECT_EQ(index->files[1], (PackFile{"mods/b.jar", {}, {}, 0}));
  EXPECT_EQ(parse_pack_index(R"({"versionId": "v"})"), (PackIndex{"v", {}}));
}

// Refused cases: a root that is not an object, and a missing or non-text versionId. Also refused
// are files that is not an array of objects each with a text path, and a fileSize that is
// negative, fractional, written with a decimal point or beyond uint64. Non-text hashes or
// downloads entries, a repeated known member, text after the value, bytes before the opening
// brace, and two paths folding to one target are refused too.
TEST(PackIndex, InvalidIndexesGiveTheIndexText) {
  const char* cases[] = {
      "",
      "[]",
      R"({"files": []})",
      R"({"versionId": 1})",
      R"({"versionId": "v", "files": {}})",
      R"({"versionId": "v", "files": null})",
      R"({"versionId": "v", "files": [{"hashes": {}}]})",
      R"({"versionId": "v", "files": [{"path": "a", "fileSize": -1}]})",
      R"({"versionId": "v", "files": [{"path": "a", "fileSize": 1.5}]})",
      R"({"versionId": "v", "files": [{"path": "a", "fileSize": 1.0}]})",
      R"({"versionId": "v", "files": [{"path": "a", "fileSize": 18446744073709551616}]})",
      R"({"versionId": "v", "files": [{"path": "a", "hashes": {"sha1": 1}}]})",
      R"({"versionId": "v", "files": [{"path": "a", "downloads": [1]}]})",
      R"({"versionId": "v", "files": [{"path": "a", "downloads": "https://a"}]})",
      R"({"versionId": "v", "versionId": "v"})",
      R"({"versionId": "v", "files": [{"path": "a", "path": "b"}]})",
      R"({"versionId": "v"} x)",
      "\xEF\xBB\xBF{\"versionId\": \"v\"}",
      // Two files with one target, however spelt.
      R"({"versionId": "v", "files": [{"path": "mods/a.jar"}, {"path": "mods/a.jar"}]})",
      R"({"versionId": "v", "files": [{"path": "mods/a.jar"}, {"path": "./mods//a.jar"}]})",
      R"({"versionId": "v", "files": [{"path": "mods/a.jar"}, {"path": "mods\\a.jar"}]})",
      // The last value of a hash name counts, and it must be a text.
      R"({"versionId": "v", "files": [{"path": "a", "hashes": {"sha1": "b", "sha1": 1}}]})",
      R"({"versionId": "v", "files": [{"path": "a", "hashes": {"sha1": {"x": "b"}}}]})",
      R"({"versionId": "v", "files": [{"path": "a"}, 1]})",
      R"({"versionId": "v", "files": [{"path": "a", "path": "b", "x": 1}]})",
  };
  for (const char* text : cases) {
    auto index = parse_pack_index(text);
    ASSERT_FALSE(index.has_value()) << text;
    EXPECT_EQ(index.error(), "게임 파일 목록을 읽지 못했습니다.");
  }
  // Unknown members may repeat; a refused path is left for its own file to report.
  EXPECT_TRUE(parse_pack_index(R"({"versionId": "v", "x": 1, "x": 2, "files": [{"path": "../a"}]})"));
  // Hash names may repeat and the last value wins, so sha1 ends as "b". A size of -0 is taken as
  // 0.
  EXPECT_EQ(
      parse_pack_index(
          R"({"versionId": "v", "files": [{"path": "a", "fileSize": -0, "hashes": {"sha1": 1, "sha1": "b"}}]})"),
      (PackIndex{"v", {PackFile{"a", {{"sha1", "b"}}, {}, 0}}}));
  // Skipped members are bounded in depth like the rest.
  const std::string deep = std::string(127, '[') + std::string(127, ']');
  // The root object plus 127 nested arrays is accepted, and one more level is refused. An unclosed
  // run of 100000 brackets is refused as well.
  EXPECT_TRUE(parse_pack_index(R"({"versionId": "v", "x": )" + deep + "}"));
  EXPECT_FALSE(parse_pack_index(R"({"versionId": "v", "x": [)" + deep + "]}"));
  EXPECT_FALSE(parse_pack_index(R"({"versionId": "v", "x": )" + std::string(100000, '[')));
  // A repeated path inside a replaced value belongs to no file of the index.
  EXPECT_TRUE(parse_pack_index(
      R"({"x": {"path": "a", "path": "b"}, "x": 0, "versionId": "1", "files": [{"path": "mods/a.jar"}]})"));
}

}  // namespace
}  // namespace orlune::client

namespace orlune::client {
namespace {

using test::file_entry;
using test::TempDir;
using test::write_zip;

// Only an entry at the archive root with exactly this lower-case name is read. One in a subfolder
// or spelt with a capital counts as absent, and an entry that is found must still parse.
TEST(PackIndex, ReadsTheRootEntryOnly) {
  TempDir dir;
  write_zip(dir / "ok.mrpack", {file_entry("overrides/a.txt", "a"),
                                file_entry("modrinth.index.json", R"({"versionId": "1.2.0", "files": []})")});
  EXPECT_EQ(read_mrpack_index_blocking(dir / "ok.mrpack"), (PackIndex{"1.2.0", {}}));

  write_zip(dir / "sub.mrpack", {file_entry("pack/modrinth.index.json", R"({"versionId": "1"})")});
  write_zip(dir / "case.mrpack", {file_entry("Modrinth.index.json", R"({"versionId": "1"})")});
  write_zip(dir / "bad.mrpack", {file_entry("modrinth.index.json", R"({"files": []})")});
  for (const char* name : {"sub.mrpack", "case.mrpack", "bad.mrpack"}) {
    auto index = read_mrpack_index_blocking(dir / name);
    ASSERT_FALSE(index.has_value()) << name;
    EXPECT_EQ(index.error(), "게임 파일 목록을 읽지 못했습니다.") << name;
  }
}

// A missing archive reports the system's error text with its number. An archive that is not a zip
// gets its own non-empty text, distinct from the index text.
TEST(PackIndex, UnopenableAndDamagedArchivesGiveTheirOwnTexts) {
  TempDir dir;
  auto missing = read_mrpack_index_blocking(dir / "missing.mrpack");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
  test::write_file(dir / "junk.mrpack", "this is no zip archive");
  auto junk = read_mrpack_index_blocking(dir / "junk.mrpack");
  ASSERT_FALSE(junk.has_value());
  EXPECT_NE(junk.error(), "게임 파일 목록을 읽지 못했습니다.");
  EXPECT_FALSE(junk.error().empty());
}

}  // namespace
}  // namespace orlune::client
