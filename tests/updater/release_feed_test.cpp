/*
 * Tests the small readers used on the update feed. read_yaml_value takes a top-level key's value
 * out of flat text, and parse_version accepts only three decimal parts. is_newer_than_launcher
 * compares such a version with the launcher's own, which the rows show to be 0.3.0. url_file_name
 * takes the last slash-separated part of a path. Each test is a table of inputs with the exact
 * result expected, so a changed rule shows up as a failing row.
 */
#include "updater/release_feed.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace orlune::updater {
namespace {

// Only a line that starts at column zero with the exact key followed by a colon counts. The first
// such line decides even when its value is empty, and an empty or quote-only value reads as none.
// Quotes of either kind are stripped, layer by layer. White space outside the quotes, Unicode
// blanks included, is trimmed, and the CR of a CR LF ending is dropped. A CR inside the value, a
// trailing remark and any later colons all stay part of the value.
TEST(ReadYamlValue, ReadsOnlyTheFirstColumnZeroKeyLine) {
  struct Case {
    const char* name;
    std::string document;
    std::string key;
    std::optional<std::string> value;
  };
  const std::vector<Case> cases = {
      {"blank after the colon", "version: 0.3.1\n", "version", "0.3.1"},
      {"no blank after the colon", "version:0.3.1", "version", "0.3.1"},
      {"blank before the colon", "version : 0.3.1\n", "version", std::nullopt},
      {"longer key", "versions: 1\nversion: 2\n", "version", "2"},
      {"key alone", "version\nversion: 2\n", "version", "2"},
      {"indented only", "files:\n  version: 0.3.1\n", "version", std::nullopt},
      {"indented with a tab", "\tversion: 0.3.1\n", "version", std::nullopt},
      {"case-sensitive", "Version: 0.3.1\n", "version", std::nullopt},
      {"single quotes", "version: '0.3.1'\n", "version", "0.3.1"},
      {"double quotes", "version: \"0.3.1\"\n", "version", "0.3.1"},
      {"mixed quotes on each side", "version: \"'0.3.1'\"\n", "version", "0.3.1"},
      {"blanks inside quotes stay", "version: ' 0.3.1 '\n", "version", " 0.3.1 "},
      {"quote only", "version: \"\"\n", "version", std::nullopt},
      {"empty first line wins", "version:\nversion: 0.4.0\n", "version", std::nullopt},
      {"blank first value wins", "version:   \nversion: 0.4.0\n", "version", std::nullopt},
      {"CR LF", "path: a.exe\r\nversion: 0.3.1\r\n", "version", "0.3.1"},
      {"CR elsewhere stays", "version: 0.3\r.1\n", "version", "0.3\r.1"},
      {"last line without a line feed", "a: b\nsha512: abc==", "sha512", "abc=="},
      {"later colons are the value's", "path: http://x/y.exe\n", "path", "http://x/y.exe"},
      {"remark kept", "version: 0.3.1 # newest\n", "version", "0.3.1 # newest"},
      {"Unicode white space trimmed", "version:\u3000\u00a00.3.1\u2003\n", "version", "0.3.1"},
      {"missing", "path: a.exe\n", "version", std::nullopt},
      {"empty document", "", "version", std::nullopt},
  };
  // The case name goes into the failure message, since nothing else tells which table row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(read_yaml_value(c.document, c.key), c.value) << c.name;
  }
}

// Leading zeros are allowed, and each part may go up to the uint64 maximum. Anything else fails
// with BAD_VERSION_TEXT: a sign, a v prefix, a suffix, blanks, a remark, missing or extra parts, a
// full-width digit, or a part one past the maximum.
TEST(ParseVersion, ThreeDecimalPartsOnly) {
  // max is the decimal text of the largest uint64. It shows that the last part may take that
  // value, while the bad list holds the same value plus one.
  const std::string max = std::to_string(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(parse_version("0.3.1"), (Version{0, 3, 1}));
  EXPECT_EQ(parse_version("00.03.01"), (Version{0, 3, 1}));
  EXPECT_EQ(parse_version("007.0." + max), (Version{7, 0, std::numeric_limits<std::uint64_t>::max()}));
  for (std::string bad : {"1.2", "1.2.3.4", "1..3", ".1.2", "1.2.", "v0.3.1", "0.3.1-beta", "+1.2.3",
                          "-1.2.3", " 0.3.1", "0.3.1 ", "0. 3.1", "0.3.1 # newest", "", "a.b.c", "1.2.３",
                          "18446744073709551616.0.0", "0.0.99999999999999999999"}) {
    auto version = parse_version(bad);
    ASSERT_FALSE(version) << bad;
    EXPECT_EQ(version.error(), BAD_VERSION_TEXT) << bad;
  }
}

TEST(ParseVersion, NewerMeansGreaterAsNumbers) {
  for (auto [text, newer] : std::vector<std::pair<std::string, bool>>{{"0.3.0", false},
                                                                      {"0.2.99", false},
                                                                      {"0.0.1", false},
                                                                      {"0.3.1", true},
                                                                      {"0.4.0", true},
                                                                      {"1.0.0", true},
                                                                      {"0.10.0", true}}) {
    // Versions compare part by part as numbers, not as text: 0.10.0 is newer than 0.3.0 even
    // though "1" sorts before "3". An equal version is not newer.
    EXPECT_EQ(is_newer_than_launcher(*parse_version(text)), newer) << text;
  }
}

// Only forward slashes split the path. A backslash stays part of the name, and a trailing slash or
// empty input gives an empty name.
TEST(UrlFileName, PartAfterTheLastSlash) {
  EXPECT_EQ(url_file_name("a/b/ORLUNE-Launcher-0.3.1.exe"), "ORLUNE-Launcher-0.3.1.exe");
  EXPECT_EQ(url_file_name("setup.exe"), "setup.exe");
  EXPECT_EQ(url_file_name("a/b/"), "");
  EXPECT_EQ(url_file_name("a\\b.exe"), "a\\b.exe");
  EXPECT_EQ(url_file_name(""), "");
}

}  // namespace
}  // namespace orlune::updater
