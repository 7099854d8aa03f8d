/*
 * Tests extract_mrpack_overrides_blocking. It writes files under the "overrides/" and
 * "client-overrides/" prefixes into the install folder in archive order, and returns a ManagedFile
 * with the archive-relative path and SHA-1 for each file it records. User-kept names are written
 * only when absent and are never recorded. A bad entry name ends the run with an error but leaves
 * earlier writes in place. Files are staged and renamed, and links inside the install folder are
 * not written through.
 */
#include <gtest/gtest.h>

#include "client/overrides.hpp"
#include "support/archive_builders.hpp"
#include "support/guards.hpp"

namespace orlune::client {
namespace {

namespace fs = std::filesystem;
using test::file_entry;
using test::folder_entry;
using test::read_file;
using test::TempDir;
using test::write_file;
using test::write_zip;

const std::string EMPTY_SHA1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
const std::string FIRST_SHA1 = "e0996a37c13d44c3b06074939d43fa3759bd32c1";   // "first"
const std::string SECOND_SHA1 = "352f7829a2384b001cc12b0c2613c756454a1f6a";  // "second"
const std::string IRIS_SHA1 = "f15f489c629f25be628c7adbff6a9859ec345b69";    // "pack iris 2"

TEST(PackOverrides, WritesBothFoldersInArchiveOrderAndKeepsThePlayersFiles) {
  TempDir dir;
  fs::path archive = dir / "pack.mrpack";
  fs::path install = dir / "game";
  write_file(install / "options.txt", "player options");
  // Only the exact lowercase prefixes followed by a forward slash count. "Overrides/", the
  // backslash form, other folders and the index file are ignored. Folder entries create nothing on
  // their own.
  write_zip(archive, {
                         file_entry("modrinth.index.json", "{}"),
                         folder_entry("overrides/"),
                         folder_entry("overrides/sub/"),
                         file_entry("overrides/empty.txt", ""),
                         file_entry("overrides/config/a.txt", "first"),
                         file_entry("client-overrides/config/a.txt", "second"),
                         file_entry("overrides/options.txt", "pack options"),
                         file_entry("client-overrides/servers.dat", "pack servers"),
                         file_entry("Overrides/upper.txt", "no"),
                         file_entry("overrides\\back.txt", "no"),
                         file_entry("other/file.txt", "no"),
                         file_entry("client-overrides/config/iris.properties", "pack iris"),
                         file_entry("overrides/config\\iris.properties", "pack iris 2"),
                         file_entry("overrides/한글.txt", "ok"),
                     });
  auto result = extract_mrpack_overrides_blocking(archive, install);
  ASSERT_TRUE(result.has_value()) << result.error();
  // Five files are recorded. config/a.txt appears once per prefix, and the later entry wins on
  // disk. The kept options.txt is left alone, and the absent servers.dat is written but not
  // listed.
  ASSERT_EQ(result->size(), 5u);
  EXPECT_EQ((*result)[0], (ManagedFile{"empty.txt", EMPTY_SHA1}));
  EXPECT_EQ((*result)[1], (ManagedFile{"config/a.txt", FIRST_SHA1}));
  EXPECT_EQ((*result)[2], (ManagedFile{"config/a.txt", SECOND_SHA1}));
  // The recorded path keeps the archive's backslash spelling while the file lands at
  // config/iris.properties.
  EXPECT_EQ((*result)[3], (ManagedFile{"config\\iris.properties", IRIS_SHA1}));
  EXPECT_EQ((*result)[4].path, "한글.txt");

  EXPECT_EQ(read_file(install / "options.txt"), "player options");
  EXPECT_EQ(read_file(install / "servers.dat"), "pack servers");  // fresh: written, not recorded
  EXPECT_EQ(read_file(install / "config" / "a.txt"), "second");
  EXPECT_TRUE(fs::is_regular_file(install / "empty.txt"));
  EXPECT_EQ(fs::file_size(install / "empty.txt"), 0u);
  // The backslash spelling is no user-kept name, so it lands on the same file after the kept one.
  EXPECT_EQ(read_file(install / "config" / "iris.properties"), "pack iris 2");
  EXPECT_FALSE(fs::exists(install / "sub"));
  EXPECT_FALSE(fs::exists(install / "upper.txt"));
  EXPECT_FALSE(fs::exists(install / "back.txt"));
  EXPECT_FALSE(fs::exists(install / "modrinth.index.json"));
  EXPECT_FALSE(fs::exists(install / "file.txt"));
}

TEST(PackOverrides, UserKeptFileIsNeverReplacedEvenAsAFolder) {
  TempDir dir;
  fs::path install = dir / "game";
  // A folder sitting at a user-kept name is neither replaced nor reported as an error, and nothing
  // is recorded.
  fs::create_directories(install / "config" / "iris.properties");
  write_zip(dir / "p.zip", {file_entry("overrides/config/iris.properties", "x")});
  auto result = extract_mrpack_overrides_blocking(dir / "p.zip", install);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->empty());
  EXPECT_TRUE(fs::is_directory(install / "config" / "iris.properties"));
}

TEST(PackOverrides, EscapingNamesEndTheExtractionWithNothingOutside) {
  // Each name escapes or is malformed: a parent step, an empty segment, a leading backslash, a
  // drive prefix, or a parent step after a folder. Each must give the path error.
  for (const char* name : {"overrides/../evil.txt", "overrides//evil.txt", "client-overrides/\\evil.txt",
                           "overrides/C:evil.txt", "overrides/a/../../evil.txt"}) {
    TempDir dir;
    fs::path install = dir / "game";
    fs::create_directories(install);
    write_zip(dir / "p.zip", {file_entry("overrides/first.txt", "1"), file_entry(name, "evil")});
    auto result = extract_mrpack_overrides_blocking(dir / "p.zip", install);
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error(), "잘못된 게임 파일 경로입니다.") << name;
    EXPECT_FALSE(fs::exists(dir / "evil.txt")) << name;
    // The filesystem root is also checked, in case a name were read as absolute.
    EXPECT_FALSE(fs::exists("/evil.txt"));
    EXPECT_EQ(read_file(install / "first.txt"), "1");  // written before the failure, stays
  }
}

