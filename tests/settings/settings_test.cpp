/*
 * Tests how the launcher reads, repairs and saves its settings file in the test sandbox's
 * user-data folder. Every test writes raw bytes with write_settings and reads them back with
 * settings_bytes. Loading goes through load_settings or parse_settings. Saving goes through
 * update_settings with a SettingsPatch, which merges the patch over what the stored file still
 * holds. A file that is broken is first copied whole to broken_settings_path and logged once as a
 * WARN line. The last tests cover overlapping saves from several threads and
 * adopt_default_install_path, which saves a found game folder as the install path.
 */
#include "settings/settings.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <thread>

#include "folders/folders.hpp"
#include "support/guards.hpp"
#include "support/platform_facts.hpp"

namespace orlune::settings {

// Failures show the settings, not their bytes.
void PrintTo(const Settings& s, std::ostream* out) {
  *out << "{installPath " << (s.install_path ? s.install_path->string() : "none") << ", memoryGb "
       << s.memory_gb << ", close " << s.close_launcher_on_game_start << ", shaders "
       << (s.shaders ? (*s.shaders ? "true" : "false") : "none") << "}";
}

namespace {

namespace fs = std::filesystem;

// Writes the exact bytes given, so each case starts from a known file, whether valid or broken.
void write_settings(std::string_view json) {
  test::write_file(settings_path(), json);
}
// Returns the file byte for byte, so tests can pin the key order, the indentation and the missing
// trailing newline of a save.
std::string settings_bytes() {
  return test::read_file(settings_path());
}

// Each member that is missing or of the wrong type falls back to its own default on its own:
// memory 6, close true, no shaders and no install path. Fractions are cut toward zero (7.9 gives
// 7), -3 clamps to 0 and 1e12 to 4294967295. The install path is trimmed of whitespace, including
// U+3000, and a blank one counts as none. A top-level array or text that is not JSON gives every
// default, and unknown keys are ignored.
TEST(LoadSettings, Table) {
  struct Case {
    const char* json;
    std::optional<fs::path> install_path;
    // The expected memory_gb.
    std::uint32_t memory;
    // The expected close_launcher_on_game_start.
    bool hide;
    std::optional<bool> shaders;
  };
  const std::vector<Case> cases = {
      {R"({"memoryGb": 8})", std::nullopt, 8, true, std::nullopt},
      {R"({"memoryGb": "8"})", std::nullopt, 6, true, std::nullopt},
      {R"({"memoryGb": 7.9})", std::nullopt, 7, true, std::nullopt},
      {R"({"memoryGb": 6.9})", std::nullopt, 6, true, std::nullopt},
      {R"({"memoryGb": -3})", std::nullopt, 0, true, std::nullopt},
      {R"({"memoryGb": 1e12})", std::nullopt, 4294967295u, true, std::nullopt},
      {R"({"memoryGb": null, "closeLauncherOnGameStart": "no"})", std::nullopt, 6, true, std::nullopt},
      {R"({"closeLauncherOnGameStart": false, "shaders": true})", std::nullopt, 6, false, true},
      {R"({"shaders": 1})", std::nullopt, 6, true, std::nullopt},
      {R"({"installPath": "   "})", std::nullopt, 6, true, std::nullopt},
      {R"({"installPath": "  D:\\Games\\Orlune \t\n"})", fs::path("D:\\Games\\Orlune"), 6, true,
       std::nullopt},
      {"{\"installPath\": \"\u3000/games/o\u3000\"}", fs::path("/games/o"), 6, true, std::nullopt},
      {R"({"installPath": 5, "memoryGb": 4})", std::nullopt, 4, true, std::nullopt},
      {R"([{"memoryGb": 8}])", std::nullopt, 6, true, std::nullopt},
      {R"(not json)", std::nullopt, 6, true, std::nullopt},
      {R"({"other": 1, "memoryGb": 4})", std::nullopt, 4, true, std::nullopt},
  };
  // Every row reuses the same file, and each write replaces the one before it.
  for (const auto& c : cases) {
    write_settings(c.json);
    Settings s = load_settings();
    // Streaming the row's JSON names the failing case in the test output.
    EXPECT_EQ(s.install_path, c.install_path) << c.json;
    EXPECT_EQ(s.memory_gb, c.memory) << c.json;
    EXPECT_EQ(s.close_launcher_on_game_start, c.hide) << c.json;
    EXPECT_EQ(s.shaders, c.shaders) << c.json;
  }
}

// A missing file loads as defaults, and loading creates no user-data folder, not even an empty
// one.
TEST(LoadSettings, MissingFileGivesDefaultsAndCreatesNothing) {
  EXPECT_EQ(load_settings(), Settings{});
  EXPECT_FALSE(fs::exists(test::sandbox_user_data()));
}

// A first save writes keys in alphabetical order with two-space indentation. An unset install path
// is written as null, and unset shaders are left out entirely.
TEST(UpdateSettings, GoldenBytesOfAFirstSave) {
  SettingsPatch patch;
  patch.memory_gb = 4;
  auto saved = update_settings(patch);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(settings_bytes(),
            "{\n  \"closeLauncherOnGameStart\": true,\n  \"installPath\": null,\n  \"memoryGb\": 4\n}");
  EXPECT_EQ(saved->memory_gb, 4u);
}

// A patched install path is made absolute and lexically normal: "games/../orlune" is stored as
// current_path()/"orlune". Shaders take three patch states: leaving the member unset keeps the
// stored value, a bool sets it, and ShadersClear removes it.
TEST(UpdateSettings, FullRecordAndShaderThreeWays) {
  SettingsPatch patch;
  patch.install_path = fs::path("games/../orlune");
  patch.close_launcher_on_game_start = false;
  patch.shaders = true;
  ASSERT_TRUE(update_settings(patch));
  EXPECT_EQ(settings_bytes(), "{\n  \"closeLauncherOnGameStart\": false,\n  \"installPath\": " +
                                  test::json_path(fs::current_path() / "orlune") +
                                  ",\n  \"memoryGb\": 6,\n  \"shaders\": true\n}");

  ASSERT_TRUE(update_settings(SettingsPatch{}));  // unchanged keeps the stored flag
  EXPECT_EQ(load_settings().shaders, true);

  SettingsPatch clear;
  // Clearing removes the key from the file instead of writing false or null.
  clear.shaders = ShadersClear{};
  ASSERT_TRUE(update_settings(clear));
  EXPECT_EQ(settings_bytes().find("shaders"), std::string::npos);
}

// A path already in the file is written back as stored, even when relative, unlike a patched one.
// The unknown "extra" member is dropped by the save.
TEST(UpdateSettings, StoredInstallPathIsWrittenBackUnchanged) {
  write_settings(R"({"installPath": "relative/stays", "memoryGb": 8, "extra": [1]})");
  ASSERT_TRUE(update_settings(SettingsPatch{}));
  EXPECT_EQ(settings_bytes(),
            "{\n  \"closeLauncherOnGameStart\": true,\n  \"installPath\": \"relative/stays\",\n  "
            "\"memoryGb\": 8\n}");
}

// The stored 7.9 loads as 7, which is not 4, 6 or 8. Any save that leaves memory alone is
// therefore refused, and so is a patch of 5. Both refusals leave the file byte for byte. A patch
// of 8 passes and still keeps closeLauncherOnGameStart false from the file.
TEST(UpdateSettings, MemoryRuleRefusesAndLeavesTheFileAsItWas) {
  const std::string stored = R"({"memoryGb": 7.9, "closeLauncherOnGameStart": false})";
  write_settings(stored);
  SettingsPatch hide;
  hide.close_launcher_on_game_start = true;
  auto refused = update_settings(hide);
  ASSERT_FALSE(refused);
  // A refusal gives a fixed user-facing message, not a system error text.
  EXPECT_EQ(refused.error(), "지원하는 메모리 설정은 4GB, 6GB, 8GB입니다.");
  EXPECT_EQ(settings_bytes(), stored);

  SettingsPatch five;
  five.memory_gb = 5;
  EXPECT_FALSE(update_settings(five));
  EXPECT_EQ(settings_bytes(), stored);

  SettingsPatch eight;
  eight.memory_gb = 8;
  ASSERT_TRUE(update_settings(eight));
  EXPECT_EQ(load_settings().memory_gb, 8u);
  EXPECT_FALSE(load_settings().close_launcher_on_game_start);
}

// The bytes 0xFF 0xFE are not UTF-8, yet the save must still succeed.
TEST(UpdateSettings, PathThatIsNotUtf8StillSaves) {
  SettingsPatch patch;
  patch.install_path = fs::path("/games/\xff\xfe");
  ASSERT_TRUE(update_settings(patch));
  // (Windows keeps such bytes as the characters of its code page.)
  if (test::ON_WINDOWS) {
    EXPECT_TRUE(load_settings().install_path.has_value());
  } else {
    // Off Windows, each byte that is not UTF-8 is written as U+FFFD, whose UTF-8 form is EF BF BD.
    EXPECT_NE(settings_bytes().find("/games/\xEF\xBF\xBD\xEF\xBF\xBD"), std::string::npos);
  }
}

// A regular file named blocker makes creating blocker/sub as the user-data folder fail. The error
// must carry the system's text with its "(os error " code.
TEST(UpdateSettings, FailureToCreateTheFolderIsTheSystemText) {
  test::write_file(test::sandbox_root() / "blocker", "file");
  test::EnvGuard data("ORLUNE_USER_DATA", (test::sandbox_root() / "blocker" / "sub").string());
  auto result = update_settings(SettingsPatch{});
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("(os error "), std::string::npos) << result.error();
}

TEST(UpdateSettings, AFileThatCannotBeReadIsNotReplacedByDefaults) {
  // A link that points at itself exists but cannot be opened; saving over it would lose the file.
  fs::create_directories(test::sandbox_user_data());
  // make_link returns a reason when links cannot be made here, and then the test is skipped.
  if (auto no_link = test::make_link("settings.json", settings_path())) GTEST_SKIP() << *no_link;
  SettingsPatch patch;
  patch.memory_gb = 8;
  auto result = update_settings(patch);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("(os error "), std::string::npos) << result.error();
  // The link itself is still in place; no regular file was saved over it.
  EXPECT_TRUE(test::is_link(settings_path()));
  // Loading a file that cannot be opened falls back to defaults.
  EXPECT_EQ(load_settings(), Settings{});
}

