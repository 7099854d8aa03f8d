// Version-file rules and launch arguments with their variables.
#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "version/platform_profile.hpp"

namespace orlune::version {

// Launch variables by name, e.g. "auth_player_name" -> "Ann".
using Variables = std::map<std::string, std::string, std::less<>>;

// Whether an element with these "rules" is allowed on the platform, every optional feature off.
// Pass null when the element has no "rules".
bool rules_allow(const nlohmann::json& rules, const PlatformProfile& platform = CURRENT_PLATFORM);

// The texts of a merged argument list whose rules allow them, in order, empty texts removed.
std::vector<std::string> collect_arguments(const std::vector<nlohmann::json>& arguments,
                                           const PlatformProfile& platform = CURRENT_PLATFORM);

// The text with each "${name}" that has a non-empty variable replaced by it; one pass, left to right,
// inserted values are never scanned again.
std::string substitute(std::string_view text, const Variables& variables);

// The size of what `substitute` would give, without building it.
std::size_t substituted_size(std::string_view text, const Variables& variables);

}  // namespace orlune::version
