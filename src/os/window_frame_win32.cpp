#include <windows.h>
// windows.h first: the headers below need its definitions.
#include <dwmapi.h>

#include <optional>

#include "os/os.hpp"
#include "os/window_frame.hpp"

namespace orlune::os {

namespace {

// Windows 11's corner preference, which MinGW's dwmapi.h does not have.
constexpr DWORD WINDOW_CORNER_PREFERENCE = 33;  // DWMWA_WINDOW_CORNER_PREFERENCE
constexpr DWORD CORNERS_SQUARE = 1;             // DWMWCP_DONOTROUND
constexpr DWORD CORNERS_ROUND = 2;              // DWMWCP_ROUND

// 0 is also a value a window may hold, so only the last error tells a failure.
std::optional<LONG_PTR> window_long(HWND window, int index) {
  ::SetLastError(ERROR_SUCCESS);
  LONG_PTR value = ::GetWindowLongPtrW(window, index);
  if (value == 0 && ::GetLastError() != ERROR_SUCCESS) return std::nullopt;
  return value;
}

bool set_window_long(HWND window, int index, LONG_PTR value) {
  ::SetLastError(ERROR_SUCCESS);
  return ::SetWindowLongPtrW(window, index, value) != 0 || ::GetLastError() == ERROR_SUCCESS;
}

}  // namespace

Result<void> apply_window_frame(std::uintptr_t handle, const WindowFrame& frame) {
  HWND window = reinterpret_cast<HWND>(handle);
  auto style = window_long(window, GWL_STYLE);
  if (!style) return fail(last_error_text());
  auto extended = window_long(window, GWL_EXSTYLE);
  if (!extended) return fail(last_error_text());

  // A taskbar button minimises and restores only a window with a minimise box, which in turn needs
  // the system menu; neither gives a frameless window a frame.
  const LONG_PTR new_style = *style | WS_MINIMIZEBOX | WS_SYSMENU;
  LONG_PTR new_extended = *extended & ~static_cast<LONG_PTR>(WS_EX_TOOLWINDOW | WS_EX_APPWINDOW);
  new_extended |= frame.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
  if (!set_window_long(window, GWL_STYLE, new_style)) return fail(last_error_text());
  if (!set_window_long(window, GWL_EXSTYLE, new_extended)) return fail(last_error_text());

  // The window manager's answers are not checked: it refuses what this system lacks (no
  // composition, Windows 10's square corners), and the window then simply goes without.
  // A frameless window gets the shadow of a frame once its frame reaches one pixel into the client
  // area, and a popup only with the window manager drawing its non-client area.
  const DWORD rendering = frame.drop_shadow ? DWMNCRP_ENABLED : DWMNCRP_USEWINDOWSTYLE;
  ::DwmSetWindowAttribute(window, DWMWA_NCRENDERING_POLICY, &rendering, sizeof rendering);
  const MARGINS margins = frame.drop_shadow ? MARGINS{1, 1, 1, 1} : MARGINS{0, 0, 0, 0};
  ::DwmExtendFrameIntoClientArea(window, &margins);
  const DWORD corners = frame.rounded_corners ? CORNERS_ROUND : CORNERS_SQUARE;
  ::DwmSetWindowAttribute(window, WINDOW_CORNER_PREFERENCE, &corners, sizeof corners);

  // Changed styles take effect only once the frame is computed again.
  if (!::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                      SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
    return fail(last_error_text());
  }
  return {};
}

}  // namespace orlune::os
