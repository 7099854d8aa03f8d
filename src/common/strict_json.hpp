// A JSON reader that remembers repeated member names, for documents where a repeat is an error.
#pragma once
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace orlune::common {

// Nesting deeper than this is refused, so a hostile document cannot exhaust the stack.
inline constexpr std::size_t STRICT_JSON_MAX_DEPTH = 128;

// A parsed document that remembers which object repeated which member name (the value keeps the
// last occurrence).
struct StrictJson {
  nlohmann::json value;
  std::set<std::pair<const nlohmann::json::object_t*, std::string>> repeated;

  // Whether `key` occurred more than once in `object` (an object of `value`).
  bool has_repeated(const nlohmann::json& object, std::string_view key) const;
};

// One JSON value with nothing but JSON white space around it; nullopt on a syntax error, a leading
// byte-order mark, invalid UTF-8 in a string or nesting beyond STRICT_JSON_MAX_DEPTH.
std::optional<StrictJson> parse_strict_json(std::string_view text);

// Runs a SAX handler over text held to the same rules (no byte-order mark, nothing but white space
// after the value); false on any refusal, the handler's included.
bool sax_parse_strict(std::string_view text, nlohmann::json_sax<nlohmann::json>& handler);

}  // namespace orlune::common