// The launcher log's lines of one level that name the broken settings file.
std::vector<std::string> broken_file_lines(std::string_view level) {
  std::vector<std::string> lines;
  for (auto& line : test::launcher_log_lines()) {
    // Only lines of the given level that begin with the broken-file marker count; all other log
    // lines are ignored.
    if (line.starts_with("[" + std::string(level) + "] 설정 파일 손상")) lines.push_back(std::move(line));
  }
  return lines;
}

// The closing brace cut off: the player's install folder is still there to read.
const std::string TRUNCATED =
    "{\n  \"closeLauncherOnGameStart\": true,\n  \"installPath\": \"/games/orlune\",\n  \"memoryGb\": 8\n";

// A truncated file still loads the members it holds. The first save copies the exact bytes aside,
// overwriting an older copy, and logs one WARN line. Once the file is valid again, a later save
// neither touches the copy nor logs again.
TEST(UpdateSettings, ABrokenFileIsKeptBeforeTheFirstSaveOverIt) {
  write_settings(TRUNCATED);
  // This stale copy must be replaced by the new one.
  test::write_file(broken_settings_path(), "an older copy");
  Settings recovered;
  recovered.install_path = fs::path("/games/orlune");
  recovered.memory_gb = 8;
  EXPECT_EQ(load_settings(), recovered);

  // The save keeps what the file still held; the rest is the patch's.
  SettingsPatch four;
  four.memory_gb = 4;
  ASSERT_TRUE(update_settings(four));
  EXPECT_EQ(test::read_file(broken_settings_path()), TRUNCATED);
  EXPECT_EQ(load_settings().memory_gb, 4u);
  EXPECT_EQ(load_settings().install_path, fs::path("/games/orlune"));
  // The warning names the settings file and its copy, separated by " · ".
  const std::string warning = "[WARN] 설정 파일 손상 · " + settings_path().string() + " · 사본 " +
                              broken_settings_path().string() + " · 기본 설정 사용";
  EXPECT_EQ(broken_file_lines("WARN"), std::vector<std::string>{warning});

  // The file is settings again: the next save leaves the copy alone.
  const std::uint64_t copy = test::inode_of(broken_settings_path());
  SettingsPatch six;
  six.memory_gb = 6;
  ASSERT_TRUE(update_settings(six));
  EXPECT_EQ(test::inode_of(broken_settings_path()), copy);
  EXPECT_EQ(test::read_file(broken_settings_path()), TRUNCATED);
  EXPECT_EQ(broken_file_lines("WARN").size(), 1u);
}