TEST(PackOverrides, NeverWritesThroughALinkInTheInstallFolder) {
  TempDir dir;
  fs::path install = dir / "game";
  fs::create_directories(install);
  fs::create_directories(dir / "outside");
  // make_link returns a reason when the platform cannot make links, and the test is then skipped.
  if (auto no_link = test::make_link(dir / "outside", install / "config")) GTEST_SKIP() << *no_link;
  write_zip(dir / "p.zip", {file_entry("overrides/config/a.txt", "x")});
  auto result = extract_mrpack_overrides_blocking(dir / "p.zip", install);
  EXPECT_FALSE(result.has_value());
  EXPECT_FALSE(fs::exists(dir / "outside" / "a.txt"));
}

// Entries are streamed to a staging file beside the target and renamed once read and checked: an
// entry that fails its check half-way leaves the old file and no staging file.
TEST(PackOverrides, AnEntryThatFailsItsCheckLeavesTheOldFile) {
  TempDir dir;
  fs::path install = dir / "game";
  write_file(install / "config" / "a.txt", "old");
  // A linear congruential sequence fills 200000 bytes that compress poorly, so the compressed data
  // is long and the damage lands inside it.
  std::string content(200000, '\0');
  std::uint32_t state = 1;
  for (char& c : content) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  write_zip(dir / "p.zip", {file_entry("overrides/config/a.txt", content)});
  // Damage the middle of the entry's compressed bytes (they follow the local header and its name).
  std::string bytes = read_file(dir / "p.zip");
  // Reads a little-endian unsigned value of count bytes at offset at, starting from the most
  // significant byte.
  auto le = [&](std::size_t at, int count) {
    std::size_t value = 0;
    for (int n = count - 1; n >= 0; --n) value = value * 256 + static_cast<unsigned char>(bytes[at + n]);
    return value;
  };
  // The only entry's local header starts at offset 0 and is 30 fixed bytes, followed by the name
  // (length at 26) and extra field (length at 28), so the compressed data begins after all three.
  std::size_t data = 30 + le(26, 2) + le(28, 2);
  // The compressed size sits at offset 18, and one byte halfway through the data is flipped.
  bytes[data + le(18, 4) / 2] ^= 0x55;
  write_file(dir / "p.zip", bytes);

  auto result = extract_mrpack_overrides_blocking(dir / "p.zip", install);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(read_file(install / "config" / "a.txt"), "old");
  // No ".part" staging file may remain beside the target.
  EXPECT_FALSE(fs::exists(install / "config" / "a.txt.part"));
}

TEST(PackOverrides, ALinkAtTheTargetIsReplacedNotFollowed) {
  TempDir dir;
  fs::path install = dir / "game";
  write_file(dir / "outside.txt", "player's");
  fs::create_directories(install);
  // The target is a link to a file outside the install folder. It must become a regular file
  // holding the pack's text, with the outside file unchanged.
  if (auto no_link = test::make_link(dir / "outside.txt", install / "a.txt")) GTEST_SKIP() << *no_link;
  write_zip(dir / "p.zip", {file_entry("overrides/a.txt", "pack")});
  auto result = extract_mrpack_overrides_blocking(dir / "p.zip", install);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_FALSE(test::is_link(install / "a.txt"));
  EXPECT_EQ(read_file(install / "a.txt"), "pack");
  EXPECT_EQ(read_file(dir / "outside.txt"), "player's");
}

TEST(PackOverrides, UnreadableArchivesFail) {
  TempDir dir;
  // A missing archive gives a non-empty error, and a file that is not a zip also fails.
  auto missing = extract_mrpack_overrides_blocking(dir / "missing.mrpack", dir / "game");
  ASSERT_FALSE(missing.has_value());
  EXPECT_FALSE(missing.error().empty());
  write_file(dir / "bad.mrpack", "not a zip at all");
  EXPECT_FALSE(extract_mrpack_overrides_blocking(dir / "bad.mrpack", dir / "game").has_value());
}

}  // namespace
}  // namespace orlune::client
