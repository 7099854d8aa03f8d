// The one parser for JSON that comes from outside or from disk.
#pragma once
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace orlune::common {

// The parsed value, or the parser's reason. Text nested deeper than JSON_MAX_NESTING is refused
// before parsing: the parser builds every level before it fails, so 16 MiB of "[" cost gigabytes.
Result<nlohmann::json> parse_json(std::string_view text);

// The same with a discarded value for text that is refused.
inline nlohmann::json parse_json_or_discarded(std::string_view text) {
  return parse_json(text).value_or(nlohmann::json(nlohmann::json::value_t::discarded));
}

}  // namespace orlune::common