// A member of a broken file is kept only when its value was complete before the fault. An
// unfinished string drops the member. Of repeated keys, the last complete one wins: "/b" when it
// closed, "/a" when it was cut. In "01" the 0 has a byte after it, so it counts and memory is 0.
// Text after a whole object, or after a NUL, leaves the first object's members. Nested members, a
// top-level array or string, and a string that is not UTF-8 give nothing.
TEST(LoadSettings, ABrokenFileKeepsTheMembersReadWholeBeforeTheFault) {
  struct Case {
    std::string json;
    std::optional<fs::path> install_path;
    std::uint32_t memory;
    bool hide;
    std::optional<bool> shaders;
  };
  const std::vector<Case> cases = {
      {R"({"installPath": "/games/orlune", "memo)", fs::path("/games/orlune"), 6, true, std::nullopt},
      {R"({"installPath": "/games/orlune")", fs::path("/games/orlune"), 6, true, std::nullopt},
      {R"({"installPath": "/games/orl)", std::nullopt, 6, true, std::nullopt},
      {R"({"installPath": "/games/orlune\)", std::nullopt, 6, true, std::nullopt},
      {R"({"closeLauncherOnGameStart": false, "installPath": "  /games/o  ", )", fs::path("/games/o"), 6,
       false, std::nullopt},
      {R"({"installPath": "/a", "installPath": "/b", "x)", fs::path("/b"), 6, true, std::nullopt},
      {R"({"installPath": "/a", "installPath": "/b)", fs::path("/a"), 6, true, std::nullopt},
      // A number at the very end may be the start of a longer one.
      {R"({"memoryGb": 8)", std::nullopt, 6, true, std::nullopt},
      {R"({"memoryGb": 8 )", std::nullopt, 8, true, std::nullopt},
      {"{\"memoryGb\": 8,\n  \"shade", std::nullopt, 8, true, std::nullopt},
      {R"({"installPath":"/a","memoryGb":4,"closeLaunche)", fs::path("/a"), 4, true, std::nullopt},
      {R"({"memoryGb": 8, "installPath": "/a 4)", std::nullopt, 8, true, std::nullopt},
      {R"({"memoryGb": 4, x1)", std::nullopt, 4, true, std::nullopt},
      {R"({"memoryGb": 01)", std::nullopt, 0, true, std::nullopt},
      {R"({"memoryGb": 4, "closeLauncherOnGameStart": fal)", std::nullopt, 4, true, std::nullopt},
      {R"({"shaders": true, "memoryGb": 4.5e0, "x": 1)", std::nullopt, 4, true, true},
      // The same type checks as a valid file's.
      {R"({"installPath": 5, "memoryGb": "8", "shaders": 1, "closeLauncherOnGameStart": null,)", std::nullopt,
       6, true, std::nullopt},
      {R"({"installPath": {"path": "/no"}, "y)", std::nullopt, 6, true, std::nullopt},
      {R"({"installPath": "/a", "extra": {"deep": [1, {"installPath": "/no"}]}, "shaders": false, "z)",
       fs::path("/a"), 6, true, false},
      {R"({"installPath": "/a", "extra": {"deep": [1, {"installPath": "/no")", fs::path("/a"), 6, true,
       std::nullopt},
      {R"({"installPath": "/a"} trailing)", fs::path("/a"), 6, true, std::nullopt},
      {std::string(R"({"installPath": "/a"})") + '\0' + R"({"installPath": "/b"})", fs::path("/a"), 6, true,
       std::nullopt},
      {R"([{"installPath": "/a"}, )", std::nullopt, 6, true, std::nullopt},
      {R"("installPath")", std::nullopt, 6, true, std::nullopt},
      {"{\"installPath\": \"/games/\xff\"}", std::nullopt, 6, true, std::nullopt},
  };
  for (const auto& c : cases) {
    write_settings(c.json);
    Settings s = load_settings();
    EXPECT_EQ(s.install_path, c.install_path) << c.json;
    EXPECT_EQ(s.memory_gb, c.memory) << c.json;
    EXPECT_EQ(s.close_launcher_on_game_start, c.hide) << c.json;
    EXPECT_EQ(s.shaders, c.shaders) << c.json;
    // parse_settings on the same bytes must agree with load_settings.
    EXPECT_EQ(parse_settings(c.json), s) << c.json;
  }
}

