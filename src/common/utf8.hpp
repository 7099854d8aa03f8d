// UTF-8 checks and repair.
#pragma once
#include <string>
#include <string_view>

namespace orlune::common {

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD (one per maximal invalid subpart).
std::string to_valid_utf8(std::string_view bytes);

// The text without Unicode white space (the White_Space property) at either end. Ill-formed bytes
// count as non-space.
std::string_view trim_white_space(std::string_view text);

}  // namespace orlune::common
