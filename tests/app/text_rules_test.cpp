// The launcher's text rules that rest on ICU, in a program linked as the launcher is (on Windows
// with ICU's stub data in place of its data library): lower-casing in the root locale and
// character properties, over Hangul, Latin with accents, Greek and the Turkish dotted and dotless I.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/prune.hpp"
#include "common/utf8.hpp"
#include "game/monitors.hpp"
#include "net/error_text.hpp"
#include "os/os.hpp"
#include "support/guards.hpp"

namespace orlune {
namespace {

namespace fs = std::filesystem;

std::string repeat(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out.append(piece);
  return out;
}

TEST(TextRules, StartMarkersAreFoundInTheRootLocaleLowerCase) {
  struct Case {
    std::string line;
    bool found;
  };
  const std::vector<Case> cases = {
      {"[Render thread/INFO]: SETTING USER: Ωμέγα", true},  // I is i, not the Turkish ı
      {"[Render thread/INFO]: SETT\u0130NG USER", false},   // İ is i with a combining dot
      {"sett\u0131ng user", false},                         // ı stays dotless
      {"BAC\u212AEND LIBRARY", true},                       // the Kelvin sign is K, lower-cased k
      {"게임 창 · OPENAL 초기화", true},
      {"ΣΕΤΤΙΝΓ ΥΣΕΡ", false},  // Greek letters are no Latin ones
      {"\u00D3PENAL", false},   // Ó lower-cases to ó, not o
      {"ÉCRAN · LWJGL 3.3", true},
  };
  for (const Case& c : cases) EXPECT_EQ(game::has_game_start_marker(c.line), c.found) << c.line;
}

TEST(TextRules, PackArchivesAreToldByTheirRootLocaleLowerCaseName) {
  test::TempDir install;
  const fs::path mods = install / "mods";
  const std::vector<std::string> removed = {"ORLUNE-ONLINE-Ω-1.0.JAR", "DistantHorizons-é-2.0.Jar",
                                            "PIXELMON-SERVER-KOREAN-가.JAR"};
  const std::vector<std::string> kept = {"ORLUNE-ONL\u0130NE-1.0.jar", "orlune-onl\u0131ne-1.0.jar",
                                         "한글-orlune-online-1.jar", "ÓRLUNE-ONLINE-1.jar",
                                         "\u039FRLUNE-ONLINE-1.jar"};  // a Greek Ο
  for (const auto* names : {&removed, &kept}) {
    for (const std::string& name : *names) test::write_file(mods / os::path_from_utf8(name), "x");
  }
  client::prune_stale_pack_mods(install.path(), {});
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(mods))
    left.push_back(os::path_to_utf8(entry.path().filename()));
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

TEST(TextRules, LettersNumbersAndWhiteSpaceOfEveryScriptAreToldApart) {
  struct Case {
    std::string text;
    std::string compact;
  };
  const std::vector<Case> cases = {
      // 40 Greek or accented letters are 80 bytes: a token-like word, hidden.
      {repeat("αβγδ", 10), "…"},
      {repeat("é", 40), "…"},
      {repeat("é", 39), repeat("é", 39)},
      {repeat("İı", 20), "…"},
      {repeat("é", 39) + "!", repeat("é", 39) + "!"},  // a mark is no token character
      {repeat("\u2460", 27), "…"},                     // circled digits: other numbers
      {repeat("\u216B", 27), "…"},                     // Roman numerals: letter numbers
      {"Ελληνικά\u2003é\u2028한글\u0085end", "Ελληνικά é 한글 end"},
      {"α\u200Bβ", "α\u200Bβ"},  // a zero-width space is no white space
  };
  for (const Case& c : cases) EXPECT_EQ(net::compact_snippet(c.text, 200), c.compact) << c.text;

  EXPECT_EQ(common::trim_white_space("\u3000\u00A0 Ελληνικά é 한글 İı \u2029\u0085"), "Ελληνικά é 한글 İı");
  EXPECT_EQ(common::trim_white_space("\u200Bİ\u200B"), "\u200Bİ\u200B");
}

}  // namespace
}  // namespace orlune
