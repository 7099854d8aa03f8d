/*
 * Finds where an address's authority ends and percent-encodes the bytes after it. find_authority
 * reads the scheme, its ":" and one to three slashes. encode_url copies everything up to the
 * authority's end unchanged, then keeps each later byte that is_kept, is_control or an existing
 * %XX allows, and writes any other byte as %XX in uppercase hex.
 */
#include "net/url_encode.hpp"

#include <algorithm>

namespace orlune::net {

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The characters an address holds as they are: unreserved, reserved and the delimiters.
bool is_kept(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
}

bool is_control(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// libcurl's longest scheme.
constexpr std::size_t MAX_SCHEME_LENGTH = 40;

}  // namespace

std::optional<AuthoritySpan> find_authority(std::string_view url) {
  std::size_t colon = 0;
  while (colon < url.size() && colon < MAX_SCHEME_LENGTH && is_scheme_char(url[colon])) ++colon;
  // A scheme that is empty, runs to the end, or stops at anything but ":" is refused. A scheme
  // still unfinished after 40 characters stops at the 40th and so fails here too.
  if (colon == 0 || colon == url.size() || url[colon] != ':') return std::nullopt;
  std::size_t begin = colon + 1;
  while (begin < url.size() && url[begin] == '/' && begin - colon <= 4) ++begin;
  const std::size_t slashes = begin - colon - 1;
  if (slashes < 1 || slashes > 3) return std::nullopt;
  return AuthoritySpan{begin, std::min(url.find_first_of("/?#", begin), url.size())};
}

std::string encode_url(std::string_view url) {
  auto authority = find_authority(url);
  if (!authority || authority->end == url.size()) return std::string(url);
  const std::size_t rest = authority->end;

  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string out(url.substr(0, rest));
  out.reserve(url.size());
  for (std::size_t i = rest; i < url.size(); ++i) {
    const char c = url[i];
    const auto byte = static_cast<unsigned char>(c);
    // A "%" stays only when two hex digits follow it; i + 2 < url.size() makes sure both exist
    // before they are read.
    bool encoded = c == '%' && i + 2 < url.size() && is_hex(url[i + 1]) && is_hex(url[i + 2]);
    if (is_kept(c) || is_control(byte) || encoded) {
      out += c;
    } else {
      out += '%';
      // For example, a blank (0x20) gives byte >> 4 = 2 and byte & 0xf = 0, so it becomes "%20".
      out += DIGITS[byte >> 4];
      out += DIGITS[byte & 0xf];
    }
  }
  return out;
}

}  // namespace orlune::net
