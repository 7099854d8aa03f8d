/*
 * Tests prune_stale_pack_mods, which deletes archives left by earlier pack versions from an
 * install's mods folder. The expectations show that it removes only regular .jar files lying
 * directly in that folder whose names start with one of the pack's prefixes and are not named in
 * the installed list. Directories, links, other endings, unprefixed names and files in subfolders
 * all stay.
 */
#include <gtest/gtest.h>

#include "client/prune.hpp"
#include "os/os.hpp"
#include "support/guards.hpp"
#include "support/platform_facts.hpp"

namespace orlune::client {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// The names are sorted so the comparison does not depend on directory order.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& entry : fs::directory_iterator(dir)) names.push_back(os::path_to_utf8(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// The prefix and the .jar ending are matched case-blind, but listed names match by exact case
// after folding ./, doubled slashes and backslashes. A listed name under a subfolder of mods still
// keeps the same-named archive in mods, while a listing under a capitalised Mods keeps nothing.
TEST(PruneStaleMods, RemovesOnlyUnlistedPackArchives) {
  TempDir install;
  fs::path mods = install / "mods";
  for (const char* name :
       {"Pixelmon-Server-Korean-1.0.JAR", "orlune-online-2.jar", "orlune-online-3.jar",
        "distanthorizons-2.0.jar", "DistantHorizons-2.0.jar", "distanthorizons-2.0.jar.disabled",
        "player-mod.jar", "orlune-online-x.zip", "orlune-online-kept.jar", "orlune-online-dotted.jar",
        "orlune-online-back.jar", "Mods-capital.jar",
        "pixelmon-server-\xE2\x84\xAA"
        "orean-1.jar"}) {  // KELVIN SIGN lower-cases to k
    write_file(mods / os::path_from_utf8(name), "x");
  }
  fs::create_directories(mods / "orlune-online-old.jar");
  write_file(install / "target.jar", "t");
  // Where links can be made: a link named like a pack archive is no archive of the pack.
  std::optional<std::string> no_link =
      test::make_link(install / "target.jar", mods / "orlune-online-link.jar");
  // An archive in a subfolder is out of reach, since only the folder's own entries are looked at.
  write_file(mods / "sub" / "orlune-online-9.jar", "x");

  std::vector<ManagedFile> installed = {
      {"mods/orlune-online-2.jar", "s"},          {"mods/DistantHorizons-2.0.jar", "s"},
      {"mods/extra/orlune-online-kept.jar", "s"}, {"./mods//orlune-online-dotted.jar", "s"},
      {"mods\\orlune-online-back.jar", "s"},      {"Mods/orlune-online-3.jar", "s"},
  };
  prune_stale_pack_mods(install.path(), installed);
  std::vector<std::string> kept{
      "DistantHorizons-2.0.jar", "Mods-capital.jar",       "distanthorizons-2.0.jar.disabled",
      "orlune-online-2.jar",     "orlune-online-back.jar", "orlune-online-dotted.jar",
      "orlune-online-kept.jar",  "orlune-online-link.jar", "orlune-online-old.jar",
      "orlune-online-x.zip",     "player-mod.jar",         "sub"};
  if (no_link) std::erase(kept, "orlune-online-link.jar");
  // Where names are case-blind the two spellings are one file, the first one written, and listed.
  if (test::CASE_BLIND_NAMES)
    std::replace(kept.begin(), kept.end(), std::string("DistantHorizons-2.0.jar"),
                 std::string("distanthorizons-2.0.jar"));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(mods), kept);
  EXPECT_TRUE(fs::exists(mods / "sub" / "orlune-online-9.jar"));
  EXPECT_TRUE(fs::exists(install / "target.jar"));
  // The test is skipped only after the other checks have run, and only when no link could be made.
  if (no_link) GTEST_SKIP() << "all but the link: " << *no_link;
}

// With no installed files, every prefixed archive goes, while a name without a prefix stays.
TEST(PruneStaleMods, EmptyListRemovesEveryPackArchive) {
  TempDir install;
  write_file(install / "mods" / "distanthorizons-1.jar", "x");
  write_file(install / "mods" / "other.jar", "x");
  prune_stale_pack_mods(install.path(), {});
  EXPECT_EQ(names_in(install / "mods"), std::vector<std::string>{"other.jar"});
}

// Neither a missing mods folder nor a missing install folder is an error, and neither one gets
// created.
TEST(PruneStaleMods, NoModsFolderIsNoError) {
  TempDir install;
  prune_stale_pack_mods(install.path(), {});
  prune_stale_pack_mods(install / "missing", {});
  EXPECT_FALSE(fs::exists(install / "mods"));
}

}  // namespace
}  // namespace orlune::client
