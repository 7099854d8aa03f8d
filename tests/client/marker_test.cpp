/*
 * Tests the install marker. client_marker_text writes fixed two-space-indented JSON with keys in a
 * set order and null for absent fields. parse_client_marker takes a strict JSON object whose known
 * fields are optional but typed, ignores unknown keys, and refuses repeated known keys.
 * write_client_marker and read_client_marker keep that text as CLIENT_MARKER_FILE in a folder and
 * read it back, and read_client_marker gives none for a missing, unreadable or invalid file.
 * next_managed_file walks a file list under a base folder, skipping user-kept names and yielding
 * refusals for bad paths.
 */
#include <gtest/gtest.h>

#include "client/marker.hpp"
#include "os/os.hpp"
#include "support/guards.hpp"
#include "support/platform_facts.hpp"

namespace orlune::client {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

const std::string SHA_A = "0123456789abcdef0123456789abcdef01234567";

TEST(Marker, FullMarkerGoldenText) {
  // Field order follows the golden text: version, packSha1, sourceUrl, files, updatedAt.
  Marker marker{"1.2.0", SHA_A, "https://cdn.example/pack.mrpack",
                std::vector<ManagedFile>{{"mods/a.jar", "AB12"}, {"config/\"q\"\\x\n.txt", "cd"}},
                "2026-01-02T03:04:05.678Z"};
  auto text = client_marker_text(marker);
  ASSERT_TRUE(text.has_value());
  // The sha1 is written as given, with uppercase kept. Quotes, backslashes and newlines in paths
  // are escaped.
  EXPECT_EQ(*text,
            "{\n"
            "  \"version\": \"1.2.0\",\n"
            "  \"packSha1\": \"0123456789abcdef0123456789abcdef01234567\",\n"
            "  \"sourceUrl\": \"https://cdn.example/pack.mrpack\",\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"path\": \"mods/a.jar\",\n"
            "      \"sha1\": \"AB12\"\n"
            "    },\n"
            "    {\n"
            "      \"path\": \"config/\\\"q\\\"\\\\x\\n.txt\",\n"
            "      \"sha1\": \"cd\"\n"
            "    }\n"
            "  ],\n"
            "  \"updatedAt\": \"2026-01-02T03:04:05.678Z\"\n"
            "}");
}

TEST(Marker, EmptyListAndAbsentFieldsGoldenText) {
  Marker marker;
  marker.version = "한글 1.0/\x01";
  marker.files = std::vector<ManagedFile>{};
  auto text = client_marker_text(marker);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\n"
            "  \"version\": \"한글 1.0/\\u0001\",\n"
            "  \"packSha1\": null,\n"
            "  \"sourceUrl\": null,\n"
            "  \"files\": [],\n"
            "  \"updatedAt\": null\n"
            "}");
  // An empty list is written as [] and an absent list as null, so both states survive a round
  // trip.
  EXPECT_NE(client_marker_text(Marker{})->find("\n  \"files\": null,\n"), std::string::npos);
}

TEST(Marker, WriteThenReadRoundTrips) {
  TempDir dir;
  Marker marker{"1.2.0", SHA_A, "https://x/p", std::vector<ManagedFile>{{"mods/a.jar", "ab"}}, "t"};
  ASSERT_TRUE(write_client_marker(dir.path(), marker).has_value());
  EXPECT_EQ(read_client_marker(dir.path()), marker);
  // The file on disk must be byte-for-byte the text client_marker_text returns.
  EXPECT_EQ(read_file(dir / CLIENT_MARKER_FILE), *client_marker_text(marker));
  // Rewriting replaces the whole text and leaves no temporary file behind.
  marker.files = std::vector<ManagedFile>{};
  ASSERT_TRUE(write_client_marker(dir.path(), marker).has_value());
  EXPECT_EQ(read_client_marker(dir.path()), marker);
  // Exactly one entry remains in the folder after the rewrite, so the write leaves no temporary
  // file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Marker, WriteIntoMissingFolderFailsWithSystemText) {
  TempDir dir;
  auto result = write_client_marker(dir / "missing", Marker{});
  ASSERT_FALSE(result.has_value());
  // The error must contain the platform's own text for a missing folder, taken from test::ERRORS.
  EXPECT_NE(result.error().find(os::error_text(test::ERRORS.missing_folder)), std::string::npos)
      << result.error();
}

TEST(Marker, InvalidUtf8TextCannotBeWritten) {
  TempDir dir;
  Marker marker;
  // A lone 0xff byte is invalid UTF-8. The write must fail before any marker file appears.
  marker.version = "\xff";
  auto result = write_client_marker(dir.path(), marker);
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(fs::exists(dir / CLIENT_MARKER_FILE));
}

