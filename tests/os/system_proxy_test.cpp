/*
 * Tests choose_proxy, which turns proxy settings (a fixed proxy list, a bypass list, a script URL
 * and automatic detection), plus an optional automatic lookup, into an ordered ProxyRoutes list in
 * which "" stands for a direct connection. Fixed entries and script answers alike are accepted
 * only as a plain host and port, with a bound on an answer's length and route count that is
 * reported through a swappable log. It also checks the origin URL a script is asked about, and
 * that the installed system lookup asks once per origin. Tests that install a lookup clear the
 * stored answers before and after, so no answer carries over between tests.
 */
#include "os/system_proxy.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/held_proxy_lookup.hpp"

namespace orlune::os {

namespace {

using test::DIRECT;
using test::HeldLookup;
using test::SERVICE;
using test::SettingsStandIn;
using test::target;

TEST(SystemProxy, FixedSettingsMapToTheProxyOfTheSchemeUnlessBypassed) {
  struct Case {
    const char* name;
    const char* proxy;
    const char* bypass;
    ProxyTarget to;
    ProxyRoutes chosen;
  };
  // A plain http target, for the entry a proxy list keeps for http.
  const ProxyTarget plain = target("http", "files.example.org", "80");
  // A host without a dot, which <local> bypasses.
  const ProxyTarget intranet = target("https", "mirror", "443");
  // A bracketed IPv6 host: it has no dots, yet <local> must not take it for a local name.
  const ProxyTarget v6 = target("https", "[2001:db8::5]", "443");
  const Case cases[] = {
      {"direct", "", "", SERVICE, DIRECT},
      {"one proxy for every scheme", "proxy.school.kr:3128", "", SERVICE, {"http://proxy.school.kr:3128"}},
      {"one proxy, plain http too", "proxy.school.kr:3128", "", plain, {"http://proxy.school.kr:3128"}},
      {"the port of an HTTP proxy is 80 by default",
       "proxy.school.kr",
       "",
       SERVICE,
       {"http://proxy.school.kr:80"}},
      {"written as an address", "http://Proxy.School.KR:3128/", "", SERVICE, {"http://proxy.school.kr:3128"}},
      {"per scheme: https", "http=a.corp:1;https=b.corp:2", "", SERVICE, {"http://b.corp:2"}},
      {"per scheme: http", "http=a.corp:1;https=b.corp:2", "", plain, {"http://a.corp:1"}},
      {"per scheme, upper case and blanks", "HTTP=a.corp:1 HTTPS=b.corp:2", "", SERVICE, {"http://b.corp:2"}},
      {"per scheme: none for https", "http=a.corp:1;ftp=c.corp:3", "", SERVICE, DIRECT},
      {"per scheme before the one for all", "a.corp:1;https=b.corp:2", "", SERVICE, {"http://b.corp:2"}},
      {"socks where the scheme has no entry", "socks=s.corp:1080", "", SERVICE, {"socks4a://s.corp:1080"}},
      {"socks, upper case, no port", "SOCKS=S.Corp", "", SERVICE, {"socks4a://s.corp:1080"}},
      {"socks for another scheme's entry",
       "http=a.corp:1;socks=s.corp:1080",
       "",
       SERVICE,
       {"socks4a://s.corp:1080"}},
      {"the scheme's entry before socks",
       "socks=s.corp:1080;https=b.corp:2",
       "",
       SERVICE,
       {"http://b.corp:2"}},
      {"the entry for every scheme before socks",
       "socks=s.corp:1080;a.corp:1",
       "",
       SERVICE,
       {"http://a.corp:1"}},
      {"an unusable entry of the scheme gives way to socks",
       "https=bad!host:2;socks=s.corp:1080",
       "",
       SERVICE,
       {"socks4a://s.corp:1080"}},
      {"the first usable socks entry",
       "socks=bad!host:1;socks=s.corp:1080;socks=t.corp:1081",
       "",
       SERVICE,
       {"socks4a://s.corp:1080"}},
      {"an IPv6 socks proxy", "socks=[fd00::1]:1080", "", SERVICE, {"socks4a://[fd00::1]:1080"}},
      {"socks bypassed", "socks=s.corp:1080", "*.minecraftservices.com", SERVICE, DIRECT},
      {"the first usable entry", "bad!host:1;a.corp:8080;b.corp:8081", "", SERVICE, {"http://a.corp:8080"}},
      {"an IPv6 proxy", "[fd00::1]:8080", "", SERVICE, {"http://[fd00::1]:8080"}},
      {"bypassed exactly", "a.corp:1", "api.minecraftservices.com", SERVICE, DIRECT},
      {"bypassed by a wildcard", "a.corp:1", "*.minecraftservices.com", SERVICE, DIRECT},
      {"a wildcard needs the dot",
       "a.corp:1",
       "*.minecraftservices.com",
       target("https", "minecraftservices.com", "443"),
       {"http://a.corp:1"}},
      {"bypassed among others, any case", "a.corp:1", "10.*; *.LOCAL ;*.MinecraftServices.com", SERVICE,
       DIRECT},
      {"bypassed by an address range", "a.corp:1", "10.*", target("https", "10.1.2.3", "443"), DIRECT},
      {"another host is not bypassed", "a.corp:1", "*.example.org;mirror", SERVICE, {"http://a.corp:1"}},
      {"a bypass entry for another scheme",
       "a.corp:1",
       "http://api.minecraftservices.com",
       SERVICE,
       {"http://a.corp:1"}},
      {"a bypass entry for this scheme", "a.corp:1", "https://api.minecraftservices.com", SERVICE, DIRECT},
      {"a bypass entry for another port",
       "a.corp:1",
       "api.minecraftservices.com:8443",
       SERVICE,
       {"http://a.corp:1"}},
      {"a bypass entry for this port", "a.corp:1", "api.minecraftservices.com:443", SERVICE, DIRECT},
      {"<local>: a name without a dot", "a.corp:1", "<local>", intranet, DIRECT},
      {"<local>: not a name with dots", "a.corp:1", "<local>", SERVICE, {"http://a.corp:1"}},
      {"<local>: not an IPv6 address", "a.corp:1", "<local>", v6, {"http://a.corp:1"}},
      {"loopback goes direct", "a.corp:1", "", target("http", "127.0.0.1", "8080"), DIRECT},
      {"localhost goes direct", "a.corp:1", "", target("https", "localhost", "8443"), DIRECT},
      {"IPv6 loopback goes direct", "a.corp:1", "", target("https", "[::1]", "8443"), DIRECT},
      {"<-loopback> lets loopback use the proxy",
       "a.corp:1",
       "<-loopback>",
       target("http", "127.0.0.1", "8080"),
       {"http://a.corp:1"}},
      {"<-loopback> and <local>", "a.corp:1", "<-loopback>;<local>", target("http", "localhost", "8080"),
       DIRECT},
      {"the name loopback goes direct", "a.corp:1", "", target("http", "loopback", "8080"), DIRECT},
      {"<-loopback> lets the name loopback use the proxy",
       "a.corp:1",
       "<-loopback>",
       target("http", "loopback", "8080"),
       {"http://a.corp:1"}},
      {"a name that only starts with loopback is none",
       "a.corp:1",
       "",
       target("https", "loopback.example.org", "443"),
       {"http://a.corp:1"}},
      {"127.x with a name after it is no loopback",
       "a.corp:1",
       "",
       target("https", "127.0.0.1.example.org", "443"),
       {"http://a.corp:1"}},
  };
  for (const auto& c : cases) {
    ProxySettings settings;
    settings.proxy = c.proxy;
    settings.bypass = c.bypass;
    // No automatic lookup is passed, so only the fixed proxy and bypass decide.
    EXPECT_EQ(choose_proxy(settings, c.to, nullptr), c.chosen) << c.name;
  }
}

// A proxy list may come from a configuration script: whatever it holds beyond a plain host and
// port never reaches libcurl, which would read a user name, another kind of proxy or options in it.
TEST(SystemProxy, EntriesThatAreNoPlainHostAndPortAreNeverUsed) {
  // Each entry fails the plain host and port form: a port of 0, above 65535, empty or followed by
  // text, user info, a path, a scheme, a query or fragment, a host that starts with '-' or '.',
  // control or percent characters, badly formed brackets or IPv6 groups, a comma, or a bare script
  // keyword.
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
      "[.:1]",
      "[.:1]:8080",
      "[1::2::3]:80",
      "[1:2:3:4:5:6:7:8:9]:80",
      "[1:2:3:4:5:6:7]:80",
      "[1:2]:80",
      "[:1]:80",
      "[1:]:80",
      "[12345::1]:80",
      "[::1.2.3.256]:80",
      "[::1.2.3]:80",
      "[::1.2.3.04]:8080",
      "[::01.2.3.4]:8080",
      "a,b:80",
      "\xed\x99\x8d.kr:80",
      "a.corp:80#frag",
      "http://",
      "=a.corp:80",
      "DIRECT",
      "PROXY",
  };
  // Each refused entry is tried four ways: alone, which must go direct; before a good entry, where
  // the good one must serve; as a socks entry, both before a good entry and alone; and inside a
  // script answer after each script keyword.
  for (const char* entry : refused) {
    ProxySettings settings;
    settings.proxy = entry;
    EXPECT_EQ(choose_proxy(settings, SERVICE, nullptr), DIRECT) << entry;
    ProxySettings behind = settings;
    behind.proxy = std::string(entry) + ";good.corp:3128";
    EXPECT_EQ(choose_proxy(behind, SERVICE, nullptr), ProxyRoutes{"http://good.corp:3128"}) << entry;
    // A SOCKS entry is held to the same form; a script's words stay words.
    if (std::string_view(entry) == "DIRECT" || std::string_view(entry) == "PROXY") continue;
    behind.proxy = fmt::format("socks={};good.corp:3128", entry);
    EXPECT_EQ(choose_proxy(behind, SERVICE, nullptr), ProxyRoutes{"http://good.corp:3128"}) << entry;
    behind.proxy = fmt::format("socks={}", entry);
    EXPECT_EQ(choose_proxy(behind, SERVICE, nullptr), DIRECT) << entry;
    // Builds a lookup whose answer is the given list with an empty bypass.
    const auto answer = [&](std::string list) {
      return [list](const ProxyTarget&) { return std::optional<ProxyAnswer>(ProxyAnswer{list, ""}); };
    };
    ProxySettings script;
    script.script_url = "http://wpad.corp/proxy.pac";
    // With only a script URL set, a refused entry behind any keyword is skipped, leaving just
    // DIRECT, so the result is a single direct route.
    for (const char* kind : {"SOCKS", "SOCKS4", "SOCKS5", "PROXY"}) {
      EXPECT_EQ(choose_proxy(script, SERVICE, answer(fmt::format("{} {}; DIRECT", kind, entry))), DIRECT)
          << kind << " " << entry;
    }
  }
  const char* ipv6[] = {
      "fd00::1", "2001:db8:0:0:0:0:0:1", "::ffff:10.1.2.3", "::ffff:10.0.2.30",  "::1.2.3.0",
      "fd00::",  "1:2:3:4:5:6:7::",      "::0.0.0.0",       "0001:0:0:0:0:0:0:1"};
  for (const char* address : ipv6) {
    ProxySettings settings;
    settings.proxy = fmt::format("[{}]:3128", address);
    EXPECT_EQ(choose_proxy(settings, SERVICE, nullptr), ProxyRoutes{fmt::format("http://[{}]:3128", address)})
        << address;
  }
  // 253 characters is the longest host name DNS allows, so one more 'a' makes 254 and is refused.
  const std::string longest_host(253, 'a');
  ProxySettings settings;
  settings.proxy = longest_host + ":1";
  EXPECT_EQ(choose_proxy(settings, SERVICE, nullptr), ProxyRoutes{"http://" + longest_host + ":1"});
  settings.proxy = longest_host + "a:1";
  EXPECT_EQ(choose_proxy(settings, SERVICE, nullptr), DIRECT);
  // A port with leading zeros is taken as its number, so "00080" becomes 80 in the route.
  settings.proxy = "a.corp:00080";
  EXPECT_EQ(choose_proxy(settings, SERVICE, nullptr), ProxyRoutes{"http://a.corp:80"});
}

// WinHTTP gives a script's answer as "a:8080;b:8080"; a script's own words come as they are.
TEST(SystemProxy, AScriptsAnswerGivesItsFailoverListInOrder) {
  struct Case {
    const char* answer;
    ProxyRoutes routes;
  };
  const std::string a = "http://a.corp:8080";
  const std::string b = "http://b.corp:8081";
  const std::string fixed = "http://fixed.corp:3128";
  // Routes keep the answer's order, DIRECT becomes "", and a repeated route is kept once at its
  // first place. Keywords are read in any case, with HTTP the same as PROXY. HTTPS and entries
  // with user info give no route. SOCKS and SOCKS4 map to socks4a and SOCKS5 to socks5h, both with
  // port 1080 when none is given. A bare keyword has no host and is skipped.
  const Case cases[] = {
      {"a.corp:8080", {a}},
      {"a.corp:8080;b.corp:8081", {a, b}},
      {"a.corp:8080 b.corp:8081", {a, b}},
      {"PROXY a.corp:8080", {a}},
      {"PROXY a.corp:8080; DIRECT", {a, ""}},
      {"PROXY a.corp:8080; PROXY b.corp:8081; DIRECT", {a, b, ""}},
      {"DIRECT", {""}},
      {"DIRECT; PROXY a.corp:8080", {"", a}},
      {"PROXY a.corp:8080; DIRECT; PROXY b.corp:8081", {a, "", b}},
      {"a.corp:8080;DIRECT;b.corp:8081", {a, "", b}},
      {"proxy A.Corp:8080;direct", {a, ""}},
      {"HTTP a.corp:8080", {a}},
      {"  PROXY   a.corp:8080 ;; ; DIRECT ;", {a, ""}},
      {"PROXY a.corp:8080; PROXY a.corp:8080; DIRECT; DIRECT", {a, ""}},
      {"PROXY [fd00::1]:8080; DIRECT", {"http://[fd00::1]:8080", ""}},
      // Bad entries are skipped, never taken for a proxy named after a word of the script.
      {"PROXY [.:1]:8080; PROXY b.corp:8081", {b}},
      {"[.:1];b.corp:8081", {b}},
      {"PROXY bad!host:1; PROXY a.corp:8080", {a}},
      {"PROXY user@a.corp:8080; DIRECT", {""}},
      // SOCKS entries are routes of their own kind, the name resolved by the proxy.
      {"SOCKS s.corp:1080; DIRECT", {"socks4a://s.corp:1080", ""}},
      {"SOCKS4 s.corp:1080", {"socks4a://s.corp:1080"}},
      {"SOCKS5 s.corp:1080; PROXY a.corp:8080", {"socks5h://s.corp:1080", a}},
      {"socks5 S.Corp", {"socks5h://s.corp:1080"}},
      {"PROXY a.corp:8080; SOCKS a.corp:8080; SOCKS5 a.corp:8080",
       {a, "socks4a://a.corp:8080", "socks5h://a.corp:8080"}},
      {"SOCKS5 s.corp:1080; SOCKS5 s.corp:1080; DIRECT", {"socks5h://s.corp:1080", ""}},
      {"SOCKS5 [fd00::1]:1080", {"socks5h://[fd00::1]:1080"}},
      {"SOCKS5 user@s.corp:1080; SOCKS bad!host:1; PROXY a.corp:8080", {a}},
      {"SOCKS5; DIRECT", {""}},
      {"HTTPS h.corp:443; PROXY a.corp:8080", {a}},
      {"PROXY; DIRECT", {""}},
      {"PROXY a.corp:8080 b.corp:8081", {a, b}},
      // An answer with no usable entry counts as none: the fixed settings serve.
      {"PROXY", {fixed}},
      {"HTTPS h.corp:443", {fixed}},
      {"SOCKS s!corp:1080", {fixed}},
      {"[.:1]:8080", {fixed}},
      // No list at all is direct.
      {"", {""}},
      {" ", {""}},
  };
  ProxySettings settings;
  settings.script_url = "http://wpad.corp/proxy.pac";
  // The fixed proxy is set so that an answer with no usable entry visibly falls back to it.
  settings.proxy = "fixed.corp:3128";
  for (const auto& c : cases) {
    // The lookup captures the case by reference, which holds because choose_proxy calls it within
    // the same iteration.
    AutomaticProxy automatic = [&](const ProxyTarget&) {
      return std::optional<ProxyAnswer>(ProxyAnswer{c.answer, ""});
    };
    EXPECT_EQ(choose_proxy(settings, SERVICE, automatic), c.routes) << c.answer;
  }
}

// The lines the system proxy writes to the log while the test runs.
class LogLines {
 public:
  // The constructor installs a logger that appends each line under the lock and keeps the logger
  // it replaced. The lambda captures this, which is why the class can be neither copied nor
  // assigned.
  LogLines()
      : previous_(set_system_proxy_log([this](std::string_view line) {
          std::lock_guard hold(lock_);
          lines_.emplace_back(line);
        })) {}
  // Puts the replaced logger back, so later tests log as before.
  ~LogLines() { set_system_proxy_log(std::move(previous_)); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  // Returns a copy taken under the lock, never a reference into lines that may still grow.
  std::vector<std::string> lines() {
    std::lock_guard hold(lock_);
    return lines_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
  SystemProxyLog previous_;
};

// Unlike the per-case lambdas, this lookup owns its list, so it stays valid after the caller's
// string is gone.
AutomaticProxy answering(std::string list) {
  return [list = std::move(list)](const ProxyTarget&) {
    return std::optional<ProxyAnswer>(ProxyAnswer{list, ""});
  };
}

// The route that choose_proxy makes from the i-th "PROXY p{i}.corp:8080" entry built by the
// listing below.
std::string numbered_proxy(std::size_t i) {
  return fmt::format("http://p{}.corp:8080", i);
}

// A network's WPAD server is outside input: an answer of any length is read up to its bounds,
// the rest ignored and told in the log once.
TEST(SystemProxy, AScriptsAnswerIsReadUpToItsBounds) {
  ProxySettings settings;
  settings.script_url = "http://wpad.corp/proxy.pac";
  settings.proxy = "fixed.corp:3128";
  const ProxyRoutes fixed{"http://fixed.corp:3128"};
  auto listing = [](std::size_t first, std::size_t count) {
    std::string list;
    for (std::size_t i = first; i < first + count; ++i) list += fmt::format("PROXY p{}.corp:8080; ", i);
    return list;
  };
  // most holds the full route list at the bound MOST_AUTOMATIC_ROUTES, for entries p0 up to the
  // last one that fits.
  ProxyRoutes most;
  for (std::size_t i = 0; i < MOST_AUTOMATIC_ROUTES; ++i) most.push_back(numbered_proxy(i));
  {
    LogLines log;
    // Exactly as many entries as the bound allows are all taken, with nothing to log.
    EXPECT_EQ(choose_proxy(settings, SERVICE, answering(listing(0, MOST_AUTOMATIC_ROUTES))), most);
    EXPECT_EQ(choose_proxy(settings, SERVICE,
                           answering(listing(0, MOST_AUTOMATIC_ROUTES) + listing(0, MOST_AUTOMATIC_ROUTES))),
              most)
        << "repeated routes are kept once and count once";
    EXPECT_TRUE(log.lines().empty()) << "nothing was left out";
  }
  {
    LogLines log;
    // One entry past the bound, here DIRECT, is dropped. The single log line names the origin that
    // was asked about.
    EXPECT_EQ(choose_proxy(settings, SERVICE, answering(listing(0, MOST_AUTOMATIC_ROUTES) + "DIRECT")), most);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines().front().find("https://api.minecraftservices.com:443"), std::string::npos)
        << log.lines().front();
  }
  {
    // 4 MiB of distinct entries: the routes of the first ones only.
    LogLines log;
    std::string huge;
    // Blocks of 1000 entries, each block starting 1000 numbers on, are added until the text passes
    // 4 MiB. Every entry is distinct, yet only the first routes are kept and one line is logged.
    for (std::size_t i = 0; huge.size() < 4 * 1024 * 1024; i += 1000) huge += listing(i, 1000);
    EXPECT_EQ(choose_proxy(settings, SERVICE, answering(huge)), most);
    EXPECT_EQ(log.lines().size(), 1u);
  }
  {
    // An entry that the length's bound cuts is left out whole, never read as a shorter one.
    LogLines log;
    std::string list = "PROXY b.corp:8081;";
    // "PROXY b.corp:8081;" is 18 characters, and the padding brings the text to
    // LONGEST_AUTOMATIC_ANSWER − 16. After "PROXY ", "a.corp:8080" starts 10 characters before the
    // bound and ends one past it. Cut at the bound it would read as port 808, so it must be
    // dropped whole.
    list += std::string(LONGEST_AUTOMATIC_ANSWER - list.size() - 16, ' ');
    list += "PROXY a.corp:8080; DIRECT";
    ASSERT_EQ(list.substr(LONGEST_AUTOMATIC_ANSWER - 10, 11), "a.corp:8080");
    EXPECT_EQ(choose_proxy(settings, SERVICE, answering(list)), ProxyRoutes{"http://b.corp:8081"});
    EXPECT_EQ(log.lines().size(), 1u);
    // Nothing usable within the bound: as an answer with no usable entry, the fixed proxy serves.
    list = std::string(LONGEST_AUTOMATIC_ANSWER, ' ') + "PROXY a.corp:8080";
    EXPECT_EQ(choose_proxy(settings, SERVICE, answering(list)), fixed);
    // Within the bound exactly, all is read.
    list = std::string(LONGEST_AUTOMATIC_ANSWER - 11, ' ') + "a.corp:8080";
    EXPECT_EQ(choose_proxy(settings, SERVICE, answering(list)), ProxyRoutes{"http://a.corp:8080"});
    EXPECT_EQ(log.lines().size(), 2u);
  }
  {
    // The system's answer for an origin is read once, as it comes, not again for every request.
    forget_automatic_answers_for_test();
    LogLines log;
    // A thousand entries exceed the route bound, so reading this answer logs one line.
    HeldLookup held(ProxyAnswer{listing(0, 1000), ""});
    held.open();
    // Installs the settings and the held lookup as the system source that system_proxy_for
    // consults.
    set_system_proxy_for_test({SettingsStandIn(settings).reader(), held.lookup()});
    // Twenty calls for the same origin lead to one lookup and one log line, so the answer is kept
    // per origin and its overflow is reported only when it is read.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(system_proxy_for(SERVICE), most);
    EXPECT_EQ(held.asked().size(), 1u);
    EXPECT_EQ(log.lines().size(), 1u);
    forget_automatic_answers_for_test();
  }
}

// Browsers hand a script the origin without a default port, and scripts' rules are written so.
TEST(SystemProxy, AScriptIsAskedAboutTheOriginAsBrowsersAskIt) {
  struct Case {
    ProxyTarget to;
    const char* asked;
  };
  // The port is left out only when it is the scheme's default, 443 for https and 80 for http, so
  // http on 443 keeps ":443". IPv6 hosts come bracketed even when given bare, and every origin
  // ends with "/".
  const Case cases[] = {
      {target("https", "api.minecraftservices.com", "443"), "https://api.minecraftservices.com/"},
      {target("http", "files.example.org", "80"), "http://files.example.org/"},
      {target("https", "files.example.org", "8443"), "https://files.example.org:8443/"},
      {target("http", "files.example.org", "443"), "http://files.example.org:443/"},
      {target("https", "files.example.org", "80"), "https://files.example.org:80/"},
      {target("https", "[2001:db8::5]", "443"), "https://[2001:db8::5]/"},
      {target("http", "2001:db8::5", "8080"), "http://[2001:db8::5]:8080/"},
      {target("https", "10.1.2.3", "443"), "https://10.1.2.3/"},
  };
  for (const auto& c : cases) EXPECT_EQ(script_query_url(c.to), c.asked) << c.asked;
}

TEST(SystemProxy, AnAutomaticAnswerServesWhereTheSettingsAskForOne) {
  struct Case {
    const char* name;
    bool auto_detect;
    const char* script;
    std::optional<ProxyAnswer> answer;
    ProxyRoutes chosen;
    int asked;
  };
  // Only auto_detect or a script URL leads to a lookup, counted by asked. A bypass in the answer
  // itself sends the target direct. No answer, or an answer with no usable entry, falls back to
  // the fixed proxy.
  const Case cases[] = {
      {"script: its proxy",
       false,
       "http://wpad.corp/proxy.pac",
       ProxyAnswer{"pac.corp:8080", ""},
       {"http://pac.corp:8080"},
       1},
      {"detection: its proxy", true, "", ProxyAnswer{"pac.corp:8080", ""}, {"http://pac.corp:8080"}, 1},
      {"script: direct", false, "http://wpad.corp/proxy.pac", ProxyAnswer{"", ""}, DIRECT, 1},
      {"script: its own bypass", false, "http://wpad.corp/proxy.pac",
       ProxyAnswer{"pac.corp:8080", "*.minecraftservices.com"}, DIRECT, 1},
      {"no answer: the fixed proxy", true, "", std::nullopt, {"http://fixed.corp:3128"}, 1},
      {"an unusable answer: the fixed proxy",
       false,
       "http://wpad.corp/proxy.pac",
       ProxyAnswer{"pac!corp:80", ""},
       {"http://fixed.corp:3128"},
       1},
      {"not asked without detection or a script",
       false,
       "",
       ProxyAnswer{"pac.corp:8080", ""},
       {"http://fixed.corp:3128"},
       0},
  };
  for (const auto& c : cases) {
    ProxySettings settings;
    settings.auto_detect = c.auto_detect;
    settings.script_url = c.script;
    settings.proxy = "fixed.corp:3128";
    int asked = 0;
    AutomaticProxy automatic = [&](const ProxyTarget& to) {
      ++asked;
      // The lookup is asked about the target being connected to.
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
  for (const char* host : {"127.0.0.1", "localhost", "loopback", "[::1]"}) {
    // Loopback targets go direct even with detection on, and asked must stay 0.
    EXPECT_EQ(choose_proxy(detect, target("http", host, "80"), automatic), DIRECT) << host;
  }
  EXPECT_EQ(asked, 0);
}

TEST(SystemProxy, PosixKeepsNoProxySetting) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows asks the user's Internet Settings (tests/net)";
#else
  // Installs the production source. On POSIX it must give direct routes for the service target.
  set_system_proxy_for_test(SYSTEM_PROXY.production());
  EXPECT_EQ(system_proxy_for(SERVICE), DIRECT);
#endif
}

}  // namespace

}  // namespace orlune::os
