// Letter case and blanks of ASCII text, for names that protocols and formats compare without case
// (header names, hex digests); other bytes compare as they are.
#pragma once
#include <cstddef>
#include <string_view>

namespace orlune::common {

// The letters A-Z in lower case, every other byte as it is (whatever the locale says).
inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Space, tab, CR or LF: the blanks around the words of protocol lines and lists.
inline bool is_ascii_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text without those blanks at either end.
inline std::string_view trim_ascii_blanks(std::string_view text) {
  while (!text.empty() && is_ascii_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Equal when only the case of the letters A-Z differs.
inline bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace orlune::common