// Every cut of a valid file keeps exactly the members whose value was whole before the cut: any
// value with its last byte, a number only with a byte after it (it may be the start of a longer one).
TEST(LoadSettings, EveryCutOfAValidFileKeepsTheMembersWholeBeforeIt) {
  // One member of the file to build. number marks a value that needs a following byte before it
  // counts as whole.
  struct Member {
    const char* key;
    const char* value;  // as the file writes it
    bool number;
  };
  // The whitespace the layout puts around its members.
  struct Layout {
    std::vector<Member> members;
    const char* colon;    // between a key and its value
    const char* between;  // after each comma
    const char* around;   // after the opening brace and before the closing one
  };
  // Three layouts that vary spacing and member order. They include an escaped quote inside the
  // path and a memory written as "4.0E+0".
  const std::vector<Layout> layouts = {
      {{{"installPath", "\"/games/orlune\"", false},
        {"memoryGb", "8", true},
        {"shaders", "false", false},
        {"closeLauncherOnGameStart", "false", false}},
       ": ",
       "\n  ",
       "\n"},
      {{{"installPath", "\"/games/o\\\"r\"", false},
        {"memoryGb", "4", true},
        {"closeLauncherOnGameStart", "false", false},
        {"shaders", "true", false}},
       ":",
       "",
       ""},
      {{{"closeLauncherOnGameStart", "false", false},
        {"shaders", "true", false},
        {"installPath", "\"/g\"", false},
        {"memoryGb", "4.0E+0", true}},
       " : ",
       " ",
       ""},
  };
  // Builds the full file and records, for each member, the offset just past its value.
  for (const auto& layout : layouts) {
    std::string file = "{" + std::string(layout.around);
    std::vector<std::size_t> value_ends;
    for (std::size_t i = 0; i < layout.members.size(); ++i) {
      if (i) file += "," + std::string(layout.between);
      file += "\"" + std::string(layout.members[i].key) + "\"" + layout.colon + layout.members[i].value;
      value_ends.push_back(file.size());
    }
    file += std::string(layout.around) + "}";
    // The value each member takes when the file is whole; a cut either keeps it or leaves the
    // default.
    const Settings whole = parse_settings(file);
    // Every prefix is tried, from the empty file up to the whole one inclusive.
    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
      const std::string text = file.substr(0, cut);
      SCOPED_TRACE(text);
      Settings expected;
      for (std::size_t i = 0; i < layout.members.size(); ++i) {
        const Member& member = layout.members[i];
        // For example, in the first layout "8" ends at value_ends[1]. The memory counts only once
        // the cut also keeps the comma after it.
        if (cut < value_ends[i] + (member.number ? 1 : 0)) continue;
        const std::string_view key = member.key;
        if (key == "installPath") expected.install_path = whole.install_path;
        if (key == "memoryGb") expected.memory_gb = whole.memory_gb;
        if (key == "shaders") expected.shaders = whole.shaders;
        if (key == "closeLauncherOnGameStart")
          expected.close_launcher_on_game_start = whole.close_launcher_on_game_start;
      }
      write_settings(text);
      EXPECT_EQ(parse_settings(text), expected);
      EXPECT_EQ(load_settings(), expected);
      // Removing the previous cut's copy lets the checks below see only this cut's copy.
      fs::remove(broken_settings_path());
      // A save with an empty patch must keep exactly the members the cut kept.
      ASSERT_TRUE(update_settings(SettingsPatch{}));
      EXPECT_EQ(load_settings(), expected);
      // Every shorter prefix, the empty one included, is broken and copied aside. Only the whole
      // file makes no copy.
      if (cut < file.size()) {
        EXPECT_EQ(test::read_file(broken_settings_path()), text);
      } else {
        EXPECT_FALSE(fs::exists(broken_settings_path()));
      }
    }
  }
}

