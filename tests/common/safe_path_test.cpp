/*
 * Tests the path guards: is_plain_id for single folder names, is_misread_by_windows for names that
 * Windows takes for a device or trims, safe_relative_path for slash-separated relative paths, and
 * join_if_plain for joining such a path under a base. Each table pairs an input with its expected
 * verdict.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/safe_path.hpp"

namespace orlune::common {
namespace {

namespace fs = std::filesystem;

TEST(PlainId, AcceptsFolderNamesAndRefusesAnythingThatLeavesTheFolder) {
  struct Case {
    std::string id;
    bool plain;
  };
  // "..1" and non-ASCII names pass. Empty and dot-only names, either separator, a drive or stream
  // colon and an embedded NUL are all refused.
  const Case cases[] = {
      {"1.21.1", true},
      {"neoforge-21.1.249", true},
      {"..1", true},
      {"게임", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"/abs", false},
      {"a\\b", false},
      {"C:", false},
      {"file:stream", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plain_id(c.id), c.plain) << c.id;
}

TEST(PlainId, NamesThatWindowsReadsAsAnotherAreFound) {
  const std::string misread[] = {"CON",      "con",  "Nul.txt",  "aux.tar.gz", "PRN",   "COM1",
                                 "com9.log", "LPT3", "NUL .txt", "name.",      "name ", "..."};
  for (const auto& part : misread) EXPECT_TRUE(is_misread_by_windows(part)) << part;
  // Only exact device names count: COM0, COM10 and LPT have no valid digit, and CONSOLE and
  // nul-mod.jar only begin with one.
  const std::string fine[] = {"CONSOLE",     "icon.png", "COM0",    "COM10", "LPT",
                              "nul-mod.jar", "a.b",      ".hidden", "게임"};
  for (const auto& part : fine) EXPECT_FALSE(is_misread_by_windows(part)) << part;
#ifdef _WIN32
  EXPECT_FALSE(is_plain_id("con.txt"));
#else
  EXPECT_TRUE(is_plain_id("con.txt"));  // an ordinary name here
#endif
}

TEST(SafeRelativePath, RefusesAbsoluteRootsDotsEmptyPartsAndBackslashes) {
  struct Case {
    std::string text;
    bool safe;
  };
  // "a..b/c" passes because dots matter only as a whole part, while "C:x.dll" is refused without
  // any slash.
  const Case cases[] = {
      {"org/example/lib/1.0/lib-1.0.jar", true},
      {"a", true},
      {"a..b/c", true},
      {"", false},
      {"/etc/passwd", false},
      {"//server/share/x", false},
      {"C:/Windows/x.dll", false},
      {"C:x.dll", false},
      {"a/../../b", false},
      {"..", false},
      {"a/./b", false},
      {"a//b", false},
      {"a/", false},
      {"a\\..\\b", false},
      {"\\\\?\\C:\\x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_relative_path(c.text).has_value(), c.safe) << c.text;
}

TEST(SafeRelativePath, JoinsPartsBelowTheBase) {
  fs::path base = "/install/libraries";
  auto joined = join_if_plain(base, "org/example/lib-1.0.jar");
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(*joined, base / "org" / "example" / "lib-1.0.jar");
  EXPECT_EQ(join_if_plain(base, "../escape.jar"), std::nullopt);
  // The expected path is built from u8 text so the Korean parts compare as UTF-8.
  EXPECT_EQ(join_if_plain(base, "게임/모드.jar"), fs::path(u8"/install/libraries/게임/모드.jar"));
}

}  // namespace
}  // namespace orlune::common
