// What each system's form of this module gives the shared code beside it. Not for use outside
// src/os.
#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.hpp"

namespace orlune::os::system {

// Hands an address that is_browser_url allowed to the system's browser.
Result<void> open_in_browser(std::string_view url);

// Shows the system's folder picker; nullopt when the player cancels.
Result<std::optional<std::filesystem::path>> pick_folder(std::string_view title,
                                                         const std::filesystem::path& start_folder);

}  // namespace orlune::os::system
