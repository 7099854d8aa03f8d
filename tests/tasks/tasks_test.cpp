/*
 * Tests the small launcher tasks against fakes: copying the log to a clipboard spy, prefetching
 * the developer list from the fake host, and a full device-code sign-in against a fake auth server
 * whose waits return at once. The spy records every text handed to it under its lock and reports
 * refusal when asked. The sign-in fixture routes a developer list holding DEVELOPER_ID. At
 * teardown it checks that no secret the auth server issued reached the log.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "auth/device_code.hpp"
#include "auth/errors.hpp"
#include "events/log.hpp"
#include "os/browser.hpp"
#include "support/fake_auth_server.hpp"
#include "tasks/launcher_fixture.hpp"
#include "tasks/tasks.hpp"

namespace orlune::tasks::test {
namespace {

using orlune::test::FakeAuthServer;
using orlune::test::FakeResponse;
using orlune::test::sandbox_user_data;
using orlune::test::write_file;

// What the window's clipboard received.
struct ClipboardSpy {
  std::mutex lock;
  std::vector<std::string> texts;
  bool refuse = false;

  void install() {
    set_clipboard([this](std::string_view text) {
      std::lock_guard guard(lock);
      texts.emplace_back(text);
      // Returning false here models a clipboard that refuses the text.
      return !refuse;
    });
  }
};

class LauncherTasksTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    clipboard.install();
  }
  ClipboardSpy clipboard;
};

TEST_F(LauncherTasksTest, CopyLogHandsTheTailToTheClipboardAndAlwaysGivesItsNotice) {
  EXPECT_EQ(copy_log_task(), "로그를 복사했습니다.");
  ASSERT_EQ(clipboard.texts.size(), 1u);
  EXPECT_EQ(clipboard.texts[0], "");  // no log yet

  events::write_log(events::LOG_INFO, "첫 줄");
  clipboard.refuse = true;
  EXPECT_EQ(copy_log_task(), "로그를 복사했습니다.");
  ASSERT_EQ(clipboard.texts.size(), 2u);
  // With a single short line logged, the copied tail equals the whole log file.
  EXPECT_EQ(clipboard.texts[1], log_text());
  EXPECT_NE(clipboard.texts[1].find("[INFO] 첫 줄\n"), std::string::npos);

  // An empty function leaves no clipboard at all; the task still returns its notice.
  set_clipboard({});
  EXPECT_EQ(copy_log_task(), "로그를 복사했습니다.");
}

TEST_F(LauncherTasksTest, PrefetchAsksOnlyForASignedInPlayerAndAtMostOnceAMinute) {
  host.route("GET", LIST_PATH, FakeResponse::json(list_body({DEVELOPER_ID})));
  // With nobody signed in, no request is made.
  prefetch_developer_accounts_task();
  EXPECT_EQ(host.request_count(LIST_PATH), 0u);
  store_login(DEVELOPER_ID);
  prefetch_developer_accounts_task();
  // The second call within the minute makes no request, and only one list-changed event is sent.
  prefetch_developer_accounts_task();
  EXPECT_EQ(host.request_count(LIST_PATH), 1u);
  EXPECT_TRUE(developer::is_developer_account(DEVELOPER_ID));
  EXPECT_EQ(list_changed_events(), 1u);
}

// A whole device-code sign-in against the fake services, with waits that pass at once.
class SignInTaskTest : public LauncherTasksTest {
 protected:
  void SetUp() override {
    LauncherTasksTest::SetUp();
    auth_server = std::make_unique<FakeAuthServer>();
    auth_server->verifier = [](auto...) { return true; };  // the signatures are the sign-in's own tests' work
    auth_server->profile_id = DEVELOPER_ID;
    point_launcher_host_at(host);
    auth::Seams seams;
    // Every wait returns at once, true unless a stop was asked, so device-code polling runs
    // without delay.
    seams.sleep = [](std::chrono::milliseconds, std::stop_token stop) { return !stop.stop_requested(); };
    auth::set_seams_for_test(std::move(seams));
    // The browser opener reports success without opening anything.
    os::set_browser_opener_for_test([](std::string_view) -> Result<void> { return {}; });
    host.route("GET", LIST_PATH, FakeResponse::json(list_body({DEVELOPER_ID})));
  }
  void TearDown() override {
    std::string log = log_text();
    for (const std::string& secret : auth_server->issued_secrets())
      EXPECT_EQ(log.find(secret), std::string::npos) << "secret in the log: " << secret;
    LauncherTasksTest::TearDown();
  }
  std::unique_ptr<FakeAuthServer> auth_server;
};

TEST_F(SignInTaskTest, SuccessLogsTheNameAndForcesADeveloperListFetch) {
  // This fetch would make a prefetch skip by the minute rule; the sign-in still fetches again,
  // making two requests.
  developer::refresh_developer_accounts(false);  // fetched seconds before
  ASSERT_EQ(host.request_count(LIST_PATH), 1u);
  SignInOutcome outcome = microsoft_sign_in_task();
  ASSERT_TRUE(outcome.result.has_value()) << auth::message_with_causes(outcome.result.error());
  EXPECT_EQ(outcome.result->name, "Pikachu_KR");
  EXPECT_TRUE(outcome.developer);
  EXPECT_EQ(host.request_count(LIST_PATH), 2u);
  std::string log = log_text();
  EXPECT_EQ(count_of(log, "[INFO] Microsoft 로그인 시작\n"), 1u) << log;
  EXPECT_EQ(count_of(log, "[INFO] Microsoft 로그인 성공 · Pikachu_KR\n"), 1u) << log;

  // With the list no longer holding the id, a second sign-in reports no developer.
  host.route("GET", LIST_PATH, FakeResponse::json(list_body({OTHER_ID})));
  outcome = microsoft_sign_in_task();
  ASSERT_TRUE(outcome.result.has_value());
  EXPECT_FALSE(outcome.developer);
}

TEST_F(SignInTaskTest, FailureIsLoggedWithItsCausesAndLeavesTheListAlone) {
  // Polling answers access_denied, so the sign-in fails and no list request follows.
  auth_server->on_poll = [](const orlune::test::RecordedRequest&) {
    return FakeAuthServer::poll_error("access_denied");
  };
  SignInOutcome outcome = microsoft_sign_in_task();
  ASSERT_FALSE(outcome.result.has_value());
  EXPECT_FALSE(outcome.developer);
  EXPECT_EQ(host.request_count(LIST_PATH), 0u);
  std::string joined = auth::message_with_causes(outcome.result.error());
  std::string log = log_text();
  std::string first_line = joined.substr(0, joined.find('\n'));
  // The first error line carries the first line of the joined cause text.
  EXPECT_EQ(count_of(log, "[ERROR] Microsoft 로그인 실패 · " + first_line + "\n"), 1u) << log;
  // One log line per line of the joined text.
  EXPECT_EQ(count_of(log, "[ERROR] "), static_cast<std::size_t>(count_of(joined, "\n") + 1)) << log;
}

}  // namespace
}  // namespace orlune::tasks::test
