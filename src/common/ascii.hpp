// Letter case of ASCII text, for names that protocols and formats compare without case (header
// names, hex digests); other bytes compare as they are.
#pragma once
#include <cstddef>
#include <string_view>

namespace orlune::common {

// Equal when only the case of the letters A-Z differs.
inline bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace orlune::common
