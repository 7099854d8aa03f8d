// What each system's form of this module gives the shared code beside it. Not for use outside
// src/os.
#pragma once
#include <string_view>

#include "common/result.hpp"

namespace orlune::os::system {

// Hands an address that is_browser_url allowed to the system's browser.
Result<void> open_in_browser(std::string_view url);

// Closes a descriptor of fd.hpp: 0, or -1 with errno set.
int close_descriptor(int fd);

}  // namespace orlune::os::system