// Saving over a broken file keeps what it still held. In the first row "fa" is cut, so close stays
// at its default true. In the second row the path is cut and saved as null, while close false
// survives.
TEST(UpdateSettings, ASaveOverABrokenFileKeepsWhatItStillHeld) {
  struct Case {
    std::string stored;
    std::string saved;
  } cases[] = {
      {R"({"installPath": "/games/orlune", "closeLauncherOnGameStart": fa)",
       "{\n  \"closeLauncherOnGameStart\": true,\n  \"installPath\": \"/games/orlune\",\n  \"memoryGb\": "
       "8\n}"},
      {R"({"closeLauncherOnGameStart": false, "installPath": "/games/orl)",
       "{\n  \"closeLauncherOnGameStart\": false,\n  \"installPath\": null,\n  \"memoryGb\": 8\n}"},
  };
  for (const auto& c : cases) {
    write_settings(c.stored);
    SettingsPatch eight;
    eight.memory_gb = 8;
    ASSERT_TRUE(update_settings(eight)) << c.stored;
    EXPECT_EQ(test::read_file(broken_settings_path()), c.stored);
    EXPECT_EQ(settings_bytes(), c.saved);
  }
}

// A valid object padded to the given size with a member no setting reads.
std::string padded_settings(std::size_t size) {
  // size must be at least the length of text and end together, since the padding length is their
  // difference.
  std::string text = R"({"installPath": "/games/orlune", "pad": ")";
  const std::string end = "\"}";
  text.append(size - text.size() - end.size(), 'x');
  return text + end;
}

