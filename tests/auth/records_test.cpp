/*
 * Tests the token and profile records. token_is_valid is checked against a clock with a margin,
 * and token_from_json against lenient server answers. The cache text written by
 * tokens_to_json_text and read strictly by tokens_from_json_text is covered, along with
 * profile_from_json. The AuthTest fixture supplies freeze_clock, which the tests that read the
 * clock call first.
 */
#include <gtest/gtest.h>

#include <limits>

#include "auth/records.hpp"
#include "auth_fixture.hpp"

namespace orlune::auth {
namespace {

using nlohmann::json;
using test::AuthTest;

// A timestamp in milliseconds; expires_in is in seconds, so 3600 adds 3600'000.
constexpr std::int64_t NOW = 1'700'000'000'000;

class RecordsTest : public AuthTest {};

// A token stays valid only while more than 60 s remain before obtained_on + expires_in * 1000. The
// first row ends at NOW + 61'000 and passes, while exactly 60'000 fails. The extreme rows require
// the arithmetic to saturate rather than wrap, so a huge lifetime stays valid and an int64 min
// start never wraps into the future.
TEST_F(RecordsTest, ValidityHasASixtySecondMargin) {
  struct Case {
    std::uint64_t expires_in;
    std::int64_t obtained_on;
    std::int64_t now;
    bool valid;
  } cases[] = {
      {3600, NOW - 3600'000 + 61'000, NOW, true},   // 61 s left
      {3600, NOW - 3600'000 + 59'000, NOW, false},  // 59 s left
      {3600, NOW - 3600'000 + 60'000, NOW, false},  // exactly the margin: strict
      {3600, NOW - 3600'000 + 60'001, NOW, true},
      {0, NOW, NOW, false},                                         // no lifetime
      {86400, 0, NOW, false},                                       // obtained at the epoch
      {std::numeric_limits<std::uint64_t>::max(), NOW, NOW, true},  // saturates, no overflow
      {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::max(),
       std::numeric_limits<std::int64_t>::max(), false},
      {3600, std::numeric_limits<std::int64_t>::min(), NOW, false},
  };
  for (const auto& c : cases) {
    Token token{"a", std::nullopt, c.expires_in, c.obtained_on};
    EXPECT_EQ(token_is_valid(token, c.now), c.valid) << c.expires_in << " " << c.obtained_on;
  }
}

// With no time given, the frozen clock is read: a 61 s lifetime leaves 1 s beyond the margin.
TEST_F(RecordsTest, ValidityReadsTheInjectedClock) {
  freeze_clock(NOW);
  EXPECT_TRUE(token_is_valid(Token{"a", std::nullopt, 61, NOW}));
  EXPECT_FALSE(token_is_valid(Token{"a", std::nullopt, 59, NOW}));
}

// The obtained_on in the answer is ignored and replaced by the clock, and extra keys are dropped.
// Bad optional fields fall back instead of failing: a non-string refresh_token becomes nullopt,
// and an expires_in that is not a non-negative integer becomes 0. Only a missing or non-string
// access_token, or an answer that is not an object, gives nullopt.
TEST_F(RecordsTest, TokenFromAnswer) {
  freeze_clock(NOW);
  auto full = token_from_json(
      json::parse(R"({"access_token":"A","refresh_token":"R","expires_in":3600,"obtained_on":5,"extra":1})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (Token{"A", "R", 3600, NOW}));

  struct Case {
    const char* answer;
    std::optional<Token> expected;
  } cases[] = {
      {R"({"access_token":"A"})", Token{"A", std::nullopt, 0, NOW}},
      {R"({"access_token":"A","refresh_token":7,"expires_in":-5})", Token{"A", std::nullopt, 0, NOW}},
      {R"({"access_token":"A","expires_in":2.5})", Token{"A", std::nullopt, 0, NOW}},
      {R"({"access_token":"A","expires_in":"3600"})", Token{"A", std::nullopt, 0, NOW}},
      {R"({"access_token":"A","refresh_token":null,"expires_in":0})", Token{"A", std::nullopt, 0, NOW}},
      {R"({"access_token":5})", std::nullopt},
      {R"({"refresh_token":"R"})", std::nullopt},
      {R"(["access_token"])", std::nullopt},
      {R"("A")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(token_from_json(json::parse(c.answer)), c.expected) << c.answer;
}

// The text keeps msa before mc and fields in declaration order, and writes null for an absent
// token or refresh token. Every value, empty Tokens included, must read back equal.
TEST_F(RecordsTest, TokensTextKeepsTheCacheOrder) {
  Tokens tokens{Token{"ms", "rf", 3600, -5}, std::nullopt};
  EXPECT_EQ(
      tokens_to_json_text(tokens),
      R"({"msa":{"access_token":"ms","refresh_token":"rf","expires_in":3600,"obtained_on":-5},"mc":null})");
  Tokens mc_only{std::nullopt, Token{"mc", std::nullopt, 86400, NOW}};
  EXPECT_EQ(tokens_to_json_text(mc_only),
            R"({"msa":null,"mc":{"access_token":"mc","refresh_token":null,"expires_in":86400,)"
            R"("obtained_on":1700000000000}})");
  for (const Tokens& t : {tokens, mc_only, Tokens{}})
    EXPECT_EQ(tokens_from_json_text(tokens_to_json_text(t)), t);
}

// Reading the cache is stricter than reading an answer. expires_in and obtained_on are required
// integers in range, so 1.0 and 2^63 are refused. refresh_token may be missing but not another
// type, a missing msa or mc counts as null, and only whitespace may surround the object.
TEST_F(RecordsTest, TokensTextReadingIsStrict) {
  struct Case {
    const char* text;
    bool readable;
  } cases[] = {
      {R"({"msa":null,"mc":null})", true},
      {R"({})", true},
      {R"({"mc":{"access_token":"a","expires_in":1,"obtained_on":2}})", true},  // no refresh_token
      {"  {\"msa\":null}\n\t", true},
      {R"({"mc":{"access_token":"a","expires_in":1}})", false},  // no obtained_on
      {R"({"mc":{"access_token":"a","obtained_on":2}})", false},
      {R"({"mc":{"access_token":"a","expires_in":-1,"obtained_on":2}})", false},
      {R"({"mc":{"access_token":"a","expires_in":1.0,"obtained_on":2}})", false},
      {R"({"mc":{"access_token":"a","expires_in":1,"obtained_on":9223372036854775808}})", false},
      {R"({"mc":{"access_token":"a","refresh_token":5,"expires_in":1,"obtained_on":2}})", false},
      {R"({"mc":"token"})", false},
      {R"({"msa":null} x)", false},
      {R"([])", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens_from_json_text(c.text).has_value(), c.readable) << c.text;
}

// Both id and name must be strings, an empty name included; other keys are ignored.
TEST_F(RecordsTest, ProfileNeedsTwoTexts) {
  EXPECT_EQ(profile_from_json(json::parse(R"({"id":"abc","name":"","x":1})")), (Profile{"abc", ""}));
  EXPECT_FALSE(profile_from_json(json::parse(R"({"id":"abc"})")));
  EXPECT_FALSE(profile_from_json(json::parse(R"({"id":1,"name":"n"})")));
  EXPECT_FALSE(profile_from_json(json::parse(R"("abc")")));
}

}  // namespace
}  // namespace orlune::auth
