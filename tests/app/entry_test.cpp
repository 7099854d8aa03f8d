// The program's start-up wiring of the layers below the log.
#include "app/entry.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "os/system_proxy.hpp"
#include "support/guards.hpp"

namespace orlune::app {
namespace {

// A script's answer past the bounds is the system proxy's one line for the log.
TEST(Entry, TheSystemProxysLinesReachTheLauncherLogAsWarnings) {
  const os::SystemProxyLog before = os::set_system_proxy_log({});
  install_system_proxy_log();
  os::ProxySettings settings;
  settings.script_url = "http://wpad.corp/proxy.pac";
  std::string list;
  for (std::size_t i = 0; i <= os::MOST_AUTOMATIC_ROUTES; ++i)
    list += fmt::format("PROXY p{}.corp:8080; ", i);
  const os::ProxyTarget target{"https", "api.minecraftservices.com", "443"};
  os::choose_proxy(settings, target, [&](const os::ProxyTarget&) {
    return std::optional<os::ProxyAnswer>(os::ProxyAnswer{list, ""});
  });
  os::set_system_proxy_log(before);
  const std::vector<std::string> lines = test::launcher_log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines.front().starts_with("[WARN] 시스템 프록시 · https://api.minecraftservices.com:443"))
      << lines.front();
}

}  // namespace
}  // namespace orlune::app