// A file of exactly SETTINGS_MAX_BYTES is read normally. One byte more makes it broken as a whole:
// nothing is recovered, the whole file is copied aside, one more warning is logged, and the save
// writes defaults.
TEST(UpdateSettings, AFileBeyondTheBoundIsBrokenAndMovedAsideWhole) {
  struct Case {
    std::size_t size;
    bool broken;
  } cases[] = {{SETTINGS_MAX_BYTES, false}, {SETTINGS_MAX_BYTES + 1, true}, {4 * SETTINGS_MAX_BYTES, true}};
  std::size_t warnings = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // The copy from the previous case is removed, so the no-copy branch really checks this case.
    fs::remove(broken_settings_path());
    const std::string text = padded_settings(c.size);
    write_settings(text);
    EXPECT_EQ(parse_settings(text).install_path,
              c.broken ? std::nullopt : std::optional(fs::path("/games/orlune")));
    EXPECT_EQ(load_settings(), parse_settings(text));
    ASSERT_TRUE(update_settings(SettingsPatch{}));
    if (c.broken) {
      EXPECT_EQ(test::read_file(broken_settings_path()), text);
      EXPECT_EQ(broken_file_lines("WARN").size(), ++warnings);
      EXPECT_EQ(load_settings(), Settings{});
    } else {
      EXPECT_FALSE(fs::exists(broken_settings_path()));
      EXPECT_EQ(load_settings().install_path, fs::path("/games/orlune"));
    }
  }
}

// Each of these counts as broken, and the save still succeeds: an array, text that is not JSON, a
// string that is not UTF-8, an empty file, and text after the object. The copy holds the exact
// bytes, with one warning each.
TEST(UpdateSettings, EveryFileThatIsNoJsonObjectIsKept) {
  const std::string kinds[] = {"[{\"memoryGb\": 8}]", "not json", "{\"installPath\": \"/games/\xff\"}", "",
                               "{\"memoryGb\": 8} trailing"};
  std::size_t warnings = 0;
  for (const auto& bytes : kinds) {
    write_settings(bytes);
    ASSERT_TRUE(update_settings(SettingsPatch{})) << bytes;
    EXPECT_EQ(test::read_file(broken_settings_path()), bytes);
    EXPECT_EQ(broken_file_lines("WARN").size(), ++warnings) << bytes;
  }
}

