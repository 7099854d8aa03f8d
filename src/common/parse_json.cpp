#include "common/parse_json.hpp"

#include <fmt/format.h>

#include "common/json_nesting.hpp"

namespace orlune::common {

Result<nlohmann::json> parse_json(std::string_view text) {
  if (!json_nesting_within(text)) {
    return fail(fmt::format("JSON nested deeper than {} levels", JSON_MAX_NESTING));
  }
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return fail(error.what());
  }
}

}  // namespace orlune::common
