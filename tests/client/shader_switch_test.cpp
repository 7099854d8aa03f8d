/*
 * Tests the shader switch, which reads and rewrites the enableShaders line of the properties file
 * under config in the game folder. find_enable_shaders_line locates the line, parse_enable_shaders
 * turns it into on or off, and set_enable_shaders replaces or appends it. shaders_enabled and
 * toggle_shaders_task apply these to the file on disk. A shaders value still kept in the settings
 * is moved into the file on a read and then cleared, and the file is rewritten only when its line
 * changes.
 */
#include <gtest/gtest.h>

#include "client/shader_switch.hpp"
#include "folders/folders.hpp"
#include "settings/settings.hpp"
#include "support/frozen_folder.hpp"
#include "support/guards.hpp"

namespace orlune::client {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

fs::path iris_file() {
  return folders::game_dir() / "config" / "iris.properties";
}

// Only the shaders field of the patch is set.
settings::SettingsPatch legacy_shaders(bool on) {
  settings::SettingsPatch patch;
  patch.shaders = on;
  return patch;
}

// Fails the calling test if the value could not be saved or does not read back.
void set_legacy_shaders(bool on) {
  ASSERT_TRUE(settings::update_settings(legacy_shaders(on)).has_value());
  ASSERT_EQ(settings::load_settings().shaders, on);
}

// line is the expected location, or none; enabled is what parse_enable_shaders should give for the
// text.
struct LineCase {
  std::string text;
  std::optional<EnableShadersLine> line;
  bool enabled;
};

// A location gives the offset where the line starts, the offset where its text ends before any CR
// or LF, and the count of leading spaces and tabs. For example, "a=1\r\nenableShaders=false"
// starts at 5 and ends 19 bytes later, at 24. The key must match exactly, with spaces or tabs
// allowed around = or :. Only a value of exactly "false", after trimming blanks, means off, and no
// line means on.
TEST(EnableShadersLine, FindAndParse) {
  const std::vector<LineCase> cases = {
      {"", std::nullopt, true},
      {"maxShadowRenderDistance=32\n", std::nullopt, true},
      {"enableShaders=false", EnableShadersLine{0, 19, 0}, false},
      {"enableShaders=true\n", EnableShadersLine{0, 18, 0}, true},
      {"a=b\n  enableShaders = false\n", EnableShadersLine{4, 27, 2}, false},
      {"\tenableShaders\t:\tfalse \n", EnableShadersLine{0, 23, 1}, false},
      {"enableShaders: false \n", EnableShadersLine{0, 21, 0}, false},
      {"enableShaders=FALSE\n", EnableShadersLine{0, 19, 0}, true},
      {"enableShaders=\n", EnableShadersLine{0, 14, 0}, true},
      {"enableShaders=0\nx=1", EnableShadersLine{0, 15, 0}, true},
      {"enableShaders=false\xC2\xA0\n", EnableShadersLine{0, 21, 0}, false},  // Unicode blank trimmed
      {"a=1\r\nenableShaders=false\r\nb=2\r\n", EnableShadersLine{5, 24, 0}, false},
      {"enableShaders=false\r", EnableShadersLine{0, 19, 0}, false},
      {"enableShaders=true\nenableShaders=false\n", EnableShadersLine{0, 18, 0}, true},  // the first counts
      {"#enableShaders=false\n", std::nullopt, true},
      {"enableShadersX=false\n", std::nullopt, true},
      {"enableShaders\n", std::nullopt, true},
      {"EnableShaders=false\n", std::nullopt, true},
      {"\xC2\xA0"
       "enableShaders=false\n",
       std::nullopt, true},  // only space and tab indent
      {"\n\r\n   \nenableShaders=false", EnableShadersLine{7, 26, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_enable_shaders_line(c.text), c.line) << c.text;
    EXPECT_EQ(parse_enable_shaders(c.text), c.enabled) << c.text;
  }
}

// The first matching line keeps its indent and line ending while the rest of it is replaced.
// Without such a line, the new one is appended, preceded by a line break if non-empty text lacks a
// final one, and using CRLF when the text already does.
TEST(EnableShadersLine, SetReplacesOrAppends) {
  struct Case {
    std::string text;
    std::string line;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"", "enableShaders=false", "enableShaders=false\n"},
      {"a=1", "enableShaders=false", "a=1\nenableShaders=false\n"},
      {"a=1\n", "enableShaders=false", "a=1\nenableShaders=false\n"},
      {"a=1\r\nb=2", "enableShaders=false", "a=1\r\nb=2\r\nenableShaders=false\r\n"},
      {"a=1\r\n", "enableShaders=false", "a=1\r\nenableShaders=false\r\n"},
      {"  enableShaders = false\nb=2\n", "enableShaders=true", "  enableShaders=true\nb=2\n"},
      {"x=1\r\nenableShaders: false \r\ny=2\r\n", "enableShaders=true",
       "x=1\r\nenableShaders=true\r\ny=2\r\n"},
      {"enableShaders=true\nenableShaders=true\n", "enableShaders=false",
       "enableShaders=false\nenableShaders=true\n"},
      {"enableShaders=true", "enableShaders=false", "enableShaders=false"},
  };
  for (const auto& c : cases) EXPECT_EQ(set_enable_shaders(c.text, c.line), c.result) << c.text;
}

// A missing or non-UTF-8 file gives no answer. The toggle then asks for an install, and neither
// the file nor the stored setting is touched.
TEST(ReadIrisProperties, MissingOrNotUtf8GivesNoneAndKeepsTheSetting) {
  set_legacy_shaders(false);
  EXPECT_EQ(read_iris_properties(folders::game_dir()), std::nullopt);
  EXPECT_EQ(shaders_enabled(), std::nullopt);
  EXPECT_EQ(toggle_shaders_task(true).error(), SHADERS_NEED_INSTALL);
  EXPECT_EQ(settings::load_settings().shaders, false);

  test::write_file(iris_file(), "enableShaders=true\ncolorSpace=\xFF\n");
  EXPECT_EQ(shaders_enabled(), std::nullopt);
  EXPECT_EQ(toggle_shaders_task(false).error(), SHADERS_NEED_INSTALL);
  EXPECT_EQ(test::read_file(iris_file()), "enableShaders=true\ncolorSpace=\xFF\n");
  EXPECT_EQ(settings::load_settings().shaders, false);
}

// A stored off wins over the file's on: it is written into the file, keeping CRLF, and then
// removed from the settings.
TEST(ReadIrisProperties, LegacyOffIsMovedIntoTheFileThenCleared) {
  test::write_file(iris_file(), "colorSpace=SRGB\r\nenableShaders=true\r\n");
  set_legacy_shaders(false);
  EXPECT_EQ(shaders_enabled(), false);
  EXPECT_EQ(test::read_file(iris_file()), "colorSpace=SRGB\r\nenableShaders=false\r\n");
  EXPECT_EQ(settings::load_settings().shaders, std::nullopt);

  // Once cleared, the file is the only source.
  ASSERT_EQ(toggle_shaders_task(true), true);
  EXPECT_EQ(shaders_enabled(), true);
}

// A stored on does not override the file: the file's off stands, the file keeps its inode, and the
// setting is still cleared.
TEST(ReadIrisProperties, LegacyOnLeavesTheFileAndIsCleared) {
  test::write_file(iris_file(), "enableShaders=false\n");
  const std::uint64_t before = test::inode_of(iris_file());
  set_legacy_shaders(true);
  EXPECT_EQ(shaders_enabled(), false);
  EXPECT_EQ(test::inode_of(iris_file()), before);
  EXPECT_EQ(test::read_file(iris_file()), "enableShaders=false\n");
  EXPECT_EQ(settings::load_settings().shaders, std::nullopt);
}

// While the folder cannot be written the move fails, so the answer is what the file holds, and the
// setting stays for the next read to try again.
TEST(ReadIrisProperties, FailedMoveKeepsTheSettingAndReportsWhatIsOnDisk) {
  test::write_file(iris_file(), "enableShaders=true\n");
  set_legacy_shaders(false);
  {
    test::FrozenFolder frozen(iris_file().parent_path());
    if (!frozen.frozen()) GTEST_SKIP() << frozen.why_not();
    EXPECT_EQ(shaders_enabled(), true);
    EXPECT_EQ(test::read_file(iris_file()), "enableShaders=true\n");
    EXPECT_EQ(settings::load_settings().shaders, false);
  }
  // The next read succeeds.
  EXPECT_EQ(shaders_enabled(), false);
  EXPECT_EQ(settings::load_settings().shaders, std::nullopt);
}

// The file is moved to off, but clearing the setting fails. The next read finds the file already
// off and, as the unchanged inode shows, does not write it again.
TEST(ReadIrisProperties, RefusedClearIsRepeatedWithoutWritingAgain) {
  test::write_file(iris_file(), "enableShaders=true\n");
  // A stored memory value outside 4, 6 and 8 blocks every save that does not set it.
  test::write_file(settings::settings_path(), R"({"memoryGb": 7, "shaders": false})");
  EXPECT_EQ(shaders_enabled(), false);
  EXPECT_EQ(test::read_file(iris_file()), "enableShaders=false\n");
  EXPECT_EQ(settings::load_settings().shaders, false);

  const std::uint64_t before = test::inode_of(iris_file());
  EXPECT_EQ(shaders_enabled(), false);
  EXPECT_EQ(test::inode_of(iris_file()), before);
}

// A change means the line's text, not its value: an indented off asked to be off is left as is,
// while "enableShaders = true" is rewritten to the plain form. The indent and a missing final line
// break both survive a replacement.
TEST(ToggleShaders, WritesOnlyWhenTheLineChanges) {
  test::write_file(iris_file(), "  enableShaders=false\nb=2");
  std::uint64_t before = test::inode_of(iris_file());
  EXPECT_EQ(toggle_shaders_task(false), false);
  EXPECT_EQ(test::inode_of(iris_file()), before);

  EXPECT_EQ(toggle_shaders_task(true), true);
  EXPECT_EQ(test::read_file(iris_file()), "  enableShaders=true\nb=2");

  test::write_file(iris_file(), "enableShaders = true\n");
  EXPECT_EQ(toggle_shaders_task(true), true);
  EXPECT_EQ(test::read_file(iris_file()), "enableShaders=true\n");

  test::write_file(iris_file(), "");
  EXPECT_EQ(toggle_shaders_task(false), false);
  EXPECT_EQ(test::read_file(iris_file()), "enableShaders=false\n");
}

// The failed write reports the system's error text and leaves the old content in place.
TEST(ToggleShaders, FailedWriteGivesTheSystemMessageAndKeepsTheFile) {
  test::write_file(iris_file(), "enableShaders=true\n");
  test::FrozenFolder frozen(iris_file().parent_path());
  if (!frozen.frozen()) GTEST_SKIP() << frozen.why_not();
  auto result = toggle_shaders_task(false);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("(os error "), std::string::npos);
  EXPECT_EQ(test::read_file(iris_file()), "enableShaders=true\n");
}

// set_install_path moves the game folder for both reading and writing. Once it is reset, the
// default folder holds no file and the answer is none.
TEST(ToggleShaders, FollowsTheInstallFolderOverride) {
  const fs::path chosen = test::sandbox_root() / "chosen";
  test::write_file(chosen / "config" / "iris.properties", "enableShaders=false\n");
  folders::set_install_path(chosen);
  EXPECT_EQ(shaders_enabled(), false);
  EXPECT_EQ(toggle_shaders_task(true), true);
  folders::set_install_path(std::nullopt);
  EXPECT_EQ(test::read_file(chosen / "config" / "iris.properties"), "enableShaders=true\n");
  EXPECT_EQ(shaders_enabled(), std::nullopt);
}

}  // namespace
}  // namespace orlune::client
