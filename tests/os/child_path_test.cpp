/*
 * Checks how a path becomes text that a child Java process can read under the system code page.
 * The full path comes first, then a short form, then (for child_path_text only) a path relative to
 * the working folder, and otherwise a refusal that names the first folder the code page cannot
 * write. Most tests install fake facts through use_ascii_code_page: a code page that holds ASCII
 * alone, and short forms taken from a fixed map. This keeps the results the same on every machine.
 * The SystemCodePage tests set the system code pages directly and, on Windows, also check the
 * system's own tables.
 */
#include "os/child_path.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "os/code_page.hpp"
#include "os/os.hpp"
#include "support/guards.hpp"
#include "support/platform_facts.hpp"
#include "support/wine.hpp"

namespace orlune::os {
namespace {

namespace fs = std::filesystem;

// Every byte below 0x80, so any UTF-8 multibyte character makes this false (all its bytes have the
// high bit set); empty text is true.
bool ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A code page of ASCII alone, and the short forms of the table.
void use_ascii_code_page(std::map<fs::path, fs::path> short_forms = {}) {
  // The lambda captures the map by value, so the facts stay valid after this returns; a path
  // missing from the map has no short form, as on a volume without short names.
  set_code_page_facts_for_test({ascii, [short_forms](const fs::path& path) -> std::optional<fs::path> {
                                  auto found = short_forms.find(path);
                                  if (found == short_forms.end()) return std::nullopt;
                                  return found->second;
                                }});
}

// Turns the UTF-8 literals (Korean, accented) into paths the same way on every platform.
fs::path u8(std::string_view text) {
  return path_from_utf8(text);
}

TEST(ChildPathText, TakesTheFirstFormThatTheCodePageHolds) {
  // full_path makes the base absolute, so expected values match the full paths that
  // child_path_text returns.
  const fs::path base = *full_path(test::sandbox_root());
  const fs::path hangul = base / u8("홍길동 café");
  struct Case {
    const char* name;
    fs::path path;
    fs::path working_dir;
    std::optional<fs::path> expected;  // nullopt: refused
  };
  // Traces: "beside the working folder" shares hangul with its working folder, climbs two levels
  // out of downloads/neoforge-install, then enters game, giving ../../game. "a name of its own
  // unheld" would be 게임/x.jar relative to base, which is still non-ASCII, so it is refused.
  const Case cases[] = {
      {"held full path", base / "game" / "x.jar", hangul, base / "game" / "x.jar"},
      {"held short form", hangul / "x.jar", base / "cwd", base / "HONG~1" / "x.jar"},
      {"inside the working folder", hangul / "game" / "libraries" / "x.jar", hangul / "game",
       fs::path("libraries") / "x.jar"},
      {"the working folder itself", hangul / "game", hangul / "game", "."},
      {"beside the working folder", hangul / "game", hangul / "downloads" / "neoforge-install",
       fs::path("..") / ".." / "game"},
      {"a name of its own unheld", base / u8("게임") / "x.jar", base, std::nullopt},
      // Java reads a relative path against its own working folder, not the launcher's.
      {"held relative path", fs::path("game") / "x.jar", hangul, *full_path(fs::path("game") / "x.jar")},
      {"held path with dots", base / "game" / ".." / "x.jar", hangul, base / "x.jar"},
      {"no common unheld part", base / u8("게임") / "x.jar", hangul, std::nullopt},
  };
  // Only hangul/x.jar has a short form, so every other non-ASCII path must go relative or be
  // refused.
  use_ascii_code_page({{hangul / "x.jar", base / "HONG~1" / "x.jar"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = child_path_text(c.path, c.working_dir);
    // A nullopt expectation means the call must fail; the wording of the refusal is checked in its
    // own test.
    if (!c.expected) {
      ASSERT_FALSE(text);
      continue;
    }
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, path_to_utf8(*c.expected));
  }
}

// Unlike child_path_text, no relative form is ever tried. A short form of an ancestor (here
// hangul) is used with the rest of the path appended.
TEST(ChildFullPathText, FullNameElseShortNameNeverRelative) {
  const fs::path base = *full_path(test::sandbox_root());
  const fs::path hangul = base / u8("홍길동");
  struct Case {
    const char* name;
    fs::path path;
    std::optional<fs::path> expected;  // nullopt: refused
  };
  const Case cases[] = {
      {"held full path", base / "game" / "natives", base / "game" / "natives"},
      {"held relative path", fs::path("game") / "natives", *full_path(fs::path("game") / "natives")},
      {"held short form", hangul / "game" / "natives", base / "HONG~1" / "game" / "natives"},
      // Inside a working folder a relative form would be held; a native library is not looked up there.
      {"no short form", base / u8("게임") / "natives", std::nullopt},
  };
  use_ascii_code_page({{hangul, base / "HONG~1"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = child_full_path_text(c.path);
    if (!c.expected) {
      ASSERT_FALSE(text);
      // The refusal names the first folder the code page lacks (base/게임), not the whole path.
      EXPECT_TRUE(text.error().ends_with(": " + path_to_utf8(base / u8("게임")))) << text.error();
      continue;
    }
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, path_to_utf8(*c.expected));
  }
}

// The deepest unheld folder is 게임 and the file lies below it, yet the message ends with
// base/users/홍길동, the first component that is not ASCII.
TEST(ChildPathText, RefusalNamesTheFirstFolderThatTheCodePageLacks) {
  const fs::path base = *full_path(test::sandbox_root());
  use_ascii_code_page();
  auto text = child_path_text(base / "users" / u8("홍길동") / u8("게임") / "x.jar", base / "cwd");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(),
            "폴더 이름에 이 PC의 시스템 언어로 나타낼 수 없는 문자가 있어 Java가 폴더를 찾지 못합니다. 폴더 "
            "이름을 바꾸거나 다른 폴더를 선택해 주세요: " +
                path_to_utf8(base / "users" / u8("홍길동")));
}

TEST(ChildProgramPath, FullNameElseShortNameElseRefused) {
  const fs::path base = *full_path(test::sandbox_root());
  const fs::path held = base / "runtime" / "bin" / "java";
  const fs::path unheld = base / u8("홍길동") / "bin" / "java";
  const fs::path other = base / u8("김철수") / "bin" / "java";
  const fs::path yet_to_install = base / u8("김영희");
  // The map entry for other is other itself, as a volume without short names answers.
  // yet_to_install maps only the folder that exists so far.
  use_ascii_code_page(
      {{unheld, base / "HONG~1" / "bin" / "java"}, {other, other}, {yet_to_install, base / "KIM~1"}});
  EXPECT_EQ(child_program_path(held).value_or("refused"), held);
  // The full path, not the caller's spelling of it.
  EXPECT_EQ(child_program_path(base / "runtime" / u8("é") / ".." / "bin" / "java").value_or("refused"), held);
  EXPECT_EQ(child_program_path(unheld).value_or("refused"), base / "HONG~1" / "bin" / "java");
  // Only its folder exists yet: its short name, then the rest.
  EXPECT_EQ(child_program_path(yet_to_install / "runtime" / "java").value_or("refused"),
            base / "KIM~1" / "runtime" / "java");
  // A volume without short names gives the long name back.
  auto refused = child_program_path(other);
  ASSERT_FALSE(refused);
  // The refusal names the first unheld folder, not bin or java below it.
  EXPECT_TRUE(refused.error().ends_with(": " + path_to_utf8(base / u8("김철수")))) << refused.error();
}

// A refusal comes only when a whole folder name ends in '!'. A '!' in the middle or at the start
// of a name, or anywhere in the file name, passes.
TEST(ClassPathFile, AFolderNameEndingWithABangIsRefused) {
  const fs::path base = *full_path(test::sandbox_root());
  struct Case {
    fs::path file;
    std::optional<fs::path> named;  // the folder the refusal names
  };
  const Case cases[] = {
      {base / "games!" / "libraries" / "x.jar", base / "games!"},
      {base / "a" / "!" / "x.jar", base / "a" / "!"},
      {base / "a" / "b!c" / "x.jar", std::nullopt},
      {base / "a" / "!b" / "x.jar", std::nullopt},
      {base / "a" / "x!.jar", std::nullopt},
      {base / "a" / "x.jar!", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(path_to_utf8(c.file));
    auto checked = check_class_path_file(c.file);
    if (!c.named) {
      EXPECT_TRUE(checked) << checked.error();
      continue;
    }
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(),
              "폴더 이름이 느낌표(!)로 끝나면 Java가 그 안의 파일을 읽지 못합니다. 폴더 이름을 바꾸거나 다른 "
              "폴더를 선택해 주세요: " +
                  path_to_utf8(*c.named));
  }
}

// code_page_of takes the ACP value only when it is bare decimal digits naming a code page in
// range, and otherwise falls back to the locale. Traces: "65001 " has a blank and gives 1252;
// "000949" is refused even though it equals 949; "0", "1" and "65536" are rejected. With neither
// source, it falls back to 20127.
TEST(SystemCodePage, TheCodePageOfProgramsWithoutAManifestFirstTheLocalesAfter) {
  struct Case {
    const char* name;
    SystemCodePages pages;
    unsigned expected;
  };
  const Case cases[] = {
      {"Korean", {"949", 949}, 949},
      {"English", {"1252", 1252}, 1252},
      // Windows' "Use Unicode UTF-8 for worldwide language support": the locale keeps its own.
      {"UTF-8 option on a Korean locale", {"65001", 949}, 65001},
      {"UTF-8 option on an English locale", {"65001", 1252}, 65001},
      {"no ACP value", {std::nullopt, 949}, 949},
      {"empty ACP value", {"", 1252}, 1252},
      {"ACP value of no number", {"utf8", 949}, 949},
      {"ACP value with a blank", {"65001 ", 1252}, 1252},
      {"signed ACP value", {"+949", 1252}, 1252},
      {"the process's own code page", {"0", 1252}, 1252},
      {"the OEM code page", {"1", 949}, 949},
      {"past the last code page", {"65536", 949}, 949},
      {"six digits", {"000949", 1252}, 1252},
      {"nothing named", {std::nullopt, 0}, 20127},
      {"a locale of no code page", {"x", 0}, 20127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(code_page_of(c.pages), c.expected);
    // The same pages are fed to system_code_page, so the pure function and the installed state
    // must agree.
    set_system_code_pages_for_test(c.pages);
    EXPECT_EQ(system_code_page(), c.expected);
    // Holding and converting use Windows' tables, so they are checked there alone.
    if (!test::ON_WINDOWS) continue;
    // What the code page then holds, by the system's own tables.
    const bool utf8 = c.expected == 65001;
    EXPECT_EQ(system_code_page_holds("홍길동"), utf8 || c.expected == 949);
    EXPECT_EQ(system_code_page_holds("café"), utf8 || c.expected == 1252);
    EXPECT_EQ(system_code_page_holds("😀"), utf8);
    // A character the code page lacks converts to '?'.
    EXPECT_EQ(to_system_code_page("홍"), utf8 ? "홍" : c.expected == 949 ? "\xC8\xAB" : "?");
  }
}

// With the UTF-8 option Java reads every path as it is: no short form, no relative one.
TEST(SystemCodePage, UnderTheUtf8OptionEveryPathIsHeldAsItIs) {
  const fs::path base = *full_path(test::sandbox_root());
  const fs::path folder = base / u8("홍길동 café 😀") / u8("게임");
  fs::create_directories(folder / "bin");
  // Counts short-form lookups, so the UTF-8 case can show that none is ever made; holding follows
  // the code pages each case sets.
  int short_forms = 0;
  set_code_page_facts_for_test({system_code_page_holds, [&](const fs::path& path) {
                                  ++short_forms;
                                  return short_path(path);
                                }});
  struct Case {
    const char* name;
    SystemCodePages pages;
    bool held_as_it_is;
  };
  const Case cases[] = {
      {"UTF-8 option", {"65001", 949}, true},
      // Windows' own tables lack the emoji in both.
      {"Korean", {"949", 949}, !test::ON_WINDOWS},
      {"English", {"1252", 1252}, !test::ON_WINDOWS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_system_code_pages_for_test(c.pages);
    short_forms = 0;
    const std::string full = path_to_utf8(folder / "bin");
    auto text = child_path_text(folder / "bin", base);
    auto natives = child_full_path_text(folder / "bin");
    auto program = child_program_path(folder / "bin" / "java");
    // Off Windows all three cases expect the path as it is.
    if (c.held_as_it_is) {
      EXPECT_EQ(text.value_or("refused"), full);
      EXPECT_EQ(natives.value_or("refused"), full);
      EXPECT_EQ(program.value_or("refused"), folder / "bin" / "java");
      EXPECT_EQ(short_forms, 0);
    } else {
      // value_or(full) makes a refusal equal full, so each call here must succeed with a spelling
      // other than the full path.
      EXPECT_NE(text.value_or(full), full);
      EXPECT_NE(natives.value_or(full), full);
      EXPECT_NE(program.value_or(folder / "bin" / "java"), folder / "bin" / "java");
    }
  }
}

#ifdef _WIN32
TEST(SystemCodePage, TheSystemNamesTheCodePageItGivesPrograms) {
  const SystemCodePages pages = read_system_code_pages();
  // The locale alone must name a real code page, not the fallback.
  EXPECT_NE(code_page_of({std::nullopt, pages.locale}), 20127u) << pages.locale;
  // Wine's value is that of whichever program first ran under the locale: not read there.
  if (test::under_wine()) {
    EXPECT_EQ(pages.ansi_value, std::nullopt);
  } else {
    ASSERT_TRUE(pages.ansi_value);
    // When the system gives an ACP value, it must be exactly the decimal text of the code page
    // chosen.
    EXPECT_EQ(std::to_string(code_page_of(pages)), *pages.ansi_value);
  }
}

// The system's own answers, in the code page this run has (the one of Wine's locale).
TEST(SystemCodePage, HoldsWhatItsCharactersAreAndWritesItsOwnBytes) {
  const unsigned code_page = system_code_page();
  // When set, this variable pins the code page the run must have, so a wrong locale fails instead
  // of skipping.
  if (const char* expected = std::getenv("ORLUNE_TEST_CODE_PAGE")) {
    ASSERT_EQ(code_page, static_cast<unsigned>(std::atoi(expected)));
  }
  // A '?' written in the text itself counts as held.
  EXPECT_TRUE(system_code_page_holds("C:\\games\\plain?"));
  switch (code_page) {
    case 1252:
      EXPECT_TRUE(system_code_page_holds("café"));
      EXPECT_FALSE(system_code_page_holds("홍길동"));
      EXPECT_FALSE(system_code_page_holds("čaj"));  // no best-fit "c"
      EXPECT_EQ(to_system_code_page("café"), "caf\xE9");
      break;
    case 949:
      EXPECT_TRUE(system_code_page_holds("홍길동"));
      EXPECT_FALSE(system_code_page_holds("café"));
      EXPECT_EQ(to_system_code_page("홍"), "\xC8\xAB");
      break;
    case 65001:
      EXPECT_TRUE(system_code_page_holds("홍길동 café 😀"));
      // UTF-8 holds the emoji too, so the check below is skipped.
      return;
    default:
      GTEST_SKIP() << "no table for the system code page " << code_page;
  }
  EXPECT_FALSE(system_code_page_holds("😀"));
}

TEST(ShortPath, NamesTheSameFolderInPlainLetters) {
  const fs::path folder = test::sandbox_root() / u8("홍길동 café");
  fs::create_directories(folder / "bin");
  test::write_file(folder / "bin" / "java.exe", "x");
  auto shortened = short_path(folder / "bin" / "java.exe");
  ASSERT_TRUE(shortened);
  // Windows keeps short names on the system drive by default, Wine always.
  EXPECT_TRUE(ascii(path_to_utf8(*shortened))) << path_to_utf8(*shortened);
  // Same inode: the short path names the very file, not a copy.
  EXPECT_EQ(test::inode_of(*shortened), test::inode_of(folder / "bin" / "java.exe"));
  EXPECT_FALSE(short_path(folder / "missing"));
  auto text = child_path_text(folder / "bin", folder);
  ASSERT_TRUE(text);
  // ASCII is demanded only when the code page cannot hold the folder's own name.
  if (!system_code_page_holds(path_to_utf8(folder))) {
    EXPECT_TRUE(ascii(*text)) << *text;
  }
}
#endif

}  // namespace
}  // namespace orlune::os
