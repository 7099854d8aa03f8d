#include "common/parse_json.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/allocation_peak.hpp"
#include "common/json_nesting.hpp"

namespace orlune::common {
namespace {

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// `piece` repeated between `open` and `close` until the text has about `size` bytes; a "#" in the
// piece becomes the piece's number.
std::string repeated(std::string_view open, std::string_view piece, std::string_view close,
                     std::size_t size) {
  std::string text(open);
  for (std::size_t n = 0; text.size() + close.size() < size; ++n) {
    if (n > 0) text += ',';
    std::string numbered(piece);
    if (auto at = numbered.find('#'); at != std::string::npos) numbered.replace(at, 1, std::to_string(n));
    text += numbered;
  }
  return text += close;
}

// A text shaped like the game's asset index, with `count` objects.
std::string asset_index(int count) {
  std::string index = R"({"objects": {)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) index += ", ";
    index += R"("minecraft/sounds/block/amethyst/resonate)" + std::to_string(i) +
             R"(.ogg": {"hash": "c7b1005d4926f6a2e2387a41ab1fb48a72f18e98", "size": )" +
             std::to_string(8000 + i) + "}";
  }
  return index += "}}";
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
  std::string index = asset_index(4000);
  auto parsed = parse_json(index);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ((*parsed)["objects"].size(), 4000u);
  EXPECT_GT(json_memory_budget(index.size()), 8 * index.size());
}

TEST(ParseJson, PeakMemoryStaysWithinTheBudget) {
  // What the parse holds at its peak, the copies of growing arrays and of the library's destructor
  // included, until the value is freed again: 16 MiB of "0," inside an object once peaked at 177 MiB.
  constexpr std::size_t SIZE = std::size_t{1} << 20;
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"numbers", repeated("[", "0", "]", SIZE), false},
      {"numbers in an object", repeated(R"({"a": [)", "0", "]}", SIZE), false},
      {"numbers two levels down", repeated(R"([{"a": [[)", "0", "]]}])", SIZE), false},
      {"numbers in arrays", repeated("[", "[0,0,0,0,0,0,0]", "]", SIZE), false},
      {"empty objects", repeated(R"({"a": [)", "{}", "]}", SIZE), false},
      {"members", repeated(R"({"a": {)", R"("k#": 0)", "}}", SIZE), false},
      {"strings", repeated("[", R"("sixteen letters!")", "]", SIZE), false},
      {"a repeated member", repeated(R"({"a": [0], "a": [)", "0", "]}", SIZE), false},
      {"long numbers", repeated(R"({"a": [)", "1234567890", "]}", SIZE), true},
      {"an asset index", asset_index(8000), true},
  };
  for (const auto& [name, text, accepted] : cases) {
    test::AllocationPeak peak;
    EXPECT_EQ(parse_json(text).has_value(), accepted) << name;
    EXPECT_LE(peak.bytes(), json_memory_budget(text.size())) << name;
  }
}

}  // namespace
}  // namespace orlune::common
