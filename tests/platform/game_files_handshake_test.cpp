// The TLS handshakes of an asset install against hosts whose connections take long to set up.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>

#include "config/config.hpp"
#include "net/first_connection.hpp"
#include "platform/game_files.hpp"
#include "support/digests.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"
#include "support/wine.hpp"
#include "version/version.hpp"

namespace orlune::platform {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeResponse;
using test::FakeServer;

// Longer than any pause between the requests of one connection, so only the client ends one.
constexpr std::chrono::seconds KEEP_ALIVE{3};

// The sixteen workers start together against an object host where every connection waits a second
// before its handshake: the first one's handshake ends before the others start theirs, and they
// resume its session, as the index host's connection left none for the object host. The wait is
// long so that even on a loaded machine every worker has started its connection before another's
// resumed handshake ended: a later one could find the session that one used up (OpenSSL's client
// takes a TLS 1.3 ticket for one use) before that one's new ticket came.
TEST(GameFilesHandshakes, TheObjectHostMakesOneFullHandshakeForTheWholeInstall) {
  constexpr int OBJECTS = 200;
  net::first_connection_gate().forget_all();
  FakeServer index_host(FakeServer::Scheme::Https, KEEP_ALIVE);
  FakeServer object_host(FakeServer::Scheme::Https, KEEP_ALIVE);
  object_host.delay_connections(1s);

  json objects = json::object();
  for (int i = 0; i < OBJECTS; ++i) {
    std::string body = fmt::format("object {}", i);
    std::string hash = test::sha1_of(body);
    objects[fmt::format("minecraft/o/{}", i)] = {{"hash", hash}, {"size", body.size()}};
    object_host.route("GET", fmt::format("/objects/{}/{}", hash.substr(0, 2), hash),
                      FakeResponse::text(body));
  }
  std::string index = json{{"objects", objects}}.dump();
  index_host.route("GET", "/indexes/17.json", FakeResponse::json(index));
  auto endpoints = config::endpoints();
  endpoints.asset_objects_base_url = object_host.url("/objects");
  config::set_endpoints_for_test(endpoints);

  test::TempDir install;
  test::write_file(version::version_json_path(install.path(), "1.21.1"),
                   json{{"id", "1.21.1"},
                        {"mainClass", "net.minecraft.client.main.Main"},
                        {"assets", "17"},
                        {"assetIndex",
                         {{"id", "17"},
                          {"sha1", test::sha1_of(index)},
                          {"size", index.size()},
                          {"url", index_host.url("/indexes/17.json")}}}}
                       .dump());

  auto installed = install_game_files(install.path(), "1.21.1", 0, 100);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  ASSERT_EQ(object_host.requests().size(), static_cast<std::size_t>(OBJECTS));

  std::size_t connections = object_host.accepted_connections();
  std::size_t resumed = object_host.resumed_tls_sessions();
  if (test::under_wine() && resumed == 0) {
    GTEST_SKIP() << "Wine's Schannel offers no earlier session when it connects again (" << connections
                 << " connections)";
  }
  EXPECT_GE(connections, 2u) << "the objects came one after another";
  EXPECT_LE(connections - resumed, 1u) << connections << " connections, " << resumed << " resumed";
}

}  // namespace
}  // namespace orlune::platform
