/*
 * Tests how apply_game_options and apply_client_defaults rewrite options.txt in an install folder
 * and keep the .orlune-shader-keys record of which bindings were already dealt with. Table tests
 * feed in an options file and an optional record, run one apply, and compare both files
 * afterwards. Other tests check the line splitter, the last-line key index and the default-binding
 * check that the rewrite relies on. Inode checks show that a second run with nothing to change
 * replaces no file. FrozenFolder makes writes fail, showing that a failed options write stops the
 * later steps while a failed shader move does not.
 */
#include <gtest/gtest.h>

#include "client/game_options.hpp"
#include "client/shader_switch.hpp"
#include "os/os.hpp"
#include "settings/settings.hpp"
#include "support/frozen_folder.hpp"
#include "support/guards.hpp"
#include "support/platform_facts.hpp"

namespace orlune::client {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The four binding keys the rewrite manages; R, T and S form one group and J is handled on its
// own.
const std::string R = "key_iris.keybind.reload";
const std::string T = "key_iris.keybind.toggleShaders";
const std::string S = "key_iris.keybind.shaderPackSelection";
const std::string J = "key_key.journeymap.toggle_entity_names";

// The enforced head of options.txt: the data version and the six options in table order.
const std::string ENFORCED =
    "version:3955\n"
    "lang:ko_kr\n"
    "narrator:0\n"
    "onboardAccessibility:false\n"
    "skipMultiplayerWarning:true\n"
    "joinedFirstServer:true\n"
    "tutorialStep:none\n";

// Each managed binding set to key.keyboard.unknown, in the order they are appended when absent.
const std::string ALL_UNBOUND = R + ":key.keyboard.unknown\n" + T + ":key.keyboard.unknown\n" + S +
                                ":key.keyboard.unknown\n" + J + ":key.keyboard.unknown\n";

// A complete record: one managed key per line, in the same order.
const std::string ALL_HANDLED = R + "\n" + T + "\n" + S + "\n" + J + "\n";

// Creates the install folder in the test sandbox; create_directories leaves an existing folder as
// it is.
fs::path install_dir() {
  fs::path dir = test::sandbox_root() / "install";
  fs::create_directories(dir);
  return dir;
}

// A settings patch carrying only the legacy shaders flag, which apply_client_defaults moves into
// the shader config.
settings::SettingsPatch legacy_shaders(bool on) {
  settings::SettingsPatch patch;
  patch.shaders = on;
  return patch;
}

TEST(GameOptions, EmptyFolderGetsGoldenFilesAndSecondRunWritesNothing) {
  const fs::path dir = install_dir();
  ASSERT_TRUE(apply_game_options(dir).has_value());
  // An empty folder gets the enforced head with all four bindings unbound, plus a full record.
  EXPECT_EQ(test::read_file(dir / "options.txt"), ENFORCED + ALL_UNBOUND);
  EXPECT_EQ(test::read_file(dir / ".orlune-shader-keys"), ALL_HANDLED);

  // A replaced file gets a new inode, so equal inodes after the second run prove nothing was
  // rewritten.
  const std::uint64_t options = test::inode_of(dir / "options.txt");
  const std::uint64_t record = test::inode_of(dir / ".orlune-shader-keys");
  {
    test::FrozenFolder frozen(dir);  // a write would now fail the call
    ASSERT_TRUE(apply_game_options(dir).has_value());
  }
  EXPECT_EQ(test::inode_of(dir / "options.txt"), options);
  EXPECT_EQ(test::inode_of(dir / ".orlune-shader-keys"), record);
}

TEST(GameOptions, RecordTable) {
  struct Case {
    // options is the starting file and record the starting record, with nullopt meaning no record
    // file; the _after fields are the expected contents.
    const char* name;
    std::string options;
    std::optional<std::string> record;
    std::string options_after;
    std::string record_after;
  };
  // Without a record, each binding at its default becomes unbound and any missing one is appended
  // unbound. A record of 1, or of blank lines only, unbinds R, T and S only when all three are
  // present at their defaults, and never appends them; 2 leaves them alone. Any other record lists
  // handled keys, which are skipped, and its other lines are kept ahead of the keys added.
  const std::vector<Case> cases = {
      {"no record: every binding at its default is unbound",
       ENFORCED + R + ":key.keyboard.r\n" + J + ":key.keyboard.g:NONE\n", std::nullopt,
       ENFORCED + R + ":key.keyboard.unknown\n" + J + ":key.keyboard.unknown\n" + T +
           ":key.keyboard.unknown\n" + S + ":key.keyboard.unknown\n",
       ALL_HANDLED},
      {"no record: a changed binding stays and is still recorded", ENFORCED + R + ":key.keyboard.f\n",
       std::nullopt,
       ENFORCED + R + ":key.keyboard.f\n" + T + ":key.keyboard.unknown\n" + S + ":key.keyboard.unknown\n" +
           J + ":key.keyboard.unknown\n",
       ALL_HANDLED},
      {"1 with all three Iris bindings at defaults: all four unbound",
       ENFORCED + R + ":key.keyboard.r\n" + T + ":key.keyboard.k\n" + S + ":key.keyboard.o:NONE\n" + J +
           ":key.keyboard.g\n",
       "1\n", ENFORCED + ALL_UNBOUND, ALL_HANDLED},
      {"blank record counts as 1",
       ENFORCED + R + ":key.keyboard.r\n" + T + ":key.keyboard.k\n" + S + ":key.keyboard.o\n", " \r\n\n",
       ENFORCED + R + ":key.keyboard.unknown\n" + T + ":key.keyboard.unknown\n" + S +
           ":key.keyboard.unknown\n" + J + ":key.keyboard.unknown\n",
       ALL_HANDLED},
      {"1 with one Iris binding changed: the Iris lines stay",
       ENFORCED + R + ":key.keyboard.r\n" + T + ":key.keyboard.p\n" + S + ":key.keyboard.o\n" + J +
           ":key.keyboard.g\n",
       "1",
       ENFORCED + R + ":key.keyboard.r\n" + T + ":key.keyboard.p\n" + S + ":key.keyboard.o\n" + J +
           ":key.keyboard.unknown\n",
       ALL_HANDLED},
      {"1 with some Iris bindings missing: a missing one is not at its default",
       ENFORCED + R + ":key.keyboard.r\n", "1",
       ENFORCED + R + ":key.keyboard.r\n" + J + ":key.keyboard.unknown\n", ALL_HANDLED},
      {"1 with no Iris binding lines: none is appended for them", ENFORCED, "1",
       ENFORCED + J + ":key.keyboard.unknown\n", ALL_HANDLED},
      {"2: only the JourneyMap binding is dealt with",
       ENFORCED + R + ":key.keyboard.r\n" + J + ":key.keyboard.g\n", "2\n",
       ENFORCED + R + ":key.keyboard.r\n" + J + ":key.keyboard.unknown\n", ALL_HANDLED},
      {"listed keys are skipped, unknown lines kept ahead",
       ENFORCED + R + ":key.keyboard.r\n" + T + ":key.keyboard.k\n", "  custom\n" + R + "\r\n\n\t other \n",
       ENFORCED + R + ":key.keyboard.r\n" + T + ":key.keyboard.unknown\n" + S + ":key.keyboard.unknown\n" +
           J + ":key.keyboard.unknown\n",
       "custom\n" + R + "\nother\n" + T + "\n" + S + "\n" + J + "\n"},
      {"a record that is not UTF-8 counts as none", ENFORCED + R + ":key.keyboard.r\n", "\xFF" + R + "\n",
       ENFORCED + R + ":key.keyboard.unknown\n" + T + ":key.keyboard.unknown\n" + S +
           ":key.keyboard.unknown\n" + J + ":key.keyboard.unknown\n",
       ALL_HANDLED},
      {"a binding twice: only the later line is tested and replaced",
       ENFORCED + J + ":key.keyboard.g\n" + J + ":key.keyboard.g\n", "2",
       ENFORCED + J + ":key.keyboard.g\n" + J + ":key.keyboard.unknown\n", ALL_HANDLED},
      {"a changed later duplicate keeps both", ENFORCED + J + ":key.keyboard.g\n" + J + ":key.mouse.left\n",
       "2", ENFORCED + J + ":key.keyboard.g\n" + J + ":key.mouse.left\n", ALL_HANDLED},
      {"a binding value is trimmed; other case or modifiers are not the default",
       ENFORCED + R + ": key.keyboard.r \n" + T + ":key.keyboard.K\n" + S + ":key.keyboard.o:SHIFT\n",
       std::nullopt,
       ENFORCED + R + ":key.keyboard.unknown\n" + T + ":key.keyboard.K\n" + S + ":key.keyboard.o:SHIFT\n" +
           J + ":key.keyboard.unknown\n",
       ALL_HANDLED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, named by its index in the table.
    const fs::path dir = test::sandbox_root() / "table" / std::to_string(&c - cases.data());
    fs::create_directories(dir);
    test::write_file(dir / "options.txt", c.options);
    // No record file is written for a nullopt record.
    if (c.record) test::write_file(dir / ".orlune-shader-keys", *c.record);
    ASSERT_TRUE(apply_game_options(dir).has_value());
    EXPECT_EQ(test::read_file(dir / "options.txt"), c.options_after);
    EXPECT_EQ(test::read_file(dir / ".orlune-shader-keys"), c.record_after);
  }
}

TEST(GameOptions, RecordThatAlreadySaysItAllIsNotRewritten) {
  const fs::path dir = install_dir();
  test::write_file(dir / "options.txt", ENFORCED);
  // Blank lines around a complete record do not make it incomplete, so neither file is replaced.
  test::write_file(dir / ".orlune-shader-keys", "\n" + ALL_HANDLED + "\n\n");
  const std::uint64_t options = test::inode_of(dir / "options.txt");
  const std::uint64_t record = test::inode_of(dir / ".orlune-shader-keys");
  ASSERT_TRUE(apply_game_options(dir).has_value());
  EXPECT_EQ(test::inode_of(dir / "options.txt"), options);
  EXPECT_EQ(test::inode_of(dir / ".orlune-shader-keys"), record);
  // No binding lines are appended, since the record says every binding was already handled.
  EXPECT_EQ(test::read_file(dir / "options.txt"), ENFORCED);
}

TEST(GameOptions, LineRules) {
  struct Case {
    const char* name;
    std::string options;
    std::string options_after;
  };
  // No record exists here, so every case ends with all four bindings appended unbound.
  const std::string tail = ALL_UNBOUND;
  // A missing version line is put first, and other missing enforced keys are appended in table
  // order after the existing lines. Existing keys are replaced where they stand, and when a key
  // repeats only the last line is replaced. Keys match exactly, lines with no key stay, and bytes
  // that no rule touches, even invalid UTF-8, are kept.
  const std::vector<Case> cases = {
      {"CR LF endings become LF even when nothing else changes",
       "version:3955\r\nlang:ko_kr\r\nnarrator:0\r\nonboardAccessibility:false\r\nskipMultiplayerWarning:"
       "true\r\n"
       "joinedFirstServer:true\r\ntutorialStep:none\r\n" +
           tail,
       ENFORCED + tail},
      {"a lone CR stays part of its line", "fov:0.5\r\rgamma:1\n",
       "version:3955\nfov:0.5\r\rgamma:1\nlang:ko_kr\nnarrator:0\nonboardAccessibility:false\n"
       "skipMultiplayerWarning:true\njoinedFirstServer:true\ntutorialStep:none\n" +
           tail},
      {"an existing data version anywhere stays as it is", "fov:0.5\nversion:3700\nlang:en_us\n",
       "fov:0.5\nversion:3700\nlang:ko_kr\nnarrator:0\nonboardAccessibility:false\n"
       "skipMultiplayerWarning:true\njoinedFirstServer:true\ntutorialStep:none\n" +
           tail},
      {"a duplicate lang: only the last line counts", "version:3955\nlang:en_us\nfov:0.5\nlang:ja_jp\n",
       "version:3955\nlang:en_us\nfov:0.5\nlang:ko_kr\nnarrator:0\nonboardAccessibility:false\n"
       "skipMultiplayerWarning:true\njoinedFirstServer:true\ntutorialStep:none\n" +
           tail},
      {"lines without a key stay; keys are exact and untrimmed",
       "version:3955\nlang\n:lang:en_us\nLang:en_us\n lang:en_us\n\nno final newline",
       "version:3955\nlang\n:lang:en_us\nLang:en_us\n lang:en_us\n\nno final "
       "newline\nlang:ko_kr\nnarrator:0\n"
       "onboardAccessibility:false\nskipMultiplayerWarning:true\njoinedFirstServer:true\ntutorialStep:"
       "none\n" +
           tail},
      {"values are replaced in place, other lines keep their order",
       "version:3955\ntutorialStep:movement\nfov:0.5\nnarrator:2\nresourcePacks:[\"vanilla\"]\n",
       "version:3955\ntutorialStep:none\nfov:0.5\nnarrator:0\nresourcePacks:[\"vanilla\"]\nlang:ko_kr\n"
       "onboardAccessibility:false\nskipMultiplayerWarning:true\njoinedFirstServer:true\n" +
           tail},
      {"a file that is not UTF-8 keeps every byte that no rule touches",
       "version:3955\nlastServer:\xC0\xAF\xFF\nlang:\xFF\xFE\n\xFE\xFF:x\n",
       "version:3955\nlastServer:\xC0\xAF\xFF\nlang:ko_kr\n\xFE\xFF:x\nnarrator:0\nonboardAccessibility:"
       "false\n"
       "skipMultiplayerWarning:true\njoinedFirstServer:true\ntutorialStep:none\n" +
           tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = test::sandbox_root() / "lines" / std::to_string(&c - cases.data());
    fs::create_directories(dir);
    test::write_file(dir / "options.txt", c.options);
    ASSERT_TRUE(apply_game_options(dir).has_value());
    EXPECT_EQ(test::read_file(dir / "options.txt"), c.options_after);
  }
}

TEST(GameOptions, LinesAreViewsIntoTheText) {
  // Collects the views passed to the callback, in line order.
  auto lines_of = [](std::string_view text) {
    std::vector<std::string_view> lines;
    for_each_option_line(text, [&](std::string_view line) { lines.push_back(line); });
    return lines;
  };
  const std::string text = "a:1\r\nb\r\r\n\n\rc";
  const auto lines = lines_of(text);
  // Lines split on LF; a CR right before an LF is dropped but any other CR stays, and an empty
  // line in the middle is kept.
  EXPECT_EQ(lines, (std::vector<std::string_view>{"a:1", "b\r", "", "\rc"}));
  for (std::string_view line : lines) {
    // Each view must point into text itself, not into a copy.
    EXPECT_TRUE(line.data() >= text.data() && line.data() + line.size() <= text.data() + text.size());
  }
  // Empty text yields no line, and a final LF does not start an extra empty line.
  EXPECT_TRUE(lines_of("").empty());
  EXPECT_EQ(lines_of("x\n").size(), 1u);
}

TEST(GameOptions, KeyIndexHoldsTheLastLineOfTheKeysAskedAbout) {
  const std::string text = "lang:en_us\nlang\nother:1\n:x\nlang:ja_jp\nnarrator:1";
  const KeyIndex index = build_key_index(text, {"lang", "narrator", "missing"});
  ASSERT_EQ(index.size(), 2u);  // "other" was not asked about
  EXPECT_EQ(index.at("lang").position, 4u);
  EXPECT_EQ(index.at("lang").line, "lang:ja_jp");
  EXPECT_EQ(index.at("narrator").position, 5u);
}

TEST(GameOptions, KeybindIsDefault) {
  const std::string text = R + ":key.keyboard.r:NONE\n" + T + ":\tkey.keyboard.k\xE3\x80\x80\n" + S +
                           ":key.keyboard.o:none\n" + J + ":key.keyboard.g\nother:\nother2:x\n";
  const KeyIndex index = build_key_index(text, {R, T, S, J, "other", "other2", "missing"});
  // A trailing :NONE counts as no modifier, so R matches its default.
  EXPECT_TRUE(keybind_is_default(index, R));
  EXPECT_TRUE(keybind_is_default(index, T));   // ideographic space trimmed
  EXPECT_FALSE(keybind_is_default(index, S));  // the suffix is case-sensitive
  EXPECT_TRUE(keybind_is_default(index, J));
  EXPECT_TRUE(keybind_is_default(index, "other"));  // no row: the empty default
  EXPECT_FALSE(keybind_is_default(index, "other2"));
  // A key with no line is never at its default.
  EXPECT_FALSE(keybind_is_default(index, "missing"));
  // iris_keybind_names lists R, T and S in that order and leaves out J.
  EXPECT_EQ(iris_keybind_names(), (std::vector<std::string>{R, T, S}));
}

TEST(GameOptions, UnreadableOptionsFileIsNeverWiped) {
  const fs::path dir = install_dir();
  fs::create_directories(dir / "options.txt");  // readable as nothing: a folder
  auto result = apply_game_options(dir);
  // The read error comes back as the OS text for is_a_directory, the folder is left alone and no
  // record is written, so nothing runs after the failed read.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), os::error_text(std::make_error_code(std::errc::is_a_directory)));
  EXPECT_TRUE(fs::is_directory(dir / "options.txt"));
  EXPECT_FALSE(fs::exists(dir / ".orlune-shader-keys"));
}

TEST(ApplyClientDefaults, WritesAllThenNothingOnTheSecondRun) {
  const fs::path dir = install_dir();
  // The shader config says true while the legacy setting says false; the call must move the
  // setting into the file.
  test::write_file(dir / "config" / "iris.properties", "enableShaders=true\n");
  ASSERT_TRUE(settings::update_settings(legacy_shaders(false)).has_value());

  // servers.dat gets a 72-byte file for this address, the config line is rewritten, and the legacy
  // setting is cleared once moved.
  ASSERT_TRUE(apply_client_defaults(dir, "orlune.example:25565").has_value());
  EXPECT_EQ(test::read_file(dir / "options.txt"), ENFORCED + ALL_UNBOUND);
  EXPECT_EQ(test::read_file(dir / ".orlune-shader-keys"), ALL_HANDLED);
  EXPECT_EQ(test::read_file(dir / "servers.dat").size(), 72u);
  EXPECT_EQ(test::read_file(dir / "config" / "iris.properties"), "enableShaders=false\n");
  EXPECT_EQ(settings::load_settings().shaders, std::nullopt);

  const std::vector<fs::path> files = {dir / "options.txt", dir / ".orlune-shader-keys", dir / "servers.dat",
                                       dir / "config" / "iris.properties"};
  std::vector<std::uint64_t> before;
  for (const auto& file : files) before.push_back(test::inode_of(file));
  // On the second run every file keeps its inode, so none was replaced.
  ASSERT_TRUE(apply_client_defaults(dir, "orlune.example:25565").has_value());
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(test::inode_of(files[i]), before[i]) << files[i];
}

TEST(ApplyClientDefaults, FailedOptionsWriteStopsEverythingAfterIt) {
  const fs::path dir = install_dir();
  test::write_file(dir / "config" / "iris.properties", "enableShaders=true\n");
  ASSERT_TRUE(settings::update_settings(legacy_shaders(false)).has_value());
  // Freezing the install folder makes the options write fail first.
  test::FrozenFolder frozen(dir);
  if (!frozen.frozen()) GTEST_SKIP() << frozen.why_not();
  auto result = apply_client_defaults(dir, "orlune.example:25565");
  ASSERT_FALSE(result.has_value());
  // The error text carries the OS error number.
  EXPECT_NE(result.error().find("(os error "), std::string::npos);
  // Nothing later ran: there is no record or servers.dat, the shader config is untouched and the
  // legacy setting is still false.
  EXPECT_FALSE(fs::exists(dir / "options.txt"));
  EXPECT_FALSE(fs::exists(dir / ".orlune-shader-keys"));
  EXPECT_FALSE(fs::exists(dir / "servers.dat"));
  EXPECT_EQ(test::read_file(dir / "config" / "iris.properties"), "enableShaders=true\n");
  EXPECT_EQ(settings::load_settings().shaders, false);
}

TEST(ApplyClientDefaults, ShaderMoveNeverFailsTheCall) {
  const fs::path dir = install_dir();
  test::write_file(dir / "config" / "iris.properties", "enableShaders=true\n");
  ASSERT_TRUE(settings::update_settings(legacy_shaders(false)).has_value());
  // Only the config folder is frozen, so the options, record and servers.dat writes still succeed.
  test::FrozenFolder frozen(dir / "config");
  if (!frozen.frozen()) GTEST_SKIP() << frozen.why_not();
  // The call succeeds even though the shader file cannot be replaced, and the legacy setting stays
  // false because it was never moved.
  ASSERT_TRUE(apply_client_defaults(dir, "orlune.example:25565").has_value());
  EXPECT_EQ(test::read_file(dir / "config" / "iris.properties"), "enableShaders=true\n");
  EXPECT_EQ(settings::load_settings().shaders, false);
}

}  // namespace
}  // namespace orlune::client
