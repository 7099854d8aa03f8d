#include "net/url_resolve.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orlune::net {
namespace {

TEST(ResolveUrl, ResolvesAsTheStandardsExamplesDo) {
  // RFC 3986 section 5.4, at its base "http://a/b/c/d;p?q".
  const std::string base = "http://a/b/c/d;p?q";
  struct Case {
    std::string reference;
    std::string target;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_url(base, c.reference), c.target) << c.reference;
}

TEST(ResolveUrl, RedirectTargetsAreEncodedAsFirstAddressesAre) {
  const std::string base = "https://files.example/dir/r?x=1";
  struct Case {
    std::string base;
    std::string location;
    std::string sent;
  } cases[] = {
      // Relative: blanks and Hangul encoded, the query's blank too (a "+" would be a plus to a file host).
      {base, "files/a b 한.jar?q=a b", "https://files.example/dir/files/a%20b%20%ED%95%9C.jar?q=a%20b"},
      {base, "../up/./a b", "https://files.example/up/a%20b"},
      {base, "x?u=http://y/c d", "https://files.example/dir/x?u=http://y/c%20d"},
      {base, "1x:/y", "https://files.example/dir/1x:/y"},
      // Existing escapes and plus signs stay as they are, in either case of hexadecimal digits.
      {base, "files/%ed%95%9C%20b+c.jar?q=%20+x", "https://files.example/dir/files/%ed%95%9C%20b+c.jar?q=%20+x"},
      // A fragment is never sent; an escaped "#" is no fragment.
      {base, "files/a b.jar#part two", "https://files.example/dir/files/a%20b.jar"},
      {base, "files/a%23b.jar?q=a b#f", "https://files.example/dir/files/a%23b.jar?q=a%20b"},
      {base, "?q=a b#f", "https://files.example/dir/r?q=a%20b"},
      {base, "#only", "https://files.example/dir/r?x=1"},
      // Absolute path, scheme-relative and absolute references.
      {base, "/mods/My Mod.jar?v=1 2", "https://files.example/mods/My%20Mod.jar?v=1%202"},
      {base, "//cdn.example/한 글/a b?q=+%2B", "https://cdn.example/%ED%95%9C%20%EA%B8%80/a%20b?q=+%2B"},
      {base, "https://other.example/a b/../c d?q=a b#x", "https://other.example/c%20d?q=a%20b"},
      {base, "https:/other.example/a b/../c", "https:/other.example/c"},
      {base, "https:///other.example/a{1}.jar", "https:///other.example/a%7B1%7D.jar"},
      // A base of one slash after its scheme keeps its host.
      {"https:/files.example/dir/r", "/x y", "https:/files.example/x%20y"},
      {"https:/files.example/dir/r", "a b", "https:/files.example/dir/a%20b"},
      {"https:/files.example", "a b", "https:/files.example/a%20b"},
      // Without an authority to go by, the reference stays relative, for the address check to refuse.
      {"mailto:x", "a b", "a b"},
  };
  for (const Case& c : cases) EXPECT_EQ(redirect_url(c.base, c.location), c.sent) << c.location;
}

}  // namespace
}  // namespace orlune::net
