#include "net/url_encode.hpp"

#include <gtest/gtest.h>

#include <optional>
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
      // libcurl reads one to three slashes after the scheme, and the authority up to the first "/",
      // "?" or "#" after them, whatever follows.
      {"https:/files.example/mods/My Mod.jar", "https:/files.example/mods/My%20Mod.jar"},
      {"https:/files.example/mods/a{1}.jar", "https:/files.example/mods/a%7B1%7D.jar"},
      {"https:/h/a b/x?u=http://y/c d", "https:/h/a%20b/x?u=http://y/c%20d"},
      {"https:///h/a b", "https:///h/a%20b"},
      {"HTTPS://h/a b", "HTTPS://h/a%20b"},
      {"x+y-z.1:/h/a b", "x+y-z.1:/h/a%20b"},
      {"https:/h?a b#c d", "https:/h?a%20b#c%20d"},
      {"https:/h a/b c", "https:/h a/b%20c"},
      // Those libcurl refuses stay as they are: no slash, four, no scheme, a scheme it cannot have.
      {"https:files.example/a b", "https:files.example/a b"},
      {"https:////h/a b", "https:////h/a b"},
      {"//h/a b", "//h/a b"},
      {"/a b?u=http://y/c d", "/a b?u=http://y/c d"},
      {"ht tp://h/a b", "ht tp://h/a b"},
      {std::string(41, 's') + "://h/a b", std::string(41, 's') + "://h/a b"},
      {std::string(40, 's') + "://h/a b", std::string(40, 's') + "://h/a%20b"},
      {"not an address", "not an address"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_url(c.address), c.sent) << c.address;
    EXPECT_EQ(encode_url(c.sent), c.sent) << c.sent;
  }
}

TEST(EncodeUrl, FindsTheAuthorityWhereLibcurlEndsIt) {
  struct Case {
    std::string address;
    std::optional<std::string> authority;
  } cases[] = {
      {"https://user:pw@h:8443/a", "user:pw@h:8443"},
      {"https:/h/a", "h"},
      {"https:///h/a", "h"},
      {"https://h?q", "h"},
      {"https://h#f/x", "h"},
      {"https://h", "h"},
      {"https://", ""},
      {"https:/h/a/b://c/d", "h"},
      {"https:h/a", std::nullopt},
      {"https:////h/a", std::nullopt},
      {"https", std::nullopt},
      {"/h/a", std::nullopt},
      {":/h/a", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto span = find_authority(c.address);
    ASSERT_EQ(span.has_value(), c.authority.has_value()) << c.address;
    if (span) {
      EXPECT_EQ(c.address.substr(span->begin, span->end - span->begin), *c.authority) << c.address;
    }
  }
}

}  // namespace
}  // namespace orlune::net
