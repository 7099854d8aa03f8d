// Opening a web address in the player's default browser: https only, started without a shell.
#pragma once
#include <functional>
#include <string_view>

#include "common/result.hpp"
#include "common/seam.hpp"

namespace orlune::os {

// Whether the browser may be given this address: "https://" (any case) and a host, only visible
// ASCII, no blank.
bool is_browser_url(std::string_view url);

// Opens the address in the default browser; refuses any other address and reports a failed start
// with the system's error text.
Result<void> open_in_browser(std::string_view url);

// What opens the browser (an allowed address is all it is ever given): the system's browser unless
// a test replaced it.
using BrowserOpener = std::function<Result<void>(std::string_view url)>;
extern common::Seam<BrowserOpener> BROWSER_OPENER;

// Test-only: replace what opens the browser until the test ends.
void set_browser_opener_for_test(BrowserOpener opener);

}  // namespace orlune::os
