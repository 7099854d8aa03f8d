/*
 * Checks that made_options_text and parse_made_options round-trip records with no shader keys, a
 * short key, and a multi-line key holding quotes and non-ASCII text. It also checks that
 * parse_made_options refuses every text other than one object with one well-formed sha1, while
 * still accepting unknown extra fields.
 */
#include "client/made_options.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orlune::client {
namespace {

const std::string SHA1 = "0123456789abcdef0123456789abcdef01234567";

TEST(MadeOptions, WrittenFormReadsBack) {
  for (const MadeOptions& record :
       {MadeOptions{SHA1, std::nullopt}, MadeOptions{SHA1, "1"}, MadeOptions{SHA1, "key_a\n\"키\"\n"}}) {
    auto text = made_options_text(record);
    ASSERT_TRUE(text) << text.error();
    // The written form must end at the closing brace with no trailing newline.
    EXPECT_FALSE(text->ends_with('\n'));
    EXPECT_EQ(parse_made_options(*text), record) << *text;
  }
  EXPECT_EQ(*made_options_text({SHA1, std::nullopt}),
            "{\n  \"sha1\": \"" + SHA1 + "\",\n  \"shaderKeys\": null\n}");
}

TEST(MadeOptions, AnyOtherFormIsNoRecord) {
  const std::vector<std::string> texts = {
      "{}",
      R"({"sha1": "0123"})",
      R"({"sha1": ")" + std::string(40, 'A') + R"("})",
      R"({"sha1": 5})",
      R"({"sha1": ")" + SHA1 + R"(", "shaderKeys": 1})",
      R"({"sha1": ")" + SHA1 + R"(", "sha1": ")" + SHA1 + R"("})",
      R"([")" + SHA1 + R"("])",
      R"({"sha1": ")" + SHA1 + R"(")",
  };
  for (const std::string& text : texts) {
    EXPECT_FALSE(parse_made_options(text)) << text;
  }
  // An unrecognised field with any value is ignored rather than refused.
  EXPECT_TRUE(parse_made_options(R"({"sha1": ")" + SHA1 + R"(", "other": [1]})"));
}

}  // namespace
}  // namespace orlune::client
