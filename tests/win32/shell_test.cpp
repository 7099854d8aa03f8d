#include <gtest/gtest.h>

#include "os/browser.hpp"
#include "os/folder_picker.hpp"
#include "support.hpp"

namespace orlune::os {
namespace {

TEST(Browser, OnlyHttpsAddressesReachTheOpener) {
  std::vector<std::string> opened;
  auto opener = BROWSER_OPENER.set([&](std::string_view url) -> Result<void> {
    opened.emplace_back(url);
    return {};
  });
  EXPECT_FALSE(open_in_browser("http://www.microsoft.com/link"));
  EXPECT_FALSE(open_in_browser("file:///C:/Windows/System32/cmd.exe"));
  EXPECT_FALSE(open_in_browser("C:\\Windows\\System32\\cmd.exe"));
  EXPECT_TRUE(open_in_browser("https://www.microsoft.com/link?otc=AB12"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://www.microsoft.com/link?otc=AB12"});
}

TEST(Browser, AFailedStartGivesTheSystemsText) {
  // Under Wine the shell reports success for any address, and opening one here would start the
  // host's browser.
  GTEST_SKIP() << "a failure to open the browser cannot be produced here; the opener seam covers the rest";
}

TEST(FolderPicker, TheSystemDialog) {
  // Headless Wine cannot create the dialog (and the attempt leaves Wine's desktop process holding
  // the test's output); with a display, it and Windows' own dialog wait for a person.
  GTEST_SKIP() << "the system's folder dialog needs a display and a person";
}

}  // namespace
}  // namespace orlune::os
