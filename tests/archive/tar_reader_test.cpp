/*
 * Extracts tar.gz archives with extract_tar_gz and checks what lands on disk. One test writes a
 * runtime-like tree over an existing folder and checks content, permission bits, hard links and,
 * where the platform allows them, symbolic links that stay inside the target. A parameterised
 * suite feeds entries whose paths or link targets reach outside the target, and expects the whole
 * extraction to fail with text while nothing outside changes. A last test covers a missing archive
 * and one that does not decompress.
 */
#include "archive/tar_reader.hpp"

#include <gtest/gtest.h>

#include "support/archive_builders.hpp"
#include "support/guards.hpp"
#include "support/platform_facts.hpp"

namespace orlune::archive {
namespace {

namespace fs = std::filesystem;
using test::file_entry;
using test::folder_entry;
using test::hardlink_entry;
using test::read_file;
using test::symlink_entry;
using test::TempDir;

// Uses symlink_status so a link's own bits are read, and masks to the permission bits, which
// include setuid, so a setuid bit that was kept would show here.
fs::perms mode_of(const fs::path& path) {
  return fs::symlink_status(path).permissions() & fs::perms::mask;
}

TEST(ExtractTarGz, KeepsModesFoldersAndLinksInside) {
  TempDir dir;
  fs::path out = dir / "runtime" / "java-21";
  // The stale file at the same path shows that extraction replaces what is already there.
  test::write_file(out / "jre/bin/java", "stale");
  // Where no link can be made the archive holds none, and the rest is still checked.
  std::optional<std::string> no_link = test::no_links_here();
  // Names with and without a leading "./" must land at the same place under the target.
  std::vector<test::ArchiveEntry> entries = {folder_entry("./"),
                                             folder_entry("./jre/"),
                                             folder_entry("./jre/bin/"),
                                             file_entry("./jre/bin/java", "#!/bin/sh\n", 0755),
                                             file_entry("jre/lib/private.key", "k", 0600),
                                             hardlink_entry("jre/bin/java-copy", "./jre/bin/java"),
                                             file_entry("jre/bin/setuid", "s", 04755)};
  if (!no_link) {
    entries.push_back(symlink_entry("jre/legal/LICENSE", "../lib/private.key"));
    // A link to "." names its own folder, which is still inside the target.
    entries.push_back(symlink_entry("jre/current", "."));
  }
  test::write_tar_gz(dir / "jre.tar.gz", entries);
  auto done = extract_tar_gz(dir / "jre.tar.gz", out);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file(out / "jre/bin/java"), "#!/bin/sh\n");
  if (test::POSIX_MODES) {
    EXPECT_EQ(mode_of(out / "jre/bin/java"), fs::perms(0755));
    EXPECT_EQ(mode_of(out / "jre/lib/private.key"), fs::perms(0600));
    EXPECT_EQ(mode_of(out / "jre/bin/setuid"), fs::perms(0755));
  }
  // A count of two shows the hard-link entry shares the file rather than holding a copy.
  EXPECT_EQ(test::link_count(out / "jre/bin/java"), 2u);
  EXPECT_EQ(read_file(out / "jre/bin/java-copy"), "#!/bin/sh\n");
  // Skipping only here lets every check above still run and report on platforms where symbolic
  // links cannot be made.
  if (no_link) GTEST_SKIP() << "all but the symbolic links: " << *no_link;
  EXPECT_EQ(test::link_target(out / "jre/legal/LICENSE"), fs::path("../lib/private.key"));
  EXPECT_EQ(read_file(out / "jre/legal/LICENSE"), "k");
  EXPECT_EQ(test::link_target(out / "jre/current"), fs::path("."));
}

struct Hostile {
  const char* label;
  std::vector<test::ArchiveEntry> entries;
};

class ExtractTarHostile : public ::testing::TestWithParam<Hostile> {};

// The target sits two levels deep, so entries climbing one or two levels are caught by the checks
// on root/x and x, and root/victim lies one level above the target.
TEST_P(ExtractTarHostile, FailsAndLandsNothingOutside) {
  TempDir dir;
  fs::path out = dir / "root" / "out";
  fs::create_directories(out);
  test::write_file(dir / "root" / "victim", "keep");
  test::write_tar_gz(dir / "evil.tar.gz", GetParam().entries);
  auto done = extract_tar_gz(dir / "evil.tar.gz", out);
  ASSERT_FALSE(done) << GetParam().label;
  EXPECT_FALSE(done.error().empty());
  EXPECT_EQ(read_file(dir / "root" / "victim"), "keep");
  EXPECT_FALSE(fs::exists(dir / "root" / "x"));
  EXPECT_FALSE(fs::exists(dir / "x"));
}

// Some entries stay inside by name alone. In "link chain", a/x's target up/../.. reduces by text
// to a/.., the target itself, but up is a link to a's parent, so following it gives the target,
// then root, then dir: two levels out.
INSTANTIATE_TEST_SUITE_P(
    Entries, ExtractTarHostile,
    ::testing::Values(Hostile{"parent", {file_entry("../x", "out")}},
                      Hostile{"dot parent", {file_entry("./a/../../x", "out")}},
                      Hostile{"absolute", {file_entry("/tmp/orlune-tar-slip-x", "out")}},
                      Hostile{"backslash", {file_entry("..\\x", "out")}},
                      Hostile{"link up", {symlink_entry("up", "..")}},
                      Hostile{"link absolute", {symlink_entry("etc", "/etc")}},
                      Hostile{"link chain", {symlink_entry("a/up", ".."), symlink_entry("a/x", "up/../..")}},
                      Hostile{"through own link",
                              {folder_entry("sub"), symlink_entry("l", "sub"), file_entry("l/x", "out")}},
                      Hostile{"hard link out", {hardlink_entry("h", "../victim")}},
                      Hostile{"hard link to a link", {symlink_entry("s", "sub"), hardlink_entry("h", "s")}},
                      Hostile{"replace victim through link",
                              {symlink_entry("v", "../victim"), file_entry("v", "bad")}}),
    [](const auto& info) {
      // Turns each label into a test name by replacing every non-alphanumeric character with '_',
      // so "dot parent" becomes dot_parent; the cast to unsigned char keeps std::isalnum defined
      // for bytes above 127.
      std::string name = info.param.label;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(ExtractTarGz, ReaderFailuresGiveText) {
  TempDir dir;
  auto missing = extract_tar_gz(dir / "none.tar.gz", dir / "out");
  ASSERT_FALSE(missing);
  // A missing archive must report the system's error text together with its number.
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();

  static constexpr char BAD[] = "\x1f\x8b\x08\x00garbage that is not deflate";
  // sizeof BAD - 1 leaves out the literal's closing NUL.
  test::write_file(dir / "bad.tar.gz", std::string(BAD, sizeof BAD - 1));
  auto bad = extract_tar_gz(dir / "bad.tar.gz", dir / "out");
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().empty());
}

}  // namespace
}  // namespace orlune::archive