// No file, an empty object, wrong-typed members and a full valid file all count as valid. None of
// them makes a copy or logs a warning.
TEST(UpdateSettings, AValidFileMakesNoCopy) {
  const std::optional<std::string> files[] = {std::nullopt, "{}", R"({"memoryGb": "8", "installPath": 5})",
                                              R"({"installPath": "/games/orlune", "memoryGb": 8})"};
  for (const auto& bytes : files) {
    fs::remove(settings_path());
    if (bytes) write_settings(*bytes);
    ASSERT_TRUE(update_settings(SettingsPatch{})) << bytes.value_or("no file");
    EXPECT_FALSE(fs::exists(broken_settings_path())) << bytes.value_or("no file");
  }
  EXPECT_TRUE(broken_file_lines("WARN").empty());
}

// The copy's path is a non-empty folder, so the broken file cannot be kept aside. The save is then
// refused with BROKEN_SETTINGS_NOT_KEPT_ERROR and the system text. The file stays as it was, one
// ERROR line is logged instead of a WARN, and no temporary file is left.
TEST(UpdateSettings, ABrokenFileThatCannotBeKeptIsNotSavedOver) {
  write_settings(TRUNCATED);
  // Giving the folder a child makes it non-empty, so it cannot simply be replaced.
  fs::create_directories(broken_settings_path() / "in the way");
  SettingsPatch four;
  four.memory_gb = 4;
  auto refused = update_settings(four);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with(BROKEN_SETTINGS_NOT_KEPT_ERROR)) << refused.error();
  EXPECT_NE(refused.error().find("(os error "), std::string::npos) << refused.error();
  EXPECT_EQ(settings_bytes(), TRUNCATED);
  EXPECT_EQ(broken_file_lines("ERROR").size(), 1u);
  EXPECT_TRUE(broken_file_lines("WARN").empty());
  for (const auto& entry : fs::directory_iterator(test::sandbox_user_data())) {
    EXPECT_TRUE(entry.path() == settings_path() || entry.path() == broken_settings_path() ||
                entry.path().filename() == "logs")
        << entry.path() << " is left behind";
  }
}

// Odd threads set memory to 8 and even ones set close to false. Each save merges over the stored
// file, so both changes survive only if no two saves interleave their read and write.
TEST(UpdateSettings, OverlappingSavesAreSerialised) {
  std::vector<std::jthread> savers;
  for (int i = 0; i < 8; ++i) {
    savers.emplace_back([i] {
      SettingsPatch patch;
      if (i % 2)
        patch.memory_gb = 8;
      else
        patch.close_launcher_on_game_start = false;
      ASSERT_TRUE(update_settings(patch));
    });
  }
  // Destroying the jthreads joins them all before the file is checked.
  savers.clear();
  Settings s = load_settings();
  EXPECT_EQ(s.memory_gb, 8u);
  EXPECT_FALSE(s.close_launcher_on_game_start);
  for (const auto& entry : fs::directory_iterator(test::sandbox_user_data())) {
    EXPECT_EQ(entry.path().filename(), "settings.json") << "no temporary file is left behind";
  }
}

// A game folder under user data holding the platform marker is adopted as the install path and
// saved. An install path already set is returned unchanged.
TEST(AdoptDefaultInstallPath, Table) {
  fs::path game = test::sandbox_user_data() / "game";
  // Only the platform marker: adopted and saved.
  test::write_file(game / ".orlune-platform.json", "{}");
  Settings adopted = adopt_default_install_path(load_settings());
  EXPECT_EQ(adopted.install_path, game);
  EXPECT_EQ(load_settings().install_path, game);

  // An install folder already set stays.
  Settings chosen;
  chosen.install_path = "/elsewhere";
  EXPECT_EQ(adopt_default_install_path(chosen).install_path, fs::path("/elsewhere"));
}

// Without a marker the settings come back as they were and no file is written. With the stored
// memory 5, every save is refused, and the loaded settings are returned unchanged.
TEST(AdoptDefaultInstallPath, NoMarkerOrFailingSaveKeepsTheSettings) {
  EXPECT_EQ(adopt_default_install_path(Settings{}), Settings{});
  EXPECT_FALSE(fs::exists(settings_path()));

  test::write_file(test::sandbox_user_data() / "game" / ".orlune-client.json", "{}");
  write_settings(R"({"memoryGb": 5})");  // blocks every save
  Settings loaded = load_settings();
  EXPECT_EQ(adopt_default_install_path(loaded), loaded);
}

}  // namespace
}  // namespace orlune::settings
