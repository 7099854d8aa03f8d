/*
 * Tests form encoding: a component keeps letters, digits and *-._ as they are, writes a blank as
 * +, and writes the other bytes tested, even ~ and NUL, as uppercase %XX; pairs join as key=value
 * with & in the order given.
 */
#include <gtest/gtest.h>

#include "net/form.hpp"

namespace orlune::net {
namespace {

TEST(FormTest, ComponentEncoding) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"a b", "a+b"},
      {"~", "%7E"},
      {"\xC3\xA9", "%C3%A9"},  // é
      {"AZaz09*-._", "AZaz09*-._"},
      {"a+b&c=d/e?f%", "a%2Bb%26c%3Dd%2Fe%3Ff%25"},
      {"service::user.auth.xboxlive.com::MBI_SSL", "service%3A%3Auser.auth.xboxlive.com%3A%3AMBI_SSL"},
      {std::string("\0\n", 2), "%00%0A"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(form_urlencode_component(c.in), c.out) << c.in;
}

TEST(FormTest, PairsKeepTheirOrder) {
  EXPECT_EQ(form_urlencode({{"scope", "a b"}, {"client_id", "00ab"}, {"response_type", "device_code"}}),
            "scope=a+b&client_id=00ab&response_type=device_code");
  // An empty key or value is kept rather than dropped, so each pair still gives its = sign.
  EXPECT_EQ(form_urlencode({{"", ""}, {"k", ""}}), "=&k=");
  EXPECT_EQ(form_urlencode({}), "");
}

}  // namespace
}  // namespace orlune::net
