#include "os/window_frame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "support/wine.hpp"
#endif

namespace orlune::os {
namespace {

#ifdef _WIN32

// A frameless top-level window of this process, like the one the toolkit makes; destroyed at the end.
class PopupWindow {
 public:
  PopupWindow() {
    static const ATOM CLASS = [] {
      WNDCLASSEXW type{};
      type.cbSize = sizeof type;
      type.lpfnWndProc = ::DefWindowProcW;
      type.hInstance = ::GetModuleHandleW(nullptr);
      type.lpszClassName = L"OrluneWindowFrameTest";
      return ::RegisterClassExW(&type);
    }();
    window_ =
        ::CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(CLASS)), L"frame test",
                          WS_POPUP, 40, 30, 320, 200, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  }
  ~PopupWindow() {
    if (window_ != nullptr) ::DestroyWindow(window_);
  }
  PopupWindow(const PopupWindow&) = delete;
  PopupWindow& operator=(const PopupWindow&) = delete;

  HWND get() const { return window_; }
  std::uintptr_t handle() const { return reinterpret_cast<std::uintptr_t>(window_); }
  LONG_PTR style() const { return ::GetWindowLongPtrW(window_, GWL_STYLE); }
  LONG_PTR extended() const { return ::GetWindowLongPtrW(window_, GWL_EXSTYLE); }

 private:
  HWND window_ = nullptr;
};

// Headless Wine has no window driver, so no top-level window; with a display (ORLUNE_WINE_DISPLAY)
// or the prefix's graphics driver set to "null" it has one.
constexpr const char* NO_WINDOW_DRIVER = "Wine: no display driver, so no top-level window can be made";

bool has(LONG_PTR bits, LONG_PTR flag) {
  return (bits & flag) == flag;
}

// Only the styles are checked: what the window manager draws, Wine does not (its dwmapi is a stub).
TEST(WindowFrame, StylesGiveATaskbarButtonThatMinimisesOrNoneAndNoFrame) {
  for (int bits = 0; bits < 8; ++bits) {
    const WindowFrame frame{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
    const std::string name = std::string(frame.drop_shadow ? "shadow" : "flat") +
                             (frame.rounded_corners ? " round" : " square") +
                             (frame.skip_taskbar ? " no taskbar" : " taskbar");
    PopupWindow window;
    if (window.get() == nullptr && test::under_wine()) GTEST_SKIP() << NO_WINDOW_DRIVER;
    ASSERT_NE(window.get(), nullptr) << ::GetLastError();
    // Taken from the opposite choice, so a flag left over from before would show.
    ASSERT_TRUE(apply_window_frame(window.handle(),
                                   {!frame.drop_shadow, !frame.rounded_corners, !frame.skip_taskbar}))
        << name;
    auto applied = apply_window_frame(window.handle(), frame);
    ASSERT_TRUE(applied) << name << ": " << applied.error();

    const LONG_PTR style = window.style(), extended = window.extended();
    EXPECT_TRUE(has(style, WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU)) << name;
    EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER)) << name;
    EXPECT_EQ(has(extended, WS_EX_TOOLWINDOW), frame.skip_taskbar) << name;
    EXPECT_EQ(has(extended, WS_EX_APPWINDOW), !frame.skip_taskbar) << name;
    // Neither moved nor framed: the whole window is still its client area.
    RECT outer{}, inner{};
    ASSERT_TRUE(::GetWindowRect(window.get(), &outer) && ::GetClientRect(window.get(), &inner));
    EXPECT_EQ(outer.left, 40) << name;
    EXPECT_EQ(outer.top, 30) << name;
    EXPECT_EQ(outer.right - outer.left, inner.right) << name;
    EXPECT_EQ(outer.bottom - outer.top, inner.bottom) << name;
    EXPECT_EQ(inner.right, 320) << name;
    EXPECT_EQ(inner.bottom, 200) << name;
  }
}

TEST(WindowFrame, AHandleThatIsNoWindowFailsWithTheSystemsText) {
  std::vector<std::uintptr_t> handles = {0};
  {
    PopupWindow window;
    if (window.get() != nullptr) handles.push_back(window.handle());
  }
  for (std::uintptr_t handle : handles) {
    auto applied = apply_window_frame(handle, {});
    ASSERT_FALSE(applied) << handle;
    // ERROR_INVALID_WINDOW_HANDLE
    EXPECT_TRUE(applied.error().ends_with("(os error 1400)")) << applied.error();
  }
  if (handles.size() == 1 && test::under_wine()) GTEST_SKIP() << NO_WINDOW_DRIVER << " (nor destroyed)";
  ASSERT_EQ(handles.size(), 2u) << "no window to destroy";
}

#else

TEST(WindowFrame, OnlyWindowsHasAFrameToApply) {
  for (std::uintptr_t handle : {std::uintptr_t{0}, std::uintptr_t{0x2a00001}}) {
    EXPECT_TRUE(apply_window_frame(handle, {true, false, true}));
  }
}

#endif

}  // namespace
}  // namespace orlune::os
