#include "os/browser.hpp"

#ifdef _WIN32
#include <windows.h>
// windows.h first: the dialog's header needs its definitions.
#include <shobjidl.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "os/folder_picker.hpp"
#include "os/os.hpp"
#include "support/guards.hpp"
#include "test_platform.hpp"

namespace orlune::os {

namespace {

namespace fs = std::filesystem;

TEST(Browser, OnlyHttpsAddressesWithAHostReachTheOpener) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://www.microsoft.com/link?otc=AB12CD34", true},
      {"HTTPS://www.microsoft.com/link", true},
      {"https://h", true},
      {"http://www.microsoft.com/link", false},
      {"file:///etc/passwd", false},
      {"file:///C:/Windows/System32/cmd.exe", false},
      {"C:\\Windows\\System32\\cmd.exe", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"https:///path", false},
      {"https://host/a b", false},
      {"https://host/\n", false},
      {"https://host/\x7f", false},
      {"https://host/\xc3\xa9", false},
      {" https://host/", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_browser_url(c.url), c.allowed) << c.url;

  std::vector<std::string> opened;
  {
    auto opener = BROWSER_OPENER.set([&](std::string_view url) -> Result<void> {
      opened.emplace_back(url);
      return {};
    });
    for (const Case& c : cases) EXPECT_EQ(open_in_browser(c.url).has_value(), c.allowed) << c.url;
  }
  std::vector<std::string> allowed;
  for (const Case& c : cases) {
    if (c.allowed) allowed.emplace_back(c.url);
  }
  EXPECT_EQ(opened, allowed);
}

#ifdef _WIN32
TEST(Browser, AFailedStartGivesTheSystemsText) {
  // Under Wine the shell reports success for any address, and opening one here would start the
  // host's browser.
  GTEST_SKIP() << "Wine: the shell reports success for any address; the opener seam covers the rest";
}

TEST(FolderPicker, TheSystemDialog) {
  // Headless Wine cannot create the dialog (and the attempt leaves Wine's desktop process holding
  // the test's output); with a display, it and Windows' own dialog wait for a person.
  GTEST_SKIP() << "the system's folder dialog needs a display and a person";
}

// The dialog is made and set up for real; only the step that would wait for a person answers at
// once, and sees the owner that reached it.
TEST(FolderPicker, TheDialogBelongsToTheWindowItIsGiven) {
  HWND window = ::CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 40, 30, 320, 200, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr && under_wine()) GTEST_SKIP() << "Wine: no display driver, so no window";
  ASSERT_NE(window, nullptr) << ::GetLastError();
  struct Shown {
    std::uintptr_t owner;
    FILEOPENDIALOGOPTIONS options;
  };
  std::vector<Shown> shown;
  auto show = FOLDER_DIALOG_SHOW.set([&](IFileOpenDialog& dialog, std::uintptr_t owner) -> long {
    FILEOPENDIALOGOPTIONS options = 0;
    dialog.GetOptions(&options);
    shown.push_back({owner, options});
    return HRESULT_FROM_WIN32(ERROR_CANCELLED);
  });
  const std::uintptr_t handle = reinterpret_cast<std::uintptr_t>(window);
  for (std::uintptr_t owner : {handle, std::uintptr_t{0}}) {
    auto picked = pick_folder("ORLUNE 게임 설치 폴더 선택", test::sandbox_root(), owner);
    ASSERT_TRUE(picked) << picked.error();
    EXPECT_EQ(*picked, std::nullopt);
  }
  ::DestroyWindow(window);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].owner, handle);
  EXPECT_EQ(shown[1].owner, 0u);
  for (const Shown& s : shown) EXPECT_EQ(s.options & FOS_PICKFOLDERS, FOS_PICKFOLDERS);
}

