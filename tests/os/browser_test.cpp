#include "os/browser.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "support/guards.hpp"

namespace orlune::os {

namespace {

namespace fs = std::filesystem;

// A stand-in xdg-open that writes its arguments, one per line, into a file beside it.
fs::path install_fake_xdg_open(const fs::path& dir) {
  fs::create_directories(dir);
  fs::path script = dir / "xdg-open";
  test::write_file(script,
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                   "/bin/mv \"$0.args.tmp\" \"$0.args\"\n");
  ::chmod(script.c_str(), 0700);
  return script;
}

std::string wait_for_file(const fs::path& file) {
  for (int i = 0; i < 400 && !fs::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return test::read_file(file);
}

}  // namespace

TEST(BrowserTest, OnlyHttpsAddressesWithAHost) {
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

  bool called = false;
  auto opener = BROWSER_OPENER.set([&](std::string_view) -> Result<void> {
    called = true;
    return {};
  });
  EXPECT_FALSE(open_in_browser("http://www.microsoft.com/link"));
  EXPECT_FALSE(called);
  EXPECT_TRUE(open_in_browser("https://www.microsoft.com/link"));
  EXPECT_TRUE(called);
}

TEST(BrowserTest, StartsXdgOpenWithTheAddressAsOneArgument) {
  fs::path bin = test::sandbox_root() / "bin";
  fs::path script = install_fake_xdg_open(bin);
  test::EnvGuard path("PATH", "relative:" + bin.string());
  // Shell syntax in the address stays literal: no shell ever sees it.
  const std::string url = "https://example.invalid/link?otc=$(touch${IFS}pwned)&x=`id`;y=1|z";
  ASSERT_TRUE(open_in_browser(url));
  EXPECT_EQ(wait_for_file(script.string() + ".args"), url + "\n");
  EXPECT_FALSE(fs::exists(test::sandbox_root() / "cwd" / "pwned"));
}

TEST(BrowserTest, MissingXdgOpenIsAnError) {
  fs::path empty = test::sandbox_root() / "empty-bin";
  fs::create_directories(empty);
  // A relative PATH entry would be the current folder; a program there is never run.
  install_fake_xdg_open(test::sandbox_root() / "cwd");
  test::EnvGuard path("PATH", empty.string() + "::.");
  auto opened = open_in_browser("https://www.microsoft.com/link");
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find("xdg-open"), std::string::npos);
  EXPECT_NE(opened.error().find("(os error 2)"), std::string::npos);
}

}  // namespace orlune::os
