/*
 * Tests host name resolution: system_resolves asks the real resolver only about address literals,
 * while host_resolves goes through a lookup swapped in with set_name_lookup_for_test, which
 * records each name it is asked or blocks on latches until the test releases it.
 */
#include "os/name_lookup.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/latch.hpp"

namespace orlune::os {
namespace {

using namespace std::chrono_literals;

TEST(NameLookup, TheSystemResolvesAddressLiterals) {
  // Literals need no resolver; no test asks one about a name.
  EXPECT_TRUE(system_resolves("127.0.0.1"));
  EXPECT_TRUE(system_resolves("::1"));
  // An empty name resolves to nothing.
  EXPECT_FALSE(system_resolves(""));
}

TEST(NameLookup, AsksTheLookupInForceForTheNameWithoutBrackets) {
  auto asked = std::make_shared<std::vector<std::string>>();
  set_name_lookup_for_test([asked](const std::string& host) {
    asked->push_back(host);
    return host == "maven.test" || host == "fd00::8";
  });
  std::stop_source quit;
  EXPECT_EQ(host_resolves("maven.test"), true);
  EXPECT_EQ(host_resolves("[fd00::8]", quit.get_token()), true);
  EXPECT_EQ(host_resolves("gone.test", quit.get_token()), false);
  // The bracketed IPv6 literal reached the lookup without its brackets, and the three names were
  // asked in the order given.
  EXPECT_EQ(*asked, (std::vector<std::string>{"maven.test", "fd00::8", "gone.test"}));
}

TEST(NameLookup, AStopEndsTheWaitForAResolverThatHangs) {
  // `entered` tells the test that the lookup has begun, so the stop lands while it hangs;
  // `release` holds it there until the test is done.
  auto release = std::make_shared<test::Latch>(1);
  auto entered = std::make_shared<test::Latch>(1);
  set_name_lookup_for_test([release, entered](const std::string&) {
    entered->count_down();
    release->wait();
    return true;
  });
  std::stop_source quit;
  // The outer optional shows the thread stored an answer; an inner nullopt means the stop ended
  // the wait without a yes or no.
  std::optional<std::optional<bool>> answer;
  std::thread asking([&] { answer = host_resolves("maven.test", quit.get_token()); });
  entered->wait();
  quit.request_stop();
  asking.join();  // while the lookup still hangs
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, std::nullopt);
  // Lets the hanging lookup return so nothing stays blocked after the test.
  release->count_down();
  // A stop that came first asks nothing.
  EXPECT_EQ(host_resolves("maven.test", quit.get_token()), std::nullopt);
}

}  // namespace
}  // namespace orlune::os
