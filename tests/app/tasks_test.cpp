// The window's own task bodies: settings save, sign-out, the link opener and its job.
#include "app/tasks.hpp"

#include <gtest/gtest.h>

#include "auth/stored_login.hpp"
#include "config/config.hpp"
#include "developer/developer_accounts.hpp"
#include "os/browser.hpp"
#include "settings/settings.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"

namespace orlune::app {
namespace {

namespace fs = std::filesystem;

class Tasks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every address on the fake, so nothing can leave the machine.
    config::Endpoints endpoints = config::default_endpoints();
    for (std::string* url : {&endpoints.launcher_base_url, &endpoints.download_base_url,
                             &endpoints.home_page_url, &endpoints.wiki_url, &endpoints.server_status_url}) {
      *url = server.url("/");
    }
    config::set_endpoints_for_test(endpoints);
    server.trust();
    // The developer list is global, so it is reset around each test.
    developer::reset_developer_accounts_for_test();
  }
  void TearDown() override { developer::reset_developer_accounts_for_test(); }
  test::FakeServer server;
};

TEST_F(Tasks, SavingMemoryKeepsTheFolderAndTheShaderFlagAndTurnsTheCloseSettingOn) {
  // The file starts with the close option false, so the save can be seen turning it on while the
  // other fields survive.
  test::write_file(
      settings::settings_path(),
      R"({"installPath": "/games/orlune", "memoryGb": 6, "closeLauncherOnGameStart": false, "shaders": true})");
  Message saved = save_settings_task(8);
  ASSERT_TRUE(std::holds_alternative<MemorySaved>(saved));
  // The result carries the saved value back, here 8.
  EXPECT_EQ(std::get<MemorySaved>(saved).result, Result<std::uint32_t>(8u));
  settings::Settings now = settings::load_settings();
  EXPECT_EQ(now.memory_gb, 8u);
  EXPECT_TRUE(now.close_launcher_on_game_start);
  EXPECT_EQ(now.install_path, fs::path("/games/orlune"));
  EXPECT_EQ(now.shaders, true);
}

TEST_F(Tasks, AMemoryValueOutsideTheChoiceGivesTheRuleAndLeavesTheFile) {
  test::write_file(settings::settings_path(), R"({"memoryGb": 4})");
  std::string before = test::read_file(settings::settings_path());
  // 5 is rejected with the shared rule text, and the file stays byte-for-byte as it was.
  Message saved = save_settings_task(5);
  EXPECT_EQ(std::get<MemorySaved>(saved).result.error(), settings::MEMORY_SETTING_ERROR);
  EXPECT_EQ(test::read_file(settings::settings_path()), before);
}

TEST_F(Tasks, ADeveloperWhoSignsOutLosesTheFlag) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  // A stored account and an auth cache folder both exist, so the removal of each can be checked.
  test::write_file(test::sandbox_user_data() / "account.json", R"({"id": ")" + id + R"(", "name": "Steve"})");
  test::write_file(test::sandbox_user_data() / "auth-cache" / "launcher.json", "x");
  // Marking the id as a developer shows that sign-out clears the flag instead of keeping it.
  developer::set_developer_accounts({id});
  Message out = microsoft_sign_out_task();
  const auto& signed_out = std::get<SignedOut>(out);
  EXPECT_EQ(signed_out.login, std::nullopt);
  EXPECT_FALSE(signed_out.developer);
  EXPECT_FALSE(fs::exists(test::sandbox_user_data() / "account.json"));
  EXPECT_FALSE(fs::exists(test::sandbox_user_data() / "auth-cache"));
  // Sign-out writes exactly one INFO line to the launcher log.
  EXPECT_EQ(test::launcher_log_lines(), std::vector<std::string>{"[INFO] Microsoft 로그아웃"});
}

TEST_F(Tasks, ARefusedLinkIsOneWarnLineAndAnAcceptedOneNone) {
  std::vector<std::string> opened;
  // The fake opener records each address and fails only for addresses containing wiki, giving one
  // refused and one accepted link.
  os::set_browser_opener_for_test([&](std::string_view url) -> Result<void> {
    opened.emplace_back(url);
    if (url.find("wiki") != std::string_view::npos) return fail("브라우저 없음 (os error 2)");
    return {};
  });
  open_link("https://example.invalid/");
  EXPECT_TRUE(test::launcher_log_lines().empty());
  open_link("https://example.invalid/wiki/");
  // A refusal is logged as one WARN line joining the address and the opener's error.
  EXPECT_EQ(test::launcher_log_lines(),
            std::vector<std::string>{
                "[WARN] 링크 열기 실패 · https://example.invalid/wiki/ · 브라우저 없음 (os error 2)"});
  open_link("file:///etc/passwd");  // never reaches the browser
  // The third address is stopped before the opener, which still saw only two, yet it adds one log
  // line of its own.
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_EQ(test::launcher_log_lines().size(), 2u);
}

TEST_F(Tasks, TheLinkJobOpensItsAddressAndDeliversNothing) {
  std::vector<std::string> opened;
  os::set_browser_opener_for_test([&](std::string_view url) -> Result<void> {
    opened.emplace_back(url);
    return {};
  });
  // The job runs with an empty stop token and returns Nothing, so its only effect is the opened
  // address.
  EXPECT_TRUE(std::holds_alternative<Nothing>(run_job(jobs::OpenLink{"https://example.invalid/wiki/"}, {})));
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.invalid/wiki/"});
}

}  // namespace
}  // namespace orlune::app
