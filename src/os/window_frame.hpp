// How the system frames the launcher's frameless window: its shadow, its corners and its place on
// the taskbar. Only Windows does anything here; the window elsewhere is left as the toolkit made it.
#pragma once
#include <cstdint>

#include "common/result.hpp"

namespace orlune::os {

struct WindowFrame {
  // The desktop window manager draws its shadow around the window although it has no frame.
  bool drop_shadow = true;
  // Rounded corners where the system offers them (Windows 11); square elsewhere.
  bool rounded_corners = true;
  // No taskbar button (a tool window); otherwise one, which minimises and restores the window.
  bool skip_taskbar = false;
};

// Applies the frame to a native top-level window (QWidget::winId()) that already exists; call it
// before the window is first shown, since the taskbar reads the window's styles when it appears.
// Fails with the system's text for a handle that is no window of this process; the window manager
// declining the shadow or the corners (Windows 10, no composition) is no failure. POSIX: nothing.
Result<void> apply_window_frame(std::uintptr_t window, const WindowFrame& frame);

}  // namespace orlune::os