// The real dialog, answered by the test: while it is open, the window it belongs to takes no input.
TEST(FolderPicker, WhileOpenTheDialogKeepsItsWindowDisabled) {
  HWND window = ::CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 40, 30, 320, 200, nullptr,
                                  nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr && under_wine()) GTEST_SKIP() << "Wine: no display driver, so no window";
  ASSERT_NE(window, nullptr) << ::GetLastError();
  // The dialog owned by the window; any other window of this process, which is answered too after a
  // while, so that a dialog without the owner fails the test instead of waiting for a person.
  struct Watch {
    HWND owner;
    HWND owned = nullptr;
    HWND stray = nullptr;
  };
  std::atomic<bool> answered{false};
  std::atomic<int> owner_enabled{-1};  // as seen while the owned dialog was up
  std::thread answerer([&] {
    for (int i = 0; !answered; ++i) {
      Watch watch{window};
      ::EnumWindows(
          [](HWND w, LPARAM seen) -> BOOL {
            auto& watch = *reinterpret_cast<Watch*>(seen);
            DWORD process = 0;
            ::GetWindowThreadProcessId(w, &process);
            if (w == watch.owner || !::IsWindowVisible(w) || process != ::GetCurrentProcessId()) return TRUE;
            if (::GetWindow(w, GW_OWNER) == watch.owner) watch.owned = w;
            if (watch.stray == nullptr) watch.stray = w;
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&watch));
      if (watch.owned != nullptr && owner_enabled < 0) owner_enabled = ::IsWindowEnabled(window) ? 1 : 0;
      HWND answer = watch.owned != nullptr ? watch.owned : i > 500 ? watch.stray : nullptr;
      if (answer != nullptr) ::PostMessageW(answer, WM_COMMAND, IDCANCEL, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(answer != nullptr ? 200 : 20));
    }
  });
  auto picked = pick_folder("ORLUNE 게임 설치 폴더 선택", test::sandbox_root(),
                            reinterpret_cast<std::uintptr_t>(window));
  answered = true;
  answerer.join();
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(*picked, std::nullopt);
  EXPECT_EQ(owner_enabled, 0) << "the dialog did not come up owned by the window, or left it enabled";
  EXPECT_TRUE(::IsWindowEnabled(window));
  ::DestroyWindow(window);
}
#else
// The child program as xdg-open: it writes its arguments, one per line, into a file beside it.
fs::path install_fake_xdg_open(const fs::path& dir) {
  fs::create_directories(dir);
  fs::path program = dir / "xdg-open";
  fs::copy_file(test::child_program(), program);
  return program;
}

std::string wait_for_file(const fs::path& file) {
  for (int i = 0; i < 3000 && !fs::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return test::read_file(file);
}

TEST(Browser, StartsXdgOpenWithTheAddressAsOneArgument) {
  fs::path bin = test::sandbox_root() / "bin";
  fs::path program = install_fake_xdg_open(bin);
  test::EnvGuard path("PATH", "relative:" + bin.string());
  // Shell syntax in the address stays literal: no shell ever sees it.
  const std::string url = "https://example.invalid/link?otc=$(touch${IFS}pwned)&x=`id`;y=1|z";
  ASSERT_TRUE(open_in_browser(url));
  EXPECT_EQ(wait_for_file(program.string() + ".args"), url + "\n");
  EXPECT_FALSE(fs::exists(test::sandbox_root() / "cwd" / "pwned"));
}

TEST(Browser, MissingXdgOpenIsAnError) {
  fs::path empty = test::sandbox_root() / "empty-bin";
  fs::create_directories(empty);
  // A relative PATH entry would be the current folder; a program there is never run.
  install_fake_xdg_open(test::sandbox_root() / "cwd");
  test::EnvGuard path("PATH", empty.string() + "::.");
  auto opened = open_in_browser("https://www.microsoft.com/link");
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find("xdg-open"), std::string::npos);
  EXPECT_NE(opened.error().find("(os error 2)"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(test::sandbox_root() / "cwd" / "xdg-open.args"));
}

TEST(FolderPicker, HasNoSystemPickerHereSoItIsCancelled) {
  auto picked = pick_folder("ORLUNE 게임 설치 폴더 선택", test::sandbox_root());
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(*picked, std::nullopt);
}
#endif

}  // namespace
}  // namespace orlune::os
