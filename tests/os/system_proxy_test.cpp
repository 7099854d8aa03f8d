#include "os/system_proxy.hpp"

#include <gtest/gtest.h>

namespace orlune::os {

namespace {

ProxyTarget target(std::string scheme, std::string host, std::string port) {
  return ProxyTarget{std::move(scheme), std::move(host), std::move(port)};
}

const ProxyTarget SERVICE = target("https", "api.minecraftservices.com", "443");

TEST(SystemProxy, FixedSettingsMapToTheProxyOfTheSchemeUnlessBypassed) {
  struct Case {
    const char* name;
    const char* proxy;
    const char* bypass;
    ProxyTarget to;
    std::optional<std::string> chosen;
  };
  const ProxyTarget plain = target("http", "files.example.org", "80");
  const ProxyTarget intranet = target("https", "mirror", "443");
  const ProxyTarget v6 = target("https", "[2001:db8::5]", "443");
  const Case cases[] = {
      {"direct", "", "", SERVICE, std::nullopt},
      {"one proxy for every scheme", "proxy.school.kr:3128", "", SERVICE, "http://proxy.school.kr:3128"},
      {"one proxy, plain http too", "proxy.school.kr:3128", "", plain, "http://proxy.school.kr:3128"},
      {"the port of an HTTP proxy is 80 by default", "proxy.school.kr", "", SERVICE,
       "http://proxy.school.kr:80"},
      {"written as an address", "http://Proxy.School.KR:3128/", "", SERVICE, "http://proxy.school.kr:3128"},
      {"per scheme: https", "http=a.corp:1;https=b.corp:2", "", SERVICE, "http://b.corp:2"},
      {"per scheme: http", "http=a.corp:1;https=b.corp:2", "", plain, "http://a.corp:1"},
      {"per scheme, upper case and blanks", "HTTP=a.corp:1 HTTPS=b.corp:2", "", SERVICE, "http://b.corp:2"},
      {"per scheme: none for https", "http=a.corp:1;ftp=c.corp:3", "", SERVICE, std::nullopt},
      {"per scheme before the one for all", "a.corp:1;https=b.corp:2", "", SERVICE, "http://b.corp:2"},
      {"socks serves none of ours", "socks=s.corp:1080", "", SERVICE, std::nullopt},
      {"the first usable entry", "bad!host:1;a.corp:8080;b.corp:8081", "", SERVICE, "http://a.corp:8080"},
      {"an IPv6 proxy", "[fd00::1]:8080", "", SERVICE, "http://[fd00::1]:8080"},
      {"bypassed exactly", "a.corp:1", "api.minecraftservices.com", SERVICE, std::nullopt},
      {"bypassed by a wildcard", "a.corp:1", "*.minecraftservices.com", SERVICE, std::nullopt},
      {"a wildcard needs the dot", "a.corp:1", "*.minecraftservices.com",
       target("https", "minecraftservices.com", "443"), "http://a.corp:1"},
      {"bypassed among others, any case", "a.corp:1", "10.*; *.LOCAL ;*.MinecraftServices.com", SERVICE,
       std::nullopt},
      {"bypassed by an address range", "a.corp:1", "10.*", target("https", "10.1.2.3", "443"), std::nullopt},
      {"another host is not bypassed", "a.corp:1", "*.example.org;mirror", SERVICE, "http://a.corp:1"},
      {"a bypass entry for another scheme", "a.corp:1", "http://api.minecraftservices.com", SERVICE,
       "http://a.corp:1"},
      {"a bypass entry for this scheme", "a.corp:1", "https://api.minecraftservices.com", SERVICE,
       std::nullopt},
      {"a bypass entry for another port", "a.corp:1", "api.minecraftservices.com:8443", SERVICE,
       "http://a.corp:1"},
      {"a bypass entry for this port", "a.corp:1", "api.minecraftservices.com:443", SERVICE, std::nullopt},
      {"<local>: a name without a dot", "a.corp:1", "<local>", intranet, std::nullopt},
      {"<local>: not a name with dots", "a.corp:1", "<local>", SERVICE, "http://a.corp:1"},
      {"<local>: not an IPv6 address", "a.corp:1", "<local>", v6, "http://a.corp:1"},
      {"loopback goes direct", "a.corp:1", "", target("http", "127.0.0.1", "8080"), std::nullopt},
      {"localhost goes direct", "a.corp:1", "", target("https", "localhost", "8443"), std::nullopt},
      {"IPv6 loopback goes direct", "a.corp:1", "", target("https", "[::1]", "8443"), std::nullopt},
      {"<-loopback> lets loopback use the proxy", "a.corp:1", "<-loopback>",
       target("http", "127.0.0.1", "8080"), "http://a.corp:1"},
      {"<-loopback> and <local>", "a.corp:1", "<-loopback>;<local>", target("http", "localhost", "8080"),
       std::nullopt},
      {"127.x with a name after it is no loopback", "a.corp:1", "",
       target("https", "127.0.0.1.example.org", "443"), "http://a.corp:1"},
  };
  for (const auto& c : cases) {
    ProxySettings settings;
    settings.proxy = c.proxy;
    settings.bypass = c.bypass;
    EXPECT_EQ(choose_proxy(settings, c.to, nullptr), c.chosen) << c.name;
  }
}

// A proxy list may come from a configuration script: whatever it holds beyond a plain host and
// port never reaches libcurl, which would read a user name, another kind of proxy or options in it.
TEST(SystemProxy, EntriesThatAreNoPlainHostAndPortAreNeverUsed) {
  const char* refused[] = {
      "a.corp:0",
      "a.corp:65536",
      "a.corp:99999999",
      "a.corp:",
      "a.corp:80x",
      "user:pw@a.corp:80",
      "a.corp:80/path",
      "https://a.corp:443",
      "socks5://a.corp:1080",
      "a.corp:80?x",
      "-a.corp:80",
      ".a.corp:80",
      "a\x01.corp:80",
      "a%2ecorp:80",
      "[fd00::1",
      "[fd00::g]:80",
      "[]:80",
      "[fd00::1]x",
      "a,b:80",
      "\xed\x99\x8d.kr:80",
      "a.corp:80#frag",
      "http://",
      "=a.corp:80",
      "DIRECT",
  };
  for (const char* entry : refused) {
    ProxySettings settings;
    settings.proxy = entry;
    EXPECT_EQ(choose_proxy(settings, SERVICE, nullptr), std::nullopt) << entry;
    ProxySettings behind = settings;
    behind.proxy = std::string(entry) + ";good.corp:3128";
    EXPECT_EQ(choose_proxy(behind, SERVICE, nullptr), "http://good.corp:3128") << entry;
  }
  const std::string longest_host(253, 'a');
  ProxySettings settings;
  settings.proxy = longest_host + ":1";
  EXPECT_EQ(choose_proxy(settings, SERVICE, nullptr), "http://" + longest_host + ":1");
  settings.proxy = longest_host + "a:1";
  EXPECT_EQ(choose_proxy(settings, SERVICE, nullptr), std::nullopt);
  settings.proxy = "a.corp:00080";
  EXPECT_EQ(choose_proxy(settings, SERVICE, nullptr), "http://a.corp:80");
}

TEST(SystemProxy, AnAutomaticAnswerServesWhereTheSettingsAskForOne) {
  struct Case {
    const char* name;
    bool auto_detect;
    const char* script;
    std::optional<ProxyAnswer> answer;
    std::optional<std::string> chosen;
    int asked;
  };
  const Case cases[] = {
      {"script: its proxy", false, "http://wpad.corp/proxy.pac", ProxyAnswer{"pac.corp:8080", ""},
       "http://pac.corp:8080", 1},
      {"detection: its proxy", true, "", ProxyAnswer{"pac.corp:8080", ""}, "http://pac.corp:8080", 1},
      {"script: direct", false, "http://wpad.corp/proxy.pac", ProxyAnswer{"", ""}, std::nullopt, 1},
      {"script: its own bypass", false, "http://wpad.corp/proxy.pac",
       ProxyAnswer{"pac.corp:8080", "*.minecraftservices.com"}, std::nullopt, 1},
      {"no answer: the fixed proxy", true, "", std::nullopt, "http://fixed.corp:3128", 1},
      {"an unusable answer: the fixed proxy", false, "http://wpad.corp/proxy.pac",
       ProxyAnswer{"pac!corp:80", ""}, "http://fixed.corp:3128", 1},
      {"not asked without detection or a script", false, "", ProxyAnswer{"pac.corp:8080", ""},
       "http://fixed.corp:3128", 0},
  };
  for (const auto& c : cases) {
    ProxySettings settings;
    settings.auto_detect = c.auto_detect;
    settings.script_url = c.script;
    settings.proxy = "fixed.corp:3128";
    int asked = 0;
    AutomaticProxy automatic = [&](const ProxyTarget& to) {
      ++asked;
      EXPECT_EQ(to.host, SERVICE.host) << c.name;
      return c.answer;
    };
    EXPECT_EQ(choose_proxy(settings, SERVICE, automatic), c.chosen) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
  }
  // Loopback never asks: detection on a network can take seconds, and a proxy's loopback is not ours.
  ProxySettings detect;
  detect.auto_detect = true;
  int asked = 0;
  AutomaticProxy automatic = [&](const ProxyTarget&) {
    ++asked;
    return std::optional<ProxyAnswer>(ProxyAnswer{"pac.corp:8080", ""});
  };
  EXPECT_EQ(choose_proxy(detect, target("http", "127.0.0.1", "80"), automatic), std::nullopt);
  EXPECT_EQ(asked, 0);
}

TEST(SystemProxy, AutomaticAnswersAreAskedOncePerAddressAndSetting) {
  forget_automatic_answers_for_test();
  ProxySettings script;
  script.script_url = "http://wpad.corp/proxy.pac";
  int asked = 0;
  std::optional<ProxyAnswer> answer = ProxyAnswer{"pac.corp:8080", ""};
  AutomaticProxy ask = [&](const ProxyTarget&) {
    ++asked;
    return answer;
  };
  struct Step {
    const char* name;
    ProxySettings settings;
    ProxyTarget to;
    int asked_so_far;
  };
  ProxySettings other_script = script;
  other_script.script_url = "http://wpad.corp/other.pac";
  ProxySettings detect = script;
  detect.auto_detect = true;
  const Step steps[] = {
      {"first", script, SERVICE, 1},
      {"the same address again", script, SERVICE, 1},
      {"another host", script, target("https", "libraries.minecraft.net", "443"), 2},
      {"another port", script, target("https", "api.minecraftservices.com", "8443"), 3},
      {"another scheme", script, target("http", "api.minecraftservices.com", "443"), 4},
      {"another script", other_script, SERVICE, 5},
      {"detection on", detect, SERVICE, 6},
      {"the first again", script, SERVICE, 6},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(kept_automatic_answer(step.settings, step.to, ask)->proxy, "pac.corp:8080") << step.name;
    EXPECT_EQ(asked, step.asked_so_far) << step.name;
  }
  // A lookup that found nothing costs once too: detection where nothing answers takes seconds.
  answer.reset();
  const ProxyTarget unknown = target("https", "resources.download.minecraft.net", "443");
  EXPECT_EQ(kept_automatic_answer(script, unknown, ask), std::nullopt);
  EXPECT_EQ(kept_automatic_answer(script, unknown, ask), std::nullopt);
  EXPECT_EQ(asked, 7);
  forget_automatic_answers_for_test();
}

TEST(SystemProxy, PosixKeepsNoProxySetting) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows asks the user's Internet Settings (tests/net)";
#else
  EXPECT_EQ(SYSTEM_PROXY.production()(SERVICE), std::nullopt);
#endif
}

}  // namespace

}  // namespace orlune::os
