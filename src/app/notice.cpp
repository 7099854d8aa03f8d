/*
 * Times notices by their length and turns fetch errors into the player's network sentence.
 */
#include "app/notice.hpp"

#include <algorithm>
#include <cstdint>

#include "common/utf8.hpp"

namespace orlune::app {

std::chrono::milliseconds notice_duration(std::string_view text) {
  // A scalar value is every byte that does not continue a sequence.
  std::int64_t chars = std::count_if(text.begin(), text.end(),
                                     [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  // Example: a 30-character text gives 3300 ms, 10 characters clamp up to 2200 ms, and 100 clamp
  // down to 8000 ms.
  return std::clamp(NOTICE_MS_PER_CHAR * chars, NOTICE_MIN_MS, NOTICE_MAX_MS);
}

std::string friendly_fetch_error(std::string_view text, std::string_view fallback) {
  std::string_view trimmed = common::trim_white_space(text);
  // The suffix is tested on the trimmed text, so trailing blanks don't hide "fetch failed".
  if (trimmed.ends_with("fetch failed")) return std::string(NETWORK_ERROR_TEXT);
  if (trimmed.empty()) return std::string(fallback);
  return std::string(trimmed);
}

}  // namespace orlune::app
