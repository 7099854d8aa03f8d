// A whole sign-in against the fake authentication server on a simulated time line: waits return at
// once and move both clocks forward; the browser is a recorder.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "auth/auth_fixture.hpp"
#include "auth/openssl_check.hpp"
#include "auth/seams.hpp"
#include "os/browser.hpp"
#include "support/fake_auth_server.hpp"

namespace orlune::auth::test {

class SignInTest : public AuthTest {
 protected:
  struct TimeLine {
    std::atomic<std::int64_t> advanced_ms{0};
    // The PC's clock minus the service's.
    std::atomic<std::int64_t> pc_skew_ms{0};
    std::mutex lock;
    std::vector<std::int64_t> sleeps_ms;
    // Runs inside every wait, before time moves on.
    std::function<void()> on_sleep;
  };

  struct BrowserLog {
    std::mutex lock;
    std::vector<std::string> opened;
    bool fail = false;
  };

  static std::int64_t real_unix_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  void SetUp() override {
    auth = std::make_unique<orlune::test::FakeAuthServer>(scheme());
    auth->verifier = openssl_verify_xbox_signature;
    time = std::make_shared<TimeLine>();
    auth->service_clock = [t = time] { return real_unix_ms() + t->advanced_ms.load(); };

    Seams seams;
    seams.unix_millis = [t = time] { return real_unix_ms() + t->advanced_ms.load() + t->pc_skew_ms.load(); };
    // The steady clock moves with the waits alone: the durations the log reports do not depend on
    // how fast a loaded machine answers.
    seams.monotonic = [t = time, start = std::chrono::steady_clock::now()] {
      return start + std::chrono::milliseconds(t->advanced_ms.load());
    };
    seams.sleep = [t = time](std::chrono::milliseconds duration, std::stop_token stop) {
      {
        std::lock_guard guard(t->lock);
        t->sleeps_ms.push_back(duration.count());
      }
      if (t->on_sleep) t->on_sleep();
      t->advanced_ms += duration.count();
      return !stop.stop_requested();
    };
    set_seams_for_test(std::move(seams));

    browser = std::make_shared<BrowserLog>();
    os::set_browser_opener_for_test([b = browser](std::string_view url) -> Result<void> {
      std::lock_guard guard(b->lock);
      b->opened.emplace_back(url);
      if (b->fail) return fail("No such file or directory (os error 2)");
      return {};
    });
  }

  void TearDown() override {
    // Whatever the test did, nothing the fake issued may have reached the log.
    expect_no_secret_in_log();
    AuthTest::TearDown();
  }

  virtual orlune::test::FakeServer::Scheme scheme() const { return orlune::test::FakeServer::Scheme::Http; }

  std::vector<std::int64_t> sleeps() {
    std::lock_guard guard(time->lock);
    return time->sleeps_ms;
  }

  std::vector<std::string> opened_pages() {
    std::lock_guard guard(browser->lock);
    return browser->opened;
  }

  static std::size_t count_of(const std::string& text, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
  }

  // Fails the test for every issued secret that appears in the log.
  void expect_no_secret_in_log() {
    std::string log = log_text();
    for (const std::string& secret : auth->issued_secrets()) {
      EXPECT_EQ(log.find(secret), std::string::npos) << "secret in the log: " << secret;
    }
    // Nor a query string or a request body of the Microsoft requests.
    for (std::string_view part : {"otc=", "?client_id", "client_id=", "device_code=", "refresh_token="})
      EXPECT_EQ(log.find(part), std::string::npos) << part;
  }

  std::unique_ptr<orlune::test::FakeAuthServer> auth;
  std::shared_ptr<TimeLine> time;
  std::shared_ptr<BrowserLog> browser;
};

}  // namespace orlune::auth::test
