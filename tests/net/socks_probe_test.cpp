#include "net/socks_probe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "net/hop_options.hpp"
#include "support/fake_proxy.hpp"
#include "support/guards.hpp"
#include "support/raw_socket.hpp"

namespace orlune::net {
namespace {

using namespace std::chrono_literals;
using test::FakeSocks;
using test::SocksVersions;

std::string port_of(const std::string& address) {
  return address.substr(address.rfind(':') + 1);
}

SocksGreeting greet(const std::string& address, std::stop_token stop = {}) {
  return greet_socks5("127.0.0.1", port_of(address), stop);
}

TEST(SocksGreeting, TellsAProxyOfVersionFiveFromOneOfFourAlone) {
  FakeSocks both;
  FakeSocks four(std::nullopt, SocksVersions::FourOnly);
  EXPECT_EQ(greet(both.address()), SocksGreeting::Accepted);
  EXPECT_EQ(greet(four.address()), SocksGreeting::Refused);
  // Each heard one greeting that offered "no login" alone, and no request after it.
  for (const FakeSocks* proxy : {&both, &four}) {
    EXPECT_EQ(proxy->offered_methods(), std::vector<std::string>{std::string(1, '\0')});
    EXPECT_TRUE(proxy->requests().empty());
  }
}

TEST(SocksGreeting, NeverGoesThroughTheEnvironmentsProxy) {
  FakeSocks proxy;
  test::RefusedPort elsewhere;
  test::EnvGuard all("all_proxy", "http://" + elsewhere.address());
  test::EnvGuard http("http_proxy", "http://" + elsewhere.address());
  EXPECT_EQ(greet(proxy.address()), SocksGreeting::Accepted);
}

TEST(SocksGreeting, WhatAProxyThatGivesNoAnswerMeans) {
  // Each case waits for the whole limit at most.
  set_connect_timeout_for_test(500ms);
  test::RefusedPort refused;
  test::MutePort mute;
  test::SilentPort silent;
  EXPECT_EQ(greet(refused.address()), SocksGreeting::Unreachable) << "refused";
  // Connected, and silent: a proxy of version 4 waiting for the rest of what it reads as a request.
  EXPECT_EQ(greet(mute.address()), SocksGreeting::Refused) << "mute";
  if (silent.drops()) {
    EXPECT_EQ(greet(silent.address()), SocksGreeting::Unreachable) << "no connection";
  }
}

TEST(SocksGreeting, AStopEndsTheWaitForAnAnswer) {
  // A limit no run reaches: only the stop can end the wait.
  set_connect_timeout_for_test(10min);
  test::MutePort mute;
  test::SilentPort silent;
  std::vector<std::string> ports{mute.address()};
  if (silent.drops()) ports.push_back(silent.address());
  for (const std::string& address : ports) {
    SCOPED_TRACE(address);
    std::stop_source quit;
    std::optional<SocksGreeting> greeting;
    auto started = std::chrono::steady_clock::now();
    std::thread probing([&] { greeting = greet(address, quit.get_token()); });
    std::this_thread::sleep_for(200ms);
    quit.request_stop();
    probing.join();
    EXPECT_EQ(greeting, SocksGreeting::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2min);
  }
}

}  // namespace
}  // namespace orlune::net
