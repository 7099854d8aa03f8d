#include "archive/entry_path.hpp"

#include <gtest/gtest.h>

#include "support/guards.hpp"

namespace orlune::archive {
namespace {

namespace fs = std::filesystem;

// Nothing to clear wherever the path breaks off; only a folder there is refused.
TEST(ClearPlace, NothingThereIsClearedWhereverThePathBreaksOff) {
  test::TempDir dir;
  test::write_file(dir / "file", "kept");
  fs::create_directories(dir / "tree" / "inside");
  test::write_file(dir / "old", "old");
  struct Case {
    const char* label;
    fs::path path;
    bool cleared;
  } cases[] = {
      {"missing", dir / "missing", true},
      {"below a missing folder", dir / "missing" / "a.jar", true},
      {"below a plain file", dir / "file" / "a.jar", true},
      {"deep below a plain file", dir / "file" / "a" / "b.jar", true},
      {"a plain file", dir / "old", true},
      {"a folder", dir / "tree", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto cleared = clear_place(c.path);
    EXPECT_EQ(cleared.has_value(), c.cleared) << (cleared ? "" : cleared.error());
  }
  EXPECT_EQ(test::read_file(dir / "file"), "kept");
  EXPECT_FALSE(fs::exists(dir / "old"));
  EXPECT_TRUE(fs::is_directory(dir / "tree" / "inside"));
}

// A file in the way of a folder is named, whether it is met inside the destination or is the
// destination itself.
TEST(MakeFolders, APlainFileInTheWayIsRefusedWithItsPath) {
  test::TempDir dir;
  test::write_file(dir / "out" / "mods", "file");
  test::write_file(dir / "plain", "file");
  auto inside = make_folders(dir / "out", {"mods", "a"}, 2, "mods/a/");
  ASSERT_FALSE(inside);
  EXPECT_TRUE(inside.error().starts_with((dir / "out" / "mods").string() + ": ")) << inside.error();
  auto below = make_folders(dir / "plain", {"mods"}, 1, "mods/");
  ASSERT_FALSE(below);
  EXPECT_TRUE(below.error().starts_with((dir / "plain" / "mods").string() + ": ")) << below.error();
  EXPECT_EQ(test::read_file(dir / "plain"), "file");
}

}  // namespace
}  // namespace orlune::archive
