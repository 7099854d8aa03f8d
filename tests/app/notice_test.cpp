/*
 * Tests notice_duration, which times a notice by its count of Unicode scalar values within fixed
 * bounds, and friendly_fetch_error, which trims the text and swaps a fetch failure for the network
 * text and an empty text for the fallback.
 */
#include "app/notice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlune::app {
namespace {

// Concatenates `times` copies of `piece`; a count of zero or less gives an empty string.
std::string repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(Notice, LastsByItsScalarValuesBetweenTheBounds) {
  struct Case {
    std::string text;
    long ms;
  };
  // The table implies 110 ms per scalar value with a floor of 2200 and a cap of 8000. For example,
  // 30 syllables give 3300 although they are 90 bytes, 25 emoji give 2750, and 100 letters would
  // be 11000 but are capped.
  for (const Case& c : std::vector<Case>{{repeat("a", 10), 2200},
                                         {repeat("a", 30), 3300},
                                         {repeat("a", 100), 8000},
                                         {repeat("가", 30), 3300},  // three bytes each, one character
                                         {repeat("가", 21), 2310},
                                         {repeat("😀", 25), 2750},
                                         {"", 2200}}) {
    EXPECT_EQ(notice_duration(c.text).count(), c.ms) << c.text;
  }
}

TEST(Notice, FriendlyFetchErrorTrimsAndReplacesTheFetchFailure) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::string network(NETWORK_ERROR_TEXT);
  // Only a trimmed text that is, or ends with, the fetch failure becomes the network text; a
  // longer sentence that merely starts with it is kept, trimmed.
  for (const Case& c : std::vector<Case>{
           {"요청 실패: fetch failed", network},
           {"fetch failed  \n", network},
           {"fetch failed\u3000", network},  // a Unicode blank
           {"  fetch failed because of x \n", "fetch failed because of x"},
           {" \t\n", "대신"},
           {"", "대신"},
           {"  디스크가 가득 찼습니다 ", "디스크가 가득 찼습니다"},
       }) {
    EXPECT_EQ(friendly_fetch_error(c.text, "대신"), c.shown) << c.text;
  }
}

}  // namespace
}  // namespace orlune::app
