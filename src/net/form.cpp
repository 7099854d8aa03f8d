/*
 * Encodes form data byte by byte: form_urlencode_component escapes one name or value, and
 * form_urlencode joins the encoded pairs with "=" and "&" in the order given.
 */
#include "net/form.hpp"

namespace orlune::net {

std::string form_urlencode_component(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  // The input size is the least the output can take; each escaped byte adds two more.
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                 (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' || byte == '_';
    if (plain) {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      // High nibble first, so byte 0xE2 gives "%E2"; a multi-byte UTF-8 character becomes one %XX
      // for each of its bytes.
      out += HEX[byte >> 4];
      out += HEX[byte & 0x0F];
    }
  }
  return out;
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // The separator goes before every pair but the first; an empty vector yields an empty string.
    if (!out.empty()) out += '&';
    out += form_urlencode_component(name);
    out += '=';
    out += form_urlencode_component(value);
  }
  return out;
}

}  // namespace orlune::net
