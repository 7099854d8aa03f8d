#include "common/strict_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orlune::common {
namespace {

TEST(StrictJson, NotesRepeatedMemberNamesPerObject) {
  auto doc = parse_strict_json(R"({"a": 1, "a": 2, "b": {"c": 1, "c": 3}, "d": [{"c": 1}]})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->value["a"], 2);
  EXPECT_TRUE(doc->has_repeated(doc->value, "a"));
  EXPECT_FALSE(doc->has_repeated(doc->value, "b"));
  EXPECT_TRUE(doc->has_repeated(doc->value["b"], "c"));
  EXPECT_FALSE(doc->has_repeated(doc->value["d"][0], "c"));
}

// The objects inside a replaced first value are freed; a later object at the same address once
// inherited what was noted about them.
TEST(StrictJson, NothingNotedOutlivesAReplacedValue) {
  const std::string replaced[] = {
      R"({"path": "a", "path": "b"})",
      R"([{"path": "a", "path": "b"}])",
      R"({"y": {"path": "a", "path": "b"}})",
  };
  for (const std::string& first : replaced) {
    for (int later = 1; later <= 8; ++later) {
      std::string text = R"({"x": )" + first + R"(, "x": 0, "files": [)";
      for (int n = 0; n < later; ++n) text += std::string(n ? ", " : "") + R"({"path": "m"})";
      text += "]}";
      auto doc = parse_strict_json(text);
      ASSERT_TRUE(doc) << text;
      EXPECT_TRUE(doc->has_repeated(doc->value, "x"));
      for (const auto& file : doc->value["files"]) EXPECT_FALSE(doc->has_repeated(file, "path")) << text;
    }
  }
}

}  // namespace
}  // namespace orlune::common
