// Every launcher test: the launcher host is a fake on 127.0.0.1 (no manifest unless a test routes
// one), the developer list, the game flags, the events and the window's facilities start clean.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "auth/records.hpp"
#include "auth/seams.hpp"
#include "auth/stored_login.hpp"
#include "config/config.hpp"
#include "developer/developer_accounts.hpp"
#include "events/events.hpp"
#include "game/detached.hpp"
#include "game/status.hpp"
#include "folders/folders.hpp"
#include "support/event_drain.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"
#include "tasks/facilities.hpp"

namespace orlune::tasks::test {

inline constexpr const char* LIST_PATH = "/launcher/developer-accounts.json";
inline const std::string DEVELOPER_ID = "0123456789abcdef0123456789abcdef";
inline const std::string OTHER_ID = "fedcba9876543210fedcba9876543210";

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    developer::reset_developer_accounts_for_test();
    game::reset_game_flags_for_test();
    events::reset_events_for_test();
    receiver = events::take_event_receiver();
    folders::set_install_path(std::nullopt);
    point_launcher_host_at(host);
  }

  void TearDown() override {
    game::wait_detached_tasks_for_test();  // a refresh left running by a snapshot
    developer::reset_developer_accounts_for_test();
    game::reset_game_flags_for_test();
    folders::set_install_path(std::nullopt);
  }

  static void point_launcher_host_at(const orlune::test::FakeServer& server) {
    config::Endpoints endpoints = config::endpoints();
    endpoints.launcher_base_url = server.url("/launcher/");
    config::set_endpoints_for_test(endpoints);
  }

  // The developer list document of these ids.
  static std::string list_body(std::initializer_list<std::string_view> ids) {
    std::string body = R"({"accounts": [)";
    for (std::string_view id : ids) body += (body.back() == '[' ? "\"" : ", \"") + std::string(id) + "\"";
    return body + "]}";
  }

  // A stored login of the profile (usable account file and token cache).
  static void store_login(const std::string& id, const std::string& name = "Dev") {
    auth::save_account_file(auth::Profile{id, name});
    auth::Tokens tokens;
    tokens.msa = auth::Token{"stored-access", "stored-refresh", 3600, auth::unix_millis_now()};
    auth::save_token_cache(tokens);
    ASSERT_TRUE(auth::load_saved_login().has_value());
  }

  static std::string log_text() {
    return orlune::test::read_file(orlune::test::sandbox_user_data() / "logs" / "launcher.log");
  }

  static std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
      ++count;
    return count;
  }

  std::size_t list_changed_events() {
    return orlune::test::drain_events<events::DeveloperAccountsChanged>(*receiver).size();
  }

  orlune::test::FakeServer host;
  std::optional<events::EventReceiver> receiver;
};

}  // namespace orlune::tasks::test
