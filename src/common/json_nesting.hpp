// The nesting limit for JSON from outside, checked on the text before any parse.
#pragma once
#include <cstddef>
#include <string_view>

namespace orlune::common {

// Deeper documents from outside are refused: printing or copying one recurses once per level.
inline constexpr std::size_t JSON_MAX_NESTING = 128;

// False when the JSON text opens more than `limit` arrays or objects inside one another (brackets
// inside strings do not count). Says nothing about whether the text is valid JSON.
bool json_nesting_within(std::string_view text, std::size_t limit = JSON_MAX_NESTING);

}  // namespace orlune::common
