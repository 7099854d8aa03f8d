// A failure that a player must see although the launcher has no window for it yet. The Windows
// program has no console, so its standard error reaches nobody there.
#pragma once
#include <functional>
#include <string_view>

#include "common/seam.hpp"

namespace orlune::os {

// Shows the text in a message box under the title, with an error icon, and waits until the player
// closes it (MessageBoxW). POSIX: nothing, since standard error is seen there.
void show_error_message(std::string_view title, std::string_view text);

// What shows it: the system's own form unless a test replaced it.
using ErrorMessageShower = std::function<void(std::string_view title, std::string_view text)>;
extern common::Seam<ErrorMessageShower> ERROR_MESSAGE_SHOWER;

// The system's own form.
void show_system_error_message(std::string_view title, std::string_view text);

}  // namespace orlune::os
