#include "common/json_nesting.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orlune::common {
namespace {

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonNesting, CountsOpenArraysAndObjectsOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t limit;
    bool within;
  };
  const Case cases[] = {
      {"", 0, true},
      {"1", 0, true},
      {"[]", 0, false},
      {"[]", 1, true},
      {"[[],[],{}]", 2, true},
      {R"({"a":{"b":[1]}})", 2, false},
      {R"({"a":{"b":[1]}})", 3, true},
      {R"(["[[[[", "{{{{"])", 1, true},       // brackets inside strings
      {R"(["\"[[[[", "\\", []])", 1, false},  // escaped quotes do not end the string
      {R"(["\\"] [[)", 2, true},              // an escaped backslash does
      {nested(JSON_MAX_NESTING), JSON_MAX_NESTING, true},
      {nested(JSON_MAX_NESTING + 1), JSON_MAX_NESTING, false},
      {"]]]][[", 2, true},  // stray closers never go below zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_nesting_within(c.text, c.limit), c.within) << c.text << " / " << c.limit;
  }
}

}  // namespace
}  // namespace orlune::common
