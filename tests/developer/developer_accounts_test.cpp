/*
 * Tests the developer account list: parsing and normalising the list document, its pretty copy on
 * disk, the start-up load from that copy, and refresh_developer_accounts, which fetches the list
 * from the launcher host and saves, logs and announces changes. DeveloperAccountsTest resets the
 * list and the events and takes the event receiver. It also installs a monotonic clock driven by
 * now_seconds_, so the sixty-second refresh rule can be stepped without waiting. serve points the
 * launcher base URL at the local server_ and routes the list path to a chosen response; log_text
 * and changed_events read back what a refresh logged and announced.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "auth/records.hpp"
#include "auth/seams.hpp"
#include "auth/stored_login.hpp"
#include "config/config.hpp"
#include "developer/developer_accounts.hpp"
#include "events/events.hpp"
#include "support/event_drain.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"
#include "support/raw_socket.hpp"

namespace orlune::developer {
namespace {

using nlohmann::json;
using test::FakeResponse;
using test::FakeServer;
using Clock = std::chrono::steady_clock;

constexpr const char* LIST_PATH = "/launcher/developer-accounts.json";
const std::string ID_A = "0123456789abcdef0123456789abcdef";
const std::string ID_B = "fedcba9876543210fedcba9876543210";
// DASHED_A is ID_A dashed and in uppercase, so normalising it must give ID_A.
const std::string DASHED_A = "01234567-89AB-CDEF-0123-456789ABCDEF";

std::string list_body(const std::vector<std::string>& ids) {
  return json{{"accounts", ids}}.dump();
}

// Counts non-overlapping matches, because each search resumes just past the previous match.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

class DeveloperAccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Events are reset before the receiver is taken, so changed_events sees only what this test
    // announces.
    reset_developer_accounts_for_test();
    events::reset_events_for_test();
    receiver_ = events::take_event_receiver();
    // A monotonic clock that moves only when the test says so.
    auth::Seams seams;
    // The clock reads now_seconds_ as whole seconds, so time moves only when the test changes it.
    seams.monotonic = [this] { return Clock::time_point(std::chrono::seconds(now_seconds_.load())); };
    auth::set_seams_for_test(std::move(seams));
  }
  // Resetting again at the end keeps this test's list from reaching the next one.
  void TearDown() override { reset_developer_accounts_for_test(); }

  // Points the launcher host at the fake, which serves the list.
  void serve(FakeResponse response) {
    // Only the launcher base URL changes; every other endpoint is kept as it was.
    config::Endpoints endpoints = config::endpoints();
    endpoints.launcher_base_url = server_.url("/launcher/");
    config::set_endpoints_for_test(endpoints);
    // A later serve routes the same path again, which is how the tests change the answer between
    // refreshes.
    server_.route("GET", LIST_PATH, std::move(response));
  }

  std::size_t changed_events() {
    // Draining empties the receiver, so each call counts only events since the previous call.
    return test::drain_events<events::DeveloperAccountsChanged>(*receiver_).size();
  }

  static std::string log_text() {
    return test::read_file(test::sandbox_user_data() / "logs" / "launcher.log");
  }

  FakeServer server_;
  std::optional<events::EventReceiver> receiver_;
  // It starts at 1000 so the test can step the clock back 30 s without going below zero.
  std::atomic<std::int64_t> now_seconds_{1000};
};

TEST(DeveloperAccountsParse, AcceptsListsInEitherFormAndRefusesTheRestWhole) {
  auto ids = parse_developer_accounts(json::parse(R"({"accounts": [")" + DASHED_A + R"(", {"id": ")" + ID_B +
                                                  R"(", "name": "x"}, ")" + ID_A + R"("], "extra": 1})"));
  ASSERT_TRUE(ids.has_value()) << ids.error();
  // The dashed form and the object form are both accepted and unknown members are ignored. The
  // repeat of ID_A collapses, leaving ID_A then ID_B.
  EXPECT_EQ(*ids, (std::vector<std::string>{ID_A, ID_B}));
  EXPECT_EQ(parse_developer_accounts(json::parse(R"({"accounts": []})")), std::vector<std::string>{});

  // Ids must be exactly 32 hex characters: one short, one long, a non-hex g and a space in place
  // of a digit are each refused.
  struct Case {
    std::string document;
    const char* error;
  } cases[] = {
      {R"([])", "accounts"},
      {R"("accounts")", "accounts"},
      {R"({})", "accounts"},
      {R"({"Accounts": []})", "accounts"},
      {R"({"accounts": {}})", "accounts"},
      {R"({"accounts": "x"})", "accounts"},
      {R"({"accounts": [")" + ID_A + R"(", 1]})", "id"},
      {R"({"accounts": [null]})", "id"},
      {R"({"accounts": [{"id": 1}]})", "id"},
      {R"({"accounts": [{"uuid": ")" + ID_A + R"("}]})", "id"},
      {R"({"accounts": [[")" + ID_A + R"("]]})", "id"},
      {R"({"accounts": [")" + ID_A.substr(1) + R"("]})", "id"},
      {R"({"accounts": [")" + ID_A + R"(0"]})", "id"},
      {R"({"accounts": ["0123456789abcdef0123456789abcdeg"]})", "id"},
      {R"({"accounts": [" )" + ID_A.substr(1) + R"("]})", "id"},
      {R"({"accounts": [""]})", "id"},
  };
  // Any bad entry refuses the whole list. The error names "accounts" for the document's shape and
  // "id" for an entry.
  for (const Case& c : cases) {
    auto result = parse_developer_accounts(json::parse(c.document));
    ASSERT_FALSE(result.has_value()) << c.document;
    EXPECT_EQ(result.error(), c.error) << c.document;
  }
}

TEST(DeveloperAccountsParse, TakesAtMostAThousandEntries) {
  for (std::size_t count : {std::size_t{1000}, std::size_t{1001}}) {
    json accounts = json::array();
    // Each i becomes 32 zero-padded hex digits, so every entry is a distinct valid id.
    for (std::size_t i = 0; i < count; ++i) accounts.push_back(fmt::format("{:032x}", i));
    auto result = parse_developer_accounts(json{{"accounts", accounts}});
    if (count == 1000) {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(result->size(), 1000u);
    } else {
      // At 1001 entries the whole list is refused under "accounts" instead of being cut to 1000.
      EXPECT_EQ(result, fail("accounts"));
    }
  }
  // The same id with and without dashes counts once.
  EXPECT_EQ(parse_developer_accounts(json{{"accounts", {DASHED_A, ID_A}}}), std::vector<std::string>{ID_A});
}

TEST(DeveloperAccountsParse, CopyIsPrettyWithTwoSpacesAndNoFinalLineBreak) {
  EXPECT_EQ(developer_accounts_text({ID_A, ID_B}),
            "{\n  \"accounts\": [\n    \"" + ID_A + "\",\n    \"" + ID_B + "\"\n  ]\n}");
  EXPECT_EQ(developer_accounts_text({}), "{\n  \"accounts\": []\n}");
}

TEST_F(DeveloperAccountsTest, BuiltInListIsFourValidIds) {
  auto ids = builtin_developer_accounts();
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_TRUE(parse_developer_accounts(json{{"accounts", ids}}).has_value());
}

TEST_F(DeveloperAccountsTest, MembershipNormalisesTheAskedId) {
  set_developer_accounts({ID_A});
  EXPECT_TRUE(is_developer_account(ID_A));
  // The asked id is normalised, so the dashed form matches, while an empty id never does.
  EXPECT_TRUE(is_developer_account(DASHED_A));
  EXPECT_FALSE(is_developer_account(ID_B));
  EXPECT_FALSE(is_developer_account(""));
  // set_developer_accounts returns whether the list changed, so setting the same list gives false.
  EXPECT_FALSE(set_developer_accounts({ID_A}));
  EXPECT_TRUE(set_developer_accounts({ID_A, ID_B}));
}

TEST_F(DeveloperAccountsTest, StartUpLoadPrefersAValidLocalCopy) {
  struct Case {
    std::optional<std::string> copy;
    std::vector<std::string> expected;
  } cases[] = {
      {std::nullopt, builtin_developer_accounts()},
      {std::string("{\"accounts\": ["), builtin_developer_accounts()},
      {R"({"accounts": [1]})", builtin_developer_accounts()},
      {R"({"accounts": {}})", builtin_developer_accounts()},
      {std::string(200, '[') + std::string(200, ']'), builtin_developer_accounts()},
      {R"({"accounts": []})", {}},
      {list_body({ID_B, DASHED_A}), {ID_A, ID_B}},
      // Longer than any list: not read, even when it would be a valid one.
      {list_body({ID_B}) + std::string(DEVELOPER_LIST_MAX_BYTES, ' '), builtin_developer_accounts()},
  };
  // Each case starts with no copy and the list set to "stale", so the result shows what the load
  // put in place. An empty but valid copy gives an empty list, while every broken copy falls back
  // to the built-in one.
  for (const Case& c : cases) {
    std::filesystem::remove(developer_accounts_path());
    if (c.copy) test::write_file(developer_accounts_path(), *c.copy);
    set_developer_accounts({"stale"});
    load_developer_accounts_blocking();
    EXPECT_EQ(developer_accounts(), c.expected) << c.copy.value_or("(none)");
  }
  EXPECT_EQ(log_text(), "");  // silent in every case
}

TEST_F(DeveloperAccountsTest, ChangedListIsSavedLoggedAndAnnounced) {
  set_developer_accounts({ID_B});
  serve(FakeResponse::json(list_body({DASHED_A})));
  // The answer differs from the current list, so this first unforced refresh of the run fetches it
  // and replaces the list.
  refresh_developer_accounts(false);
  EXPECT_EQ(developer_accounts(), std::vector<std::string>{ID_A});
  EXPECT_EQ(test::read_file(developer_accounts_path()), developer_accounts_text({ID_A}));
  EXPECT_EQ(count_of(log_text(), "[INFO] 개발 서버 계정 목록 갱신 · 1개"), 1u) << log_text();
  EXPECT_EQ(changed_events(), 1u);

  auto requests = server_.requests(LIST_PATH);
  ASSERT_EQ(requests.size(), 1u);
  // The request names the launcher, asks caches not to answer from storage with both headers, and
  // carries an "_" parameter whose presence alone is checked.
  EXPECT_EQ(requests[0].header("user-agent"), "ORLUNE-Launcher/developer-accounts");
  EXPECT_EQ(requests[0].header("cache-control"), "no-cache");
  EXPECT_EQ(requests[0].header("pragma"), "no-cache");
  EXPECT_TRUE(requests[0].param("_").has_value());

  // An emptied list: nobody has access, the copy says so, the line reports 0.
  serve(FakeResponse::json(R"({"accounts": []})"));
  // Forced, because the clock has not moved since the previous attempt.
  refresh_developer_accounts(true);
  EXPECT_FALSE(is_developer_account(ID_A));
  EXPECT_EQ(test::read_file(developer_accounts_path()), "{\n  \"accounts\": []\n}");
  EXPECT_EQ(count_of(log_text(), "개발 서버 계정 목록 갱신 · 0개"), 1u);
  EXPECT_EQ(changed_events(), 1u);
}

TEST_F(DeveloperAccountsTest, SameListWritesNothingButClearsTheFailureMemory) {
  set_developer_accounts({ID_A});
  serve(FakeResponse::text("down", 503));
  refresh_developer_accounts(true);
  serve(FakeResponse::json(list_body({ID_A})));
  refresh_developer_accounts(true);
  // The list came back unchanged, so no copy was written.
  EXPECT_FALSE(std::filesystem::exists(developer_accounts_path()));
  EXPECT_EQ(count_of(log_text(), "갱신"), 0u);
  EXPECT_EQ(changed_events(), 0u);
  serve(FakeResponse::text("down", 503));
  refresh_developer_accounts(true);
  // The same 503 is logged twice, which shows the success in between cleared the memory of the
  // first failure.
  EXPECT_EQ(count_of(log_text(), "[WARN] 개발 서버 계정 목록 확인 실패 · HTTP 503 · 기존 목록 사용"), 2u)
      << log_text();
}

TEST_F(DeveloperAccountsTest, SameFailureIsLoggedOncePerRun) {
  set_developer_accounts({ID_A});
  serve(FakeResponse::text("down", 503));
  // Three identical 503 failures log a single warning.
  for (int i = 0; i < 3; ++i) refresh_developer_accounts(true);
  serve(FakeResponse::text("gone", 404));
  refresh_developer_accounts(true);
  serve(FakeResponse::text("{\"accounts\": ["));
  refresh_developer_accounts(true);
  serve(FakeResponse::json(R"({"accounts": {}})"));
  refresh_developer_accounts(true);
  serve(FakeResponse::json(R"({"accounts": [12]})"));
  refresh_developer_accounts(true);
  // The same bad-entry failure twice in a row is also logged once.
  refresh_developer_accounts(true);
  // A valid list padded past DEVELOPER_LIST_MAX_BYTES is refused for its size, not read as a list.
  serve(FakeResponse::json(list_body({ID_A}) + std::string(DEVELOPER_LIST_MAX_BYTES, ' ')));
  refresh_developer_accounts(true);

  std::string log = log_text();
  // Six distinct reasons give six warnings: 503, 404, an undecodable body, the two parse errors
  // and the size.
  EXPECT_EQ(count_of(log, "[WARN]"), 6u) << log;
  const std::string too_large = fmt::format("the body is larger than {} bytes", DEVELOPER_LIST_MAX_BYTES);
  for (std::string reason : {"HTTP 503", "HTTP 404", "error decoding response body", "accounts", "id"}) {
    EXPECT_EQ(count_of(log, fmt::format("확인 실패 · {} · 기존 목록 사용", reason)), 1u) << reason;
  }
  EXPECT_EQ(count_of(log, fmt::format("확인 실패 · {} · 기존 목록 사용", too_large)), 1u) << log;
  EXPECT_EQ(developer_accounts(), std::vector<std::string>{ID_A});
  EXPECT_FALSE(std::filesystem::exists(developer_accounts_path()));
  // None of the failures touched the list, the copy on disk or the events.
  EXPECT_EQ(changed_events(), 0u);
}

TEST_F(DeveloperAccountsTest, UnforcedRefreshWaitsSixtyWholeSeconds) {
  serve(FakeResponse::json(list_body({ID_A})));
  refresh_developer_accounts(false);  // the first of a run is never skipped
  ASSERT_EQ(server_.request_count(LIST_PATH), 1u);
  now_seconds_ += 59;
  // At 59 s after the first attempt the sixty seconds have not passed, so the unforced call skips.
  refresh_developer_accounts(false);
  EXPECT_EQ(server_.request_count(LIST_PATH), 1u);
  refresh_developer_accounts(true);  // forced, 59 s after the first
  EXPECT_EQ(server_.request_count(LIST_PATH), 2u);
  now_seconds_ += 1;
  refresh_developer_accounts(true);  // forced, 1 s after the last
  EXPECT_EQ(server_.request_count(LIST_PATH), 3u);
  now_seconds_ += 59;
  refresh_developer_accounts(false);
  EXPECT_EQ(server_.request_count(LIST_PATH), 3u);
  now_seconds_ += 1;
  // Now sixty seconds have passed since the forced attempt at 1060, so the unforced call fetches
  // at 1120.
  refresh_developer_accounts(false);
  EXPECT_EQ(server_.request_count(LIST_PATH), 4u);
  now_seconds_ -= 30;  // a clock that reads before the last attempt skips too
  refresh_developer_accounts(false);
  EXPECT_EQ(server_.request_count(LIST_PATH), 4u);

  // A failed attempt counts as an attempt.
  now_seconds_ += 100;
  serve(FakeResponse::text("down", 500));
  refresh_developer_accounts(false);
  // The failed attempt counts at once, so this second unforced call skips.
  refresh_developer_accounts(false);
  EXPECT_EQ(server_.request_count(LIST_PATH), 5u);
}

TEST_F(DeveloperAccountsTest, WaitersBehindARunningAttemptRecheckTheRule) {
  std::mutex lock;
  std::condition_variable changed;
  bool first_in_flight = false;
  bool release = false;
  serve(FakeResponse::json(list_body({ID_A})));
  // The handler holds the first request open until release, so the other two callers can arrive
  // while an attempt is running.
  server_.route("GET", LIST_PATH, [&](const test::RecordedRequest&) {
    std::unique_lock guard(lock);
    first_in_flight = true;
    changed.notify_all();
    changed.wait(guard, [&] { return release; });
    return FakeResponse::json(list_body({ID_A}));
  });
  std::thread first([] { refresh_developer_accounts(false); });
  {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return first_in_flight; });
  }
  std::thread unforced([] { refresh_developer_accounts(false); });
  std::thread forced([] { refresh_developer_accounts(true); });
  {
    std::lock_guard guard(lock);
    release = true;
    changed.notify_all();
  }
  first.join();
  unforced.join();
  forced.join();
  // Only the forced caller fetches again, because the unforced one rechecks the rule after the
  // running attempt and skips. Only the first fetch changed the list, so there is one event.
  EXPECT_EQ(server_.request_count(LIST_PATH), 2u);
  EXPECT_EQ(changed_events(), 1u);
}

TEST_F(DeveloperAccountsTest, NoAnswerInFiveSecondsIsLoggedAsNoAnswer) {
  set_developer_accounts({ID_A});
  FakeResponse slow = FakeResponse::json(list_body({ID_B}));
  // The answer is held for 20 s, longer than the refresh waits, so the refresh logs "no answer"
  // and keeps the list.
  slow.delay = std::chrono::seconds(20);
  serve(slow);
  refresh_developer_accounts(true);
  EXPECT_EQ(count_of(log_text(), "확인 실패 · 응답 없음 · 기존 목록 사용"), 1u) << log_text();
  EXPECT_EQ(developer_accounts(), std::vector<std::string>{ID_A});
}

TEST_F(DeveloperAccountsTest, UnreachableHostGivesTheNetworkSentence) {
  test::RefusedPort nobody;
  const int port = nobody.port();
  config::Endpoints endpoints = config::endpoints();
  // No server listens on this port, so the failure logged is the connection sentence, not an HTTP
  // status.
  endpoints.launcher_base_url = "http://127.0.0.1:" + std::to_string(port) + "/launcher/";
  config::set_endpoints_for_test(endpoints);
  refresh_developer_accounts(true);
  EXPECT_EQ(
      count_of(log_text(),
               "확인 실패 · 서버에 연결하지 못했습니다. 네트워크 상태를 확인해 주세요. · 기존 목록 사용"),
      1u)
      << log_text();
}

TEST_F(DeveloperAccountsTest, AccessNeedsASignedInAccountOnTheFreshList) {
  serve(FakeResponse::json(list_body({ID_A})));
  EXPECT_FALSE(refresh_developer_access());
  // With no saved login, access is refused without fetching the list at all.
  EXPECT_EQ(server_.request_count(LIST_PATH), 0u);

  auth::save_account_file(auth::Profile{ID_A, "Dev"});
  auth::Tokens tokens;
  tokens.msa = auth::Token{"msa", "refresh", 3600, auth::unix_millis_now()};
  auth::save_token_cache(tokens);
  // A saved profile for ID_A together with an MSA token lets load_saved_login find a signed-in
  // account.
  ASSERT_TRUE(auth::load_saved_login().has_value());
  EXPECT_TRUE(refresh_developer_access());
  EXPECT_TRUE(refresh_developer_access());  // forced: fetched again at once
  EXPECT_EQ(server_.request_count(LIST_PATH), 2u);
  serve(FakeResponse::json(list_body({ID_B})));
  // Once the fetched list lacks ID_A, the signed-in account loses access.
  EXPECT_FALSE(refresh_developer_access());
}

}  // namespace
}  // namespace orlune::developer
