#include "net/url_encode.hpp"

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

}  // namespace

std::string encode_url(std::string_view url) {
  std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  std::size_t rest = url.find_first_of("/?#", scheme_end + 3);
  if (rest == std::string_view::npos) return std::string(url);

  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string out(url.substr(0, rest));
  out.reserve(url.size());
  for (std::size_t i = rest; i < url.size(); ++i) {
    const char c = url[i];
    const auto byte = static_cast<unsigned char>(c);
    bool encoded = c == '%' && i + 2 < url.size() && is_hex(url[i + 1]) && is_hex(url[i + 2]);
    if (is_kept(c) || is_control(byte) || encoded) {
      out += c;
    } else {
      out += '%';
      out += DIGITS[byte >> 4];
      out += DIGITS[byte & 0xf];
    }
  }
  return out;
}

}  // namespace orlune::net
