// Whether the window system can be reached, asked before the GUI toolkit starts: a toolkit that
// finds no display ends the process on its own, which would skip the launcher's exit path.
#pragma once
#include <optional>
#include <string>

namespace orlune::os {

// None when a window can be shown (or drawn offscreen); otherwise why not, as one sentence.
std::optional<std::string> display_unavailable();

// The decision over the values of QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY (null when unset),
// for the systems where these choose the display.
std::optional<std::string> display_unavailable_for(const char* platform, const char* x_display,
                                                   const char* wayland_display);

}  // namespace orlune::os
