// The message box that shows a start failure to a player without a console.
#include "os/message_box.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "os/os.hpp"

namespace orlune::os {
namespace {

#ifdef _WIN32
// What a box of the thread shows: its title, the texts of its parts and the icon's handle.
struct SeenBox {
  HWND box = nullptr;
  std::wstring title;
  std::vector<std::wstring> texts;
  HICON icon = nullptr;
};

std::wstring text_of(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

BOOL CALLBACK take_part(HWND part, LPARAM seen_box) {
  auto& seen = *reinterpret_cast<SeenBox*>(seen_box);
  seen.texts.push_back(text_of(part));
  if ((::GetWindowLongPtrW(part, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
    seen.icon = reinterpret_cast<HICON>(::SendMessageW(part, STM_GETICON, 0, 0));
  return TRUE;
}

BOOL CALLBACK take_box(HWND window, LPARAM seen_box) {
  auto& seen = *reinterpret_cast<SeenBox*>(seen_box);
  if (!::IsWindowVisible(window)) return TRUE;
  seen.box = window;
  seen.title = text_of(window);
  ::EnumChildWindows(window, take_part, seen_box);
  return FALSE;
}

TEST(ErrorMessage, TheSystemsBoxShowsTheTitleTheTextAndTheErrorIcon) {
  HWND probe = ::CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
  if (probe == nullptr && under_wine()) GTEST_SKIP() << "Wine: no display driver, so no window";
  if (probe != nullptr) ::DestroyWindow(probe);
  std::atomic<DWORD> thread{0};
  std::atomic<bool> returned{false};
  std::thread shower([&] {
    thread = ::GetCurrentThreadId();
    show_system_error_message("ORLUNE Launcher", "no usable user-data folder: 사용자 폴더");
    returned = true;
  });
  // The box waits for a person: it is read, then answered, as soon as it is up.
  SeenBox seen;
  for (int i = 0; i < 3000 && seen.box == nullptr && !returned; ++i) {
    if (thread != 0) ::EnumThreadWindows(thread, take_box, reinterpret_cast<LPARAM>(&seen));
    if (seen.box == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (seen.box != nullptr) ::PostMessageW(seen.box, WM_COMMAND, IDOK, 0);
  shower.join();
  ASSERT_NE(seen.box, nullptr) << "no box was shown";
  EXPECT_EQ(seen.title, L"ORLUNE Launcher");
  EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), L"no usable user-data folder: 사용자 폴더"),
            seen.texts.end());
  EXPECT_EQ(seen.icon, ::LoadIconW(nullptr, IDI_ERROR));
}
#endif

}  // namespace
}  // namespace orlune::os
