#include "net/url_encode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orlune::net {
namespace {

using namespace std::string_literals;

constexpr const char* HANGUL_NAME = "%EC%98%A4%EB%A5%BC%EB%A3%A8%EB%84%A4%20%EB%9F%B0%EC%B2%98%200.3.1.exe";

TEST(EncodeUrl, EncodesWhatAnAddressCannotHoldAndKeepsTheRest) {
  struct Case {
    std::string address;
    std::string sent;
  } cases[] = {
      {"https://h/launcher/ORLUNE Launcher Setup 0.3.1.exe",
       "https://h/launcher/ORLUNE%20Launcher%20Setup%200.3.1.exe"},
      {"https://h/launcher/오를루네 런처 0.3.1.exe", "https://h/launcher/"s + HANGUL_NAME},
      // Already encoded, in either case of hexadecimal digits: sent as it is.
      {"https://h/launcher/ORLUNE%20Launcher%2fx%e2%82%AC.exe",
       "https://h/launcher/ORLUNE%20Launcher%2fx%e2%82%AC.exe"},
      {"https://h/100%.zip", "https://h/100%25.zip"},
      {"https://h/a%2", "https://h/a%252"},
      {"https://h/a%zz", "https://h/a%25zz"},
      {"https://h/p?q=a b&r=가#f g", "https://h/p?q=a%20b&r=%EA%B0%80#f%20g"},
      {"https://h/\"<>\\^`{|}", "https://h/%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"https://h:8443/az-AZ09._~:/?#[]@!$&'()*+,;=", "https://h:8443/az-AZ09._~:/?#[]@!$&'()*+,;="},
      {"https://h?x y", "https://h?x%20y"},
      // Control characters stay for the address check to refuse; the authority is never touched.
      {"https://h/a\tb\x7f", "https://h/a\tb\x7f"},
      {"https://user:pa ss@h/x y", "https://user:pa ss@h/x%20y"},
      {"https://h", "https://h"},
      {"not an address", "not an address"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_url(c.address), c.sent) << c.address;
    EXPECT_EQ(encode_url(c.sent), c.sent) << c.sent;
  }
}

}  // namespace
}  // namespace orlune::net
