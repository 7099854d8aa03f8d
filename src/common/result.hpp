// The result type of operations that end in a text for the player.
#pragma once
#include <expected>
#include <string>

namespace orlune {

// A value, or the final user-facing text of why there is none.
template <class T>
using Result = std::expected<T, std::string>;

// Shorthand for the failing side.
inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace orlune
