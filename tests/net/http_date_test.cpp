/*
 * Tests parse_http_date against the three date spellings HTTP accepts, each turned into seconds
 * since the Unix epoch. These are the fixed form, the older form with a full weekday and two-digit
 * year, and the asctime form with a space-padded day. Surrounding whitespace is accepted. A
 * weekday that disagrees with the date, an impossible day or time, a zone other than GMT, wrong
 * case or padding, a mixed form, or trailing text gives nullopt.
 */
#include <gtest/gtest.h>

#include "net/http_date.hpp"

namespace orlune::net {
namespace {

TEST(HttpDateTest, Forms) {
  // Seconds for the instant that every spelling in the first group names, so one constant checks
  // that the forms agree.
  constexpr std::int64_t NOV_6_1994 = 784111777;
  struct Case {
    const char* text;
    // nullopt means the text must be refused. A two-digit year below 70 lands a century on, so 69
    // gives 3124224000, while 70 is read as the epoch year, which the weekday check then tests. A
    // seconds field of 60 folds into the next minute.
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", NOV_6_1994},
      {"Sunday, 06-Nov-94 08:49:37 GMT", NOV_6_1994},
      {"Sun Nov  6 08:49:37 1994", NOV_6_1994},
      {"Sun Nov 06 08:49:37 1994", NOV_6_1994},
      {"  Sun, 06 Nov 1994 08:49:37 GMT\t", NOV_6_1994},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
      {"Thu, 29 Feb 2024 12:00:00 GMT", 1709208000},
      {"Tuesday, 01-Jan-69 00:00:00 GMT", 3124224000},      // 2069
      {"Wednesday, 01-Jan-70 00:00:00 GMT", std::nullopt},  // 1970 was a Thursday
      {"Thursday, 01-Jan-70 00:00:00 GMT", 0},
      {"Sat, 31 Dec 2016 23:59:60 GMT", 1483228800},  // leap second
      // unreadable
      {"Mon, 06 Nov 1994 08:49:37 GMT", std::nullopt},  // wrong weekday
      {"Fri, 29 Feb 2023 12:00:00 GMT", std::nullopt},  // no such day
      {"Mon, 31 Apr 2023 12:00:00 GMT", std::nullopt},
      {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:61 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT x", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 +0000", std::nullopt},
      {"Sun Nov 6 08:49:37 1994", std::nullopt},
      {"Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_http_date(c.text), c.seconds) << c.text;
}

}  // namespace
}  // namespace orlune::net
