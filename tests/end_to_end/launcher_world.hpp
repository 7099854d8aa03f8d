// Every peer of the launcher on 127.0.0.1 for a whole run without a window: the maker's host (both
// client manifests and packs, the developer list, the loader bootstrap), Mojang's hosts, Adoptium
// (whose runtime is the fake game program, which also plays the loader installer), the sign-in
// services and the status API. A fresh user-data folder comes from the test sandbox.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "events/events.hpp"
#include "support/fake_auth_server.hpp"
#include "support/fake_java.hpp"
#include "support/fake_server.hpp"
#include "support/platform_hosts.hpp"

namespace orlune::end_to_end {

inline constexpr const char* COMMUNITY_ADDRESS = "play.orlune.net";
inline constexpr const char* DEVELOPMENT_ADDRESS = "dev.orlune.net:25566";
inline constexpr const char* RELEASE_VERSION = "1.9.70-addon";
inline constexpr const char* DEVELOPMENT_VERSION = "2.0.0-dev";

class LauncherWorld : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A saved login of the fake's profile whose Minecraft token has expired; the Microsoft token
  // is one that the fake issued.
  void save_login_with_expired_minecraft_token();

  // Every event waiting now.
  std::vector<events::AppEvent> drain_events();
  // The double's script: as the installer it writes the loader's version file, as the game it
  // prints a start line and ends with code 0.
  test::FakeJavaScript game_script() const;

  // Waits (bounded) for the next event that matches; every event received is kept in seen_events.
  std::optional<events::AppEvent> wait_for_event(const std::function<bool(const events::AppEvent&)>& matches);

  std::string log_text() const;

  std::vector<events::AppEvent> seen_events;

  std::unique_ptr<test::FakeAuthServer> auth;
  test::FakeServer maker;
  test::FakeServer mojang;
  test::FakeServer adoptium;
  test::FakeServer status_api;
  // The game and the loader installer: the runtime's java hands over to it.
  std::unique_ptr<test::FakeJava> game;
  std::optional<events::EventReceiver> receiver;
  // The expired Minecraft token of the saved login.
  std::string expired_minecraft_token = "expired-minecraft-token-0123456789";

 private:
  std::string serve(test::FakeServer& server, const std::string& path, std::string bytes);
  void publish_pack(const std::string& version, const std::string& manifest_name,
                    const std::string& mod_name);
  void publish_platform();
  void publish_runtime();

  std::filesystem::path fixtures_;
  test::ServedPlatform platform_;
};

}  // namespace orlune::end_to_end
