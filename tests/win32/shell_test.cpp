#include <gtest/gtest.h>

#include "os/browser.hpp"
#include "os/folder_picker.hpp"
#include "support.hpp"

namespace orlune::os {
namespace {

namespace fs = std::filesystem;

TEST(Browser, OnlyHttpsAddressesReachTheOpener) {
  std::vector<std::string> opened;
  set_browser_opener_for_test([&](std::string_view url) -> Result<void> {
    opened.emplace_back(url);
    return {};
  });
  EXPECT_FALSE(open_in_browser("http://www.microsoft.com/link"));
  EXPECT_FALSE(open_in_browser("file:///C:/Windows/System32/cmd.exe"));
  EXPECT_FALSE(open_in_browser("C:\\Windows\\System32\\cmd.exe"));
  EXPECT_TRUE(open_in_browser("https://www.microsoft.com/link?otc=AB12"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://www.microsoft.com/link?otc=AB12"});
  reset_browser_opener_for_test();
}

TEST(Browser, AFailedStartGivesTheSystemsText) {
  // Under Wine the shell reports success for any address, and opening one here would start the
  // host's browser.
  GTEST_SKIP() << "a failure to open the browser cannot be produced here; the opener seam covers the rest";
}

TEST(FolderPicker, TheTestPickerGetsTitleAndStartFolder) {
  test::TempDir dir;
  std::string title;
  fs::path start;
  set_folder_picker_for_test([&](std::string_view t, const fs::path& s) -> Result<std::optional<fs::path>> {
    title = t;
    start = s;
    return std::optional<fs::path>(s / "chosen");
  });
  auto picked = pick_folder("ORLUNE 게임 설치 폴더 선택", dir.path());
  reset_folder_picker_for_test();
  ASSERT_TRUE(picked);
  EXPECT_EQ(*picked, dir.path() / "chosen");
  EXPECT_EQ(title, "ORLUNE 게임 설치 폴더 선택");
  EXPECT_EQ(start, dir.path());
}

TEST(FolderPicker, TheSystemDialog) {
  // Headless Wine cannot create the dialog (and the attempt leaves Wine's desktop process holding
  // the test's output); with a display, it and Windows' own dialog wait for a person.
  GTEST_SKIP() << "the system's folder dialog needs a display and a person";
}

}  // namespace
}  // namespace orlune::os
