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

TEST(ParseJson, BuildsWhatTheLibrarysOwnParserBuilds) {
  for (const char* text :
       {R"({"a": 1, "a": {"b": [true, null, -2, 3.5, 18446744073709551615]}, "c": "\u00e9"})",
        "\xEF\xBB\xBF[1]", R"([[], {}, "", [[{"x": {}}]]])", "\"text\"", "  7 "}) {
    auto value = parse_json(text);
    ASSERT_TRUE(value) << text << ": " << value.error();
    EXPECT_EQ(*value, nlohmann::json::parse(text)) << text;
  }
  for (const char* text : {"[1,]", "{\"a\" 1}", "[1] 2", "", "tru"}) {
    auto value = parse_json(text);
    ASSERT_FALSE(value) << text;
    try {
      [[maybe_unused]] const nlohmann::json parsed = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
      EXPECT_EQ(value.error(), error.what()) << text;
    }
  }
}

TEST(ParseJson, RefusesAValueThatWouldOutgrowItsBudget) {
  // Flat text costs the parser many times its size: 16 MiB of "[{}," once took 285 MiB and more.
  std::string flat = "[{}";
  while (flat.size() < (std::size_t{1} << 20)) flat += ",{}";
  flat += "]";
  auto refused = parse_json(flat);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "JSON document would take more than 8 times its size in memory");
  // Small documents always have the slack, and the densest text a real answer has fits.
  std::string small = "[{}";
  for (int i = 1; i < 500; ++i) small += ",{}";
  EXPECT_TRUE(parse_json(small + "]"));
  std::string index = R"({"objects": {)";
  for (int i = 0; i < 4000; ++i) {
    if (i > 0) index += ", ";
    index += R"("minecraft/sounds/block/amethyst/resonate)" + std::to_string(i) +
             R"(.ogg": {"hash": "c7b1005d4926f6a2e2387a41ab1fb48a72f18e98", "size": )" +
             std::to_string(8000 + i) + "}";
  }
  index += "}}";
  auto parsed = parse_json(index);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ((*parsed)["objects"].size(), 4000u);
  EXPECT_GT(json_memory_budget(index.size()), 8 * index.size());
}

}  // namespace
}  // namespace orlune::common
