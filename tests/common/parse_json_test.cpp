#include "common/parse_json.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/json_nesting.hpp"

namespace orlune::common {
namespace {

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ParseJson, ParsesValidTextAndGivesTheReasonOtherwise) {
  auto value = parse_json(R"( {"a": [1, "x"]} )");
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ((*value)["a"][1], "x");
  auto broken = parse_json("{ not json");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("parse error"), std::string::npos) << broken.error();
  EXPECT_TRUE(parse_json_or_discarded("[1,").is_discarded());
  EXPECT_EQ(parse_json_or_discarded("2"), 2);
}

TEST(ParseJson, RefusesNestingBeyondTheLimitBeforeParsing) {
  EXPECT_TRUE(parse_json(nested(JSON_MAX_NESTING)));
  auto deep = parse_json(nested(JSON_MAX_NESTING + 1));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "JSON nested deeper than 128 levels");
  // Unclosed brackets are refused at the limit, however many follow (16 MiB once cost about 1.2 GB).
  EXPECT_TRUE(parse_json_or_discarded(std::string(std::size_t{16} << 20, '[')).is_discarded());
}

}  // namespace
}  // namespace orlune::common
