// The one parser for JSON that comes from outside or from disk.
#pragma once
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace orlune::common {

// A parsed value may take at most this many times its text, plus the slack, in memory, the copies
// made while it is built and freed included: flat text such as "[{},{},…" would otherwise cost
// about 27 times its size. Real documents stay below 7.
inline constexpr std::size_t JSON_MEMORY_FACTOR = 8;
inline constexpr std::size_t JSON_MEMORY_SLACK = std::size_t{64} << 10;

// The most memory that the value of a text of this size may take.
std::size_t json_memory_budget(std::size_t text_size);

// The parsed value, or the parser's reason. Text nested deeper than JSON_MAX_NESTING is refused
// before parsing: the parser builds every level before it fails, so 16 MiB of "[" cost gigabytes.
// A value that would outgrow json_memory_budget is refused while it is built. A NUL byte after the
// value is trailing text, as the library would otherwise stop reading there.
Result<nlohmann::json> parse_json(std::string_view text);

// The same with a discarded value for text that is refused.
inline nlohmann::json parse_json_or_discarded(std::string_view text) {
  return parse_json(text).value_or(nlohmann::json(nlohmann::json::value_t::discarded));
}

}  // namespace orlune::common