TEST(Marker, ValidFormsRead) {
  EXPECT_EQ(parse_client_marker("{}"), Marker{});
  // Surrounding whitespace is allowed, and a null field reads the same as an absent one.
  EXPECT_EQ(parse_client_marker(" \t\r\n{\"files\": null, \"version\": null} \n"), Marker{});
  Marker empty_list;
  empty_list.files = std::vector<ManagedFile>{};
  EXPECT_EQ(parse_client_marker(R"({"files": []})"), empty_list);
  auto extra = parse_client_marker(
      R"({"other": 1, "other": 2, "version": "v", "files": [{"path": "p", "sha1": "s", "size": 3}]})");
  ASSERT_TRUE(extra.has_value());
  EXPECT_EQ(extra->version, "v");
  EXPECT_EQ(extra->files, (std::vector<ManagedFile>{{"p", "s"}}));
  auto replaced = parse_client_marker(
      R"({"x": {"sha1": "a", "sha1": "b"}, "x": 0, "files": [{"path": "p", "sha1": "s"}]})");
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->files, (std::vector<ManagedFile>{{"p", "s"}}));
}

TEST(Marker, InvalidFormsReadAsNone) {
  // Refused forms include: wrong field types, file entries without a string path and sha1,
  // repeated known keys even when the first is null, a byte-order mark, trailing content, invalid
  // UTF-8 inside a string, and a trailing comma.
  const char* cases[] = {
      "",
      "[]",
      "null",
      "\"text\"",
      R"({"version": 1})",
      R"({"packSha1": true})",
      R"({"files": {}})",
      R"({"files": [1]})",
      R"({"files": [{"path": "a"}]})",
      R"({"files": [{"sha1": "a"}]})",
      R"({"files": [{"path": 1, "sha1": "a"}]})",
      R"({"files": [{"path": "a", "sha1": "b", "sha1": "c"}]})",
      R"({"version": "a", "version": "b"})",
      R"({"version": null, "version": "b"})",
      "\xEF\xBB\xBF{}",
      "{} x",
      "{}{}",
      "{\"version\": \"\xff\"}",
      "{\"version\": \"a\",}",
  };
  for (const char* text : cases) EXPECT_EQ(parse_client_marker(text), std::nullopt) << text;
  // Ten thousand unclosed brackets must give none without the parser running away. Even 200
  // balanced nested arrays are refused, so nesting depth is capped.
  std::string deep(10000, '[');
  EXPECT_EQ(parse_client_marker("{\"x\": " + deep), std::nullopt);
  EXPECT_EQ(parse_client_marker("{\"x\": " + std::string(200, '[') + std::string(200, ']') + "}"),
            std::nullopt);
}

TEST(Marker, MissingFolderAndEmptyFileReadAsNone) {
  // A missing file, a folder at the marker's name, and an empty file each read as none, while a
  // valid file reads.
  TempDir dir;
  EXPECT_EQ(read_client_marker(dir.path()), std::nullopt);
  fs::create_directory(dir / CLIENT_MARKER_FILE);
  EXPECT_EQ(read_client_marker(dir.path()), std::nullopt);
  fs::remove(dir / CLIENT_MARKER_FILE);
  write_file(dir / CLIENT_MARKER_FILE, "");
  EXPECT_EQ(read_client_marker(dir.path()), std::nullopt);
  write_file(dir / CLIENT_MARKER_FILE, "{\"version\": \"1\"}");
  ASSERT_TRUE(read_client_marker(dir.path()).has_value());
}

TEST(Marker, WalkSkipsUserKeptFilesExactlyAndYieldsRefusals) {
  // The skipped names are exactly "options.txt", "servers.dat" and "config/iris.properties".
  // Matching is case-sensitive, so "Options.txt" is kept. The backslash spelling is not skipped,
  // yet its target comes out with a forward separator. "../evil.jar" yields a refusal step
  // carrying its sha1, and the walk then continues.
  fs::path base = "/install";
  std::vector<ManagedFile> files = {{"options.txt", "1"},
                                    {"mods/a.jar", "2"},
                                    {"servers.dat", "3"},
                                    {"Options.txt", "4"},
                                    {"../evil.jar", "5"},
                                    {"config/iris.properties", "6"},
                                    {"config\\iris.properties", "7"}};
  std::size_t position = 0;
  std::vector<std::pair<std::string, std::string>> seen;
  // Each call moves position past any skipped entries and returns one step, or nothing once the
  // list is used up.
  while (auto step = next_managed_file(files, position, base)) {
    seen.emplace_back(step->target ? step->target->generic_string() : "refused:" + step->target.error(),
                      step->sha1);
  }
  EXPECT_EQ(seen,
            (std::vector<std::pair<std::string, std::string>>{{"/install/mods/a.jar", "2"},
                                                              {"/install/Options.txt", "4"},
                                                              {"refused:잘못된 게임 파일 경로입니다.", "5"},
                                                              {"/install/config/iris.properties", "7"}}));
  EXPECT_EQ(position, files.size());
}

}  // namespace
}  // namespace orlune::client
