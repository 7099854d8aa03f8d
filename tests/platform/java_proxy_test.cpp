/*
 * Checks java_routes against a table of host lists, each a host with its proxy URL or an empty
 * string for direct, main host first. Each expected JavaRoutes holds the one proxy Java uses, the
 * hosts that go without it, the hosts with their proxies, and a last list that holds the HTTPS
 * proxy in both HTTPS cases.
 */
#include "platform/java_proxy.hpp"

#include <gtest/gtest.h>

namespace orlune::platform {
namespace {

TEST(JavaRoutes, OneProxyForJavaAndTheHostsThatGoWithoutIt) {
  const std::string p = "http://p.test:3128";
  const std::string q = "socks5h://q.test:1080";
  const std::string h = "https://h.test:443";
  struct Case {
    const char* name;
    std::vector<HostRoute> hosts;  // the main host first
    JavaRoutes routes;
  };
  // The main host's proxy wins if it has one; a direct main host yields the next host's proxy and
  // lands among the hosts that go without it.
  const Case cases[] = {
      {"one proxy for all", {{"m", p}, {"l", p}, {"v", p}}, {p, {}, {{"m", p}, {"l", p}, {"v", p}}, {}}},
      {"the main host's proxy, another's differs",
       {{"m", p}, {"l", q}, {"v", ""}},
       {p, {"v"}, {{"m", p}, {"l", q}}, {}}},
      {"the main host direct: the next proxy",
       {{"m", ""}, {"l", q}, {"v", q}},
       {q, {"m"}, {{"l", q}, {"v", q}}, {}}},
      // Java speaks plain HTTP to a proxy: an HTTPS one leaves its hosts direct.
      {"an HTTPS proxy for all", {{"m", h}, {"l", h}, {"v", h}}, {"", {}, {}, {h}}},
      {"an HTTPS proxy for the main host", {{"m", h}, {"l", p}, {"v", ""}}, {p, {"m", "v"}, {{"l", p}}, {h}}},
      {"every host direct", {{"m", ""}, {"l", ""}, {"v", ""}}, {}},
  };
  // Each case's name is printed with a failed comparison.
  for (const Case& c : cases) EXPECT_EQ(java_routes(c.hosts), c.routes) << c.name;
}

}  // namespace
}  // namespace orlune::platform
