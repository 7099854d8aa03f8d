// The JSON library ends its reading at a NUL byte as at the end of the text: whatever follows one
// is never read, so a value followed by a NUL and anything at all would pass as a whole document.
#pragma once
#include <string_view>

namespace orlune::common {

// Whether the text holds a NUL byte. A reader of outside JSON that the library let through refuses
// such a text as trailing text (inside a string the library refuses a raw NUL itself).
inline bool has_nul_byte(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

}  // namespace orlune::common
