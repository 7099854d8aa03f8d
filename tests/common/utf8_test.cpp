/*
 * Tests UTF-8 checking, repair and white-space trimming against small tables of byte strings.
 */
#include "common/utf8.hpp"

#include <gtest/gtest.h>

namespace orlune::common {
namespace {

TEST(Utf8, ValidityAndReplacement) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string repaired;
  };
  // R is the replacement character that repair inserts.
  const std::string R = "\xEF\xBF\xBD";
  // Repair counts maximal subparts: a truncated lead with its valid continuation gives one R,
  // while overlong, surrogate and out-of-range forms give one R per byte.
  const std::vector<Case> cases = {
      {"", true, ""},
      {"plain 한글 😀", true, "plain 한글 😀"},
      {"a\xff"
       "b",
       false, "a" + R + "b"},
      {"\xC0\xAF", false, R + R},          // overlong
      {"\xED\xA0\x80", false, R + R + R},  // surrogate
      {"\xE2\x82", false, R},              // truncated: one maximal subpart
      {"\xE2\x82"
       "x",
       false, R + "x"},
      {"\xF4\x90\x80\x80", false, R + R + R + R},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(to_valid_utf8(c.bytes), c.repaired) << c.bytes;
  }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t\n a b \r"), "a b");
  EXPECT_EQ(trim_white_space("\u3000\u00A0x\u2003"), "x");
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space("\u200Bx"), "\u200Bx");  // zero-width space is not white space
  // The invalid byte stays as it is; only the space is trimmed.
  EXPECT_EQ(trim_white_space("\xff "), "\xff");
}

}  // namespace
}  // namespace orlune::common
