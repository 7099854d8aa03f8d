#include "platform/neoforge_installer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "config/config.hpp"
#include "events/events.hpp"
#include "folders/folders.hpp"
#include "net/address.hpp"
#include "net/hop_options.hpp"
#include "os/child_path.hpp"
#include "os/code_page.hpp"
#include "os/name_lookup.hpp"
#include "os/os.hpp"
#include "os/system_proxy.hpp"
#include "platform/java_proxy.hpp"
#include "support/fake_java.hpp"
#include "support/fake_proxy.hpp"
#include "support/guards.hpp"
#include "support/held_proxy_lookup.hpp"
#include "support/platform_facts.hpp"
#include "support/succeeded.hpp"
#include "support/wine.hpp"

namespace orlune::platform {
namespace {

namespace fs = std::filesystem;
using test::FakeJava;
using test::FakeJavaScript;
using test::read_file;

constexpr const char* LOADER_FILE = "versions/neoforge-21.1.249/neoforge-21.1.249.json";
constexpr const char* FAILED = "게임 구성 요소 설치에 실패했습니다. 다시 시도해 주세요.";

// The log's lines without their time stamps.
std::vector<std::string> log_lines() {
  std::string text = read_file(folders::user_data_dir() / "logs" / "launcher.log");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    std::size_t after_time = line.find("] ");
    lines.push_back(after_time == std::string::npos ? line : line.substr(after_time + 2));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

class NeoForgeInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    events::reset_events_for_test();
    fs::create_directories(install);
  }
  FakeJavaScript installs(std::string out = {}, std::string err = {}, int code = 0) {
    FakeJavaScript script;
    script.out = std::move(out);
    script.err = std::move(err);
    script.exit_code = code;
    script.write_relative = LOADER_FILE;
    return script;
  }
  fs::path install = test::sandbox_root() / "game folder";
  fs::path jdk = test::sandbox_root() / "jdk";
};

TEST_F(NeoForgeInstaller, RunsTheInstallerInClientModeAndLogsTheLastLine) {
  FakeJava java(jdk, installs("Downloading libraries\r\nDone\r\n", "warning: late\n"));
  auto done = run_neoforge_installer(install, java.program());
  ASSERT_TRUE(done) << done.error();
  // Paths compared as paths: Windows takes either separator.
  std::vector<std::string> arguments = java.arguments();
  // Direct, as the launcher goes: no proxy option, and never Java's own reading of the system's.
  EXPECT_EQ(std::count(arguments.begin(), arguments.end(), "-Djava.net.useSystemProxies=true"), 0);
  ASSERT_EQ(arguments.size(), 4u);
  EXPECT_EQ(arguments[0], "-jar");
  EXPECT_EQ(os::path_from_utf8(arguments[1]), install / "libraries" / "net" / "neoforged" / "neoforge" /
                                                  "21.1.249" / "neoforge-21.1.249-installer.jar");
  EXPECT_EQ(arguments[2], "--install-client");
  EXPECT_EQ(os::path_from_utf8(arguments[3]), install);
  EXPECT_EQ(fs::canonical(java.working_dir()),
            fs::canonical(folders::user_data_dir() / "downloads" / "neoforge-install"));
  EXPECT_EQ(read_file(install / "launcher_profiles.json"), "{\"profiles\":{}}");
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"[INFO] NeoForge 설치 완료 · warning: late"}));
}

TEST(JavaProxyOptions, GiveJavaTheRouteInItsOwnProperties) {
  using Options = std::vector<std::string>;
  const Options http{"-Dhttps.proxyHost=proxy.school.test", "-Dhttps.proxyPort=3128",
                     "-Dhttp.proxyHost=proxy.school.test", "-Dhttp.proxyPort=3128"};
  struct Case {
    const char* route;
    Options options;
  };
  const Case cases[] = {
      {"", {}},
      {"http://proxy.school.test:3128", http},
      {"http://[fd00::8]:3128",
       {"-Dhttps.proxyHost=fd00::8", "-Dhttps.proxyPort=3128", "-Dhttp.proxyHost=fd00::8",
        "-Dhttp.proxyPort=3128"}},
      {"socks4a://10.1.2.3:1080",
       {"-DsocksProxyHost=10.1.2.3", "-DsocksProxyPort=1080", "-DsocksProxyVersion=4"}},
      {"socks4://10.1.2.3:1080",
       {"-DsocksProxyHost=10.1.2.3", "-DsocksProxyPort=1080", "-DsocksProxyVersion=4"}},
      {"socks5h://socks.school.test:1080", {"-DsocksProxyHost=socks.school.test", "-DsocksProxyPort=1080"}},
      {"socks5://socks.school.test:1080", {"-DsocksProxyHost=socks.school.test", "-DsocksProxyPort=1080"}},
      {"socks5h://[::1]:1080", {"-DsocksProxyHost=::1", "-DsocksProxyPort=1080"}},
      // Java's own connections speak to no HTTPS proxy.
      {"https://proxy.school.test:443", {}},
      {"proxy.school.test:3128", {}},
      {"http://proxy.school.test", {}},
      {"http://[fd00::8]", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(java_proxy_options(c.route), c.options) << c.route;
}

// Settings where Java's own reading of Windows' ones goes wrong: automatic detection on (as Windows
// ships) finds nothing, and the proxy set by hand is what the launcher then takes.
class NeoForgeInstallerProxy : public NeoForgeInstaller {
 protected:
  // The settings, and an automatic lookup that gives the answer and records whom it was asked about.
  void system_gives(os::ProxySettings settings, os::AutomaticAnswer answer) {
    os::forget_automatic_answers_for_test();
    auto asked = asked_;
    os::set_system_proxy_for_test(
        {[settings] { return settings; },
         [answer, asked](const os::ProxyTarget& target, const std::string&) -> os::AutomaticAnswer {
           asked->push_back(fmt::format("{}://{}:{}", target.scheme, target.host, target.port));
           return answer;
         }});
  }
  // The options before "-jar" of the last run.
  std::vector<std::string> proxy_options(const FakeJava& java) {
    auto arguments = java.arguments();
    auto jar = std::find(arguments.begin(), arguments.end(), "-jar");
    EXPECT_EQ(arguments.end() - jar, 4);
    return {arguments.begin(), jar};
  }
  std::shared_ptr<std::vector<std::string>> asked_ = std::make_shared<std::vector<std::string>>();
};

TEST_F(NeoForgeInstallerProxy, JavaGetsTheRouteTheLauncherTakesToTheMaven) {
  using Options = std::vector<std::string>;
  const Options fixed{"-Dhttps.proxyHost=proxy.school.test", "-Dhttps.proxyPort=3128",
                      "-Dhttp.proxyHost=proxy.school.test", "-Dhttp.proxyPort=3128"};
  os::ProxySettings detects;
  detects.auto_detect = true;
  detects.proxy = "proxy.school.test:3128";
  os::ProxySettings scripted;
  scripted.script_url = "http://wpad.school.test/proxy.pac";
  // Asked whether it speaks SOCKS5, which it does.
  test::FakeSocks socks_proxy;
  os::ProxySettings socks;
  socks.proxy = "socks=" + socks_proxy.address();
  struct Case {
    const char* name;
    os::ProxySettings settings;
    os::AutomaticAnswer answer;
    Options options;
  };
  const Case cases[] = {
      {"detection finds nothing: the proxy set by hand", detects,
       std::unexpected(os::LookupFailure::Unavailable), fixed},
      {"a script's first usable entry",
       scripted,
       os::ProxyAnswer{"PROXY [.:1]:8080; PROXY script.school.test:8080; DIRECT", ""},
       {"-Dhttps.proxyHost=script.school.test", "-Dhttps.proxyPort=8080",
        "-Dhttp.proxyHost=script.school.test", "-Dhttp.proxyPort=8080"}},
      {"a script's DIRECT", scripted, os::ProxyAnswer{"DIRECT; PROXY script.school.test:8080", ""}, {}},
      {"a script's SOCKS5",
       scripted,
       os::ProxyAnswer{"SOCKS5 socks.school.test:1080; DIRECT", ""},
       {"-DsocksProxyHost=socks.school.test", "-DsocksProxyPort=1080"}},
      {"the settings' socks=",
       socks,
       std::unexpected(os::LookupFailure::Unavailable),
       {"-DsocksProxyHost=127.0.0.1", fmt::format("-DsocksProxyPort={}", socks_proxy.port())}},
      {"no settings: direct", os::ProxySettings{}, std::unexpected(os::LookupFailure::Unavailable), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    system_gives(c.settings, c.answer);
    FakeJava java(jdk, installs());
    ASSERT_TRUE(test::succeeded(run_neoforge_installer(install, java.program())));
    EXPECT_EQ(proxy_options(java), c.options);
  }
  // The lookups asked about the hosts the installer fetches from: detection once for all, each
  // script once per host.
  std::set<std::string> hosts;
  for (const std::string& url : installer_download_urls()) hosts.insert(net::origin_of(url));
  EXPECT_EQ(hosts.size(), 3u);
  for (const auto& target : *asked_) EXPECT_TRUE(hosts.contains(target)) << target;
  EXPECT_EQ(asked_->size(), 1 + 3 * hosts.size());
  os::forget_automatic_answers_for_test();
}

TEST_F(NeoForgeInstallerProxy, TheEnvironmentsProxyWinsAsForTheLaunchersOwnRequests) {
  os::ProxySettings settings;
  settings.proxy = "proxy.school.test:3128";
  system_gives(settings, std::unexpected(os::LookupFailure::Unavailable));
  struct Case {
    const char* variable;
    const char* value;
    std::optional<const char*> no_proxy;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"https_proxy",
       "socks5h://user:secret@socks.home.test:1080",
       std::nullopt,
       {"-DsocksProxyHost=socks.home.test", "-DsocksProxyPort=1080"}},
      {"all_proxy",
       "home.test:8888",
       std::nullopt,
       {"-Dhttps.proxyHost=home.test", "-Dhttps.proxyPort=8888", "-Dhttp.proxyHost=home.test",
        "-Dhttp.proxyPort=8888"}},
      // The maven exempt alone: the other hosts still take the proxy.
      {"https_proxy",
       "home.test:8888",
       "neoforged.net",
       {"-Dhttps.proxyHost=home.test", "-Dhttps.proxyPort=8888", "-Dhttp.proxyHost=home.test",
        "-Dhttp.proxyPort=8888", "-Dhttp.nonProxyHosts=maven.neoforged.net|localhost|127.*|[::1]"}},
      {"https_proxy", "home.test:8888", "neoforged.net minecraft.net,mojang.com", {}},
      // http_proxy serves plain http only, so the system's proxy is taken.
      {"http_proxy",
       "home.test:8888",
       std::nullopt,
       {"-Dhttps.proxyHost=proxy.school.test", "-Dhttps.proxyPort=3128", "-Dhttp.proxyHost=proxy.school.test",
        "-Dhttp.proxyPort=3128"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}={}", c.variable, c.value));
    test::EnvGuard variable(c.variable, c.value);
    std::optional<test::EnvGuard> exempt;
    if (c.no_proxy) exempt.emplace("no_proxy", *c.no_proxy);
    FakeJava java(jdk, installs());
    ASSERT_TRUE(test::succeeded(run_neoforge_installer(install, java.program())));
    EXPECT_EQ(proxy_options(java), c.options);
  }
}

TEST_F(NeoForgeInstallerProxy, OnPosixTheSystemNamesNoProxy) {
  if (test::ON_WINDOWS) GTEST_SKIP() << "reads the user's own settings: POSIX keeps none";
  os::set_system_proxy_for_test(os::SYSTEM_PROXY.production());
  FakeJava java(jdk, installs());
  ASSERT_TRUE(test::succeeded(run_neoforge_installer(install, java.program())));
  EXPECT_EQ(java.arguments().size(), 4u);
  EXPECT_EQ(java.arguments().front(), "-jar");
}

TEST_F(NeoForgeInstallerProxy, AQuitWhileTheSystemIsAskedStartsNoInstaller) {
  os::forget_automatic_answers_for_test();
  test::HeldLookup held(std::unexpected(os::LookupFailure::Unavailable));
  os::ProxySettings detects;
  detects.auto_detect = true;
  os::set_system_proxy_for_test({test::SettingsStandIn(detects).reader(), held.lookup()});
  FakeJava java(jdk, installs());
  std::stop_source quit;
  std::optional<Result<void>> done;
  std::thread installing([&] { done = run_neoforge_installer(install, java.program(), quit.get_token()); });
  ASSERT_TRUE(held.wait_for_calls(1));
  quit.request_stop();
  installing.join();  // while the lookup is still held
  ASSERT_TRUE(done.has_value());
  ASSERT_FALSE(done->has_value());
  EXPECT_EQ(done->error(), "설치가 취소되었습니다.");
  EXPECT_EQ(java.calls(), 0);
  held.open();
  os::forget_automatic_answers_for_test();
}

// The installer's hosts under names of the tests' own, which nothing resolves or connects to.
class NeoForgeInstallerRoutes : public NeoForgeInstallerProxy {
 protected:
  static constexpr const char* MANIFEST = "https://meta.test/mc/game/version_manifest_v2.json";

  void SetUp() override {
    NeoForgeInstallerProxy::SetUp();
    use_manifest(MANIFEST);
    set_name_lookup();
  }
  void use_manifest(const char* manifest_url) {
    config::Endpoints endpoints = config::endpoints();
    endpoints.neoforge_maven_url = "https://maven.test/releases/";
    endpoints.default_library_base_url = "https://libraries.test/";
    endpoints.version_manifest_url = manifest_url;
    config::set_endpoints_for_test(endpoints);
  }
  // The settings, and a configuration script's answer for each host ("" for none).
  void system_answers(os::ProxySettings settings, std::map<std::string, std::string> by_host) {
    os::forget_automatic_answers_for_test();
    os::set_system_proxy_for_test(
        {[settings] { return settings; },
         [by_host](const os::ProxyTarget& target, const std::string&) -> os::AutomaticAnswer {
           auto found = by_host.find(target.host);
           if (found == by_host.end()) return std::unexpected(os::LookupFailure::Failed);
           return os::ProxyAnswer{found->second, ""};
         }});
  }
  // The machine's resolver: the names that resolve; every name asked is recorded.
  void set_name_lookup(std::set<std::string> resolving = {}) {
    auto looked_up = looked_up_;
    looked_up->clear();
    os::set_name_lookup_for_test([resolving, looked_up](const std::string& host) {
      looked_up->push_back(host);
      return resolving.contains(host);
    });
  }
  std::vector<std::string> warnings() {
    std::vector<std::string> lines = log_lines();
    std::erase_if(lines, [](const std::string& line) { return !line.starts_with("[WARN] "); });
    return lines;
  }
  // A proxy route through the fake SOCKS proxy, as the settings' "socks=" gives it (SOCKS4a).
  static os::ProxySettings socks_settings(const std::string& address) {
    os::ProxySettings settings;
    settings.proxy = "socks=" + address;
    return settings;
  }
  std::shared_ptr<std::vector<std::string>> looked_up_ = std::make_shared<std::vector<std::string>>();
};

TEST_F(NeoForgeInstallerRoutes, JavaReachesTheHostsThatTheLauncherReachesDirectlyWithoutItsProxy) {
  using Options = std::vector<std::string>;
  const Options fixed{"-Dhttps.proxyHost=proxy.school.test", "-Dhttps.proxyPort=3128",
                      "-Dhttp.proxyHost=proxy.school.test", "-Dhttp.proxyPort=3128"};
  auto with = [](Options options, std::initializer_list<const char*> more) {
    options.insert(options.end(), more.begin(), more.end());
    return options;
  };
  auto bypassing = [](const char* bypass) {
    os::ProxySettings settings;
    settings.proxy = "proxy.school.test:3128";
    settings.bypass = bypass;
    return settings;
  };
  os::ProxySettings scripted;
  scripted.script_url = "http://wpad.school.test/proxy.pac";
  struct Case {
    const char* name;
    os::ProxySettings settings;
    std::map<std::string, std::string> script;
    const char* manifest_url;
    Options options;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      // Two of the installer's addresses on that host: the JDK's list names hosts, once.
      {"a bypass entry for one host",
       bypassing("libraries.test"),
       {},
       "https://libraries.test:8443/mc/game/version_manifest_v2.json",
       with(fixed, {"-Dhttp.nonProxyHosts=libraries.test|localhost|127.*|[::1]"}),
       {}},
      {"every host direct", bypassing("maven.test;libraries.test;meta.test"), {}, MANIFEST, {}, {}},
      {"a script answering per host",
       scripted,
       {{"maven.test", "PROXY maven-proxy.test:8080"},
        {"libraries.test", "PROXY library-proxy.test:3128"},
        {"meta.test", "DIRECT"}},
       MANIFEST,
       {"-Dhttps.proxyHost=maven-proxy.test", "-Dhttps.proxyPort=8080", "-Dhttp.proxyHost=maven-proxy.test",
        "-Dhttp.proxyPort=8080", "-Dhttp.nonProxyHosts=meta.test|localhost|127.*|[::1]"},
       {"[WARN] Java 프록시 · 호스트마다 다른 프록시를 줄 수 없어 모두 http://maven-proxy.test:8080로 연결 · "
        "maven.test: http://maven-proxy.test:8080, libraries.test: http://library-proxy.test:3128"}},
      // Java's HTTP client picks a SOCKS proxy by the first list, its socket by the second.
      {"a SOCKS5 route with a direct host",
       scripted,
       {{"maven.test", "SOCKS5 socks.school.test:1080"},
        {"libraries.test", "SOCKS5 socks.school.test:1080"},
        {"meta.test", "DIRECT"}},
       MANIFEST,
       {"-DsocksProxyHost=socks.school.test", "-DsocksProxyPort=1080",
        "-Dhttp.nonProxyHosts=meta.test|localhost|127.*|[::1]",
        "-DsocksNonProxyHosts=meta.test|localhost|127.*|[::1]"},
       {}},
      {"the maven direct: the others' proxy, without it",
       scripted,
       {{"maven.test", "DIRECT"},
        {"libraries.test", "PROXY library-proxy.test:3128"},
        {"meta.test", "PROXY library-proxy.test:3128"}},
       MANIFEST,
       {"-Dhttps.proxyHost=library-proxy.test", "-Dhttps.proxyPort=3128",
        "-Dhttp.proxyHost=library-proxy.test", "-Dhttp.proxyPort=3128",
        "-Dhttp.nonProxyHosts=maven.test|localhost|127.*|[::1]"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(folders::user_data_dir() / "logs" / "launcher.log", "");
    use_manifest(c.manifest_url);
    system_answers(c.settings, c.script);
    FakeJava java(jdk, installs());
    ASSERT_TRUE(test::succeeded(run_neoforge_installer(install, java.program())));
    EXPECT_EQ(proxy_options(java), c.options);
    EXPECT_EQ(warnings(), c.warnings);
  }
  os::forget_automatic_answers_for_test();
}

TEST_F(NeoForgeInstallerRoutes, AnHttpsProxyOfTheEnvironmentIsNamedInTheLogWithoutItsLogin) {
  test::EnvGuard variable("https_proxy", "https://player:secret@proxy.home.test:8443");
  FakeJava java(jdk, installs());
  ASSERT_TRUE(test::succeeded(run_neoforge_installer(install, java.program())));
  EXPECT_EQ(java.arguments().size(), 4u) << "no proxy options";
  EXPECT_EQ(warnings(),
            std::vector<std::string>{"[WARN] Java 프록시 · HTTPS 프록시는 Java가 쓰지 못해 직접 연결 · "
                                     "https://proxy.home.test:8443"});
  const std::string log = read_file(folders::user_data_dir() / "logs" / "launcher.log");
  EXPECT_EQ(log.find("secret"), std::string::npos);
  EXPECT_EQ(log.find("player"), std::string::npos);
}

// Java through a SOCKS4a route of the launcher: the fake Java reaches the maven through the proxy
// it is given, as the JDK does; the proxy joins it to a peer that takes the connection.
TEST_F(NeoForgeInstallerRoutes, AProxyThatSpeaksSocks5GetsTheNamesFromJava) {
  test::FakeSocks proxy;
  test::MutePort peer;
  system_answers(socks_settings(proxy.address()), {});
  FakeJavaScript script = installs();
  script.socks_target = fmt::format("maven.test:{}", peer.port());
  FakeJava java(jdk, script);
  ASSERT_TRUE(test::succeeded(run_neoforge_installer(install, java.program())));
  EXPECT_EQ(proxy_options(java),
            (std::vector<std::string>{"-DsocksProxyHost=127.0.0.1",
                                      fmt::format("-DsocksProxyPort={}", proxy.port())}));
  EXPECT_EQ(java.socks_outcome(), "socks5 granted");
  EXPECT_EQ(proxy.requests(), std::vector<std::string>{fmt::format("socks5 maven.test:{}", peer.port())});
  EXPECT_EQ(proxy.offered_methods().size(), 2u) << "the launcher's one question, then Java";
  EXPECT_TRUE(looked_up_->empty());
}

TEST_F(NeoForgeInstallerRoutes, AProxyOfSocks4AloneGetsTheAddressesThatJavaResolves) {
  test::FakeSocks proxy(std::nullopt, test::SocksVersions::FourOnly);
  test::MutePort peer;
  system_answers(socks_settings(proxy.address()), {});
  set_name_lookup({"maven.test", "libraries.test", "meta.test"});
  FakeJavaScript script = installs();
  script.socks_target = fmt::format("maven.test:{}", peer.port());
  script.names = "maven.test=10.9.8.7";
  FakeJava java(jdk, script);
  ASSERT_TRUE(test::succeeded(run_neoforge_installer(install, java.program())));
  EXPECT_EQ(proxy_options(java), (std::vector<std::string>{"-DsocksProxyHost=127.0.0.1",
                                                           fmt::format("-DsocksProxyPort={}", proxy.port()),
                                                           "-DsocksProxyVersion=4"}));
  EXPECT_EQ(java.socks_outcome(), "socks4 granted");
  EXPECT_EQ(proxy.requests(), std::vector<std::string>{fmt::format("socks4 10.9.8.7:{}", peer.port())});
  EXPECT_EQ(proxy.offered_methods().size(), 1u) << "asked once";
  EXPECT_EQ(*looked_up_, (std::vector<std::string>{"maven.test", "libraries.test", "meta.test"}));
}

TEST_F(NeoForgeInstallerRoutes, ANameThatOnlyASocks4ProxyCouldResolveStartsNoJava) {
  test::FakeSocks proxy(std::nullopt, test::SocksVersions::FourOnly);
  os::ProxySettings settings = socks_settings(proxy.address());
  settings.bypass = "meta.test";  // direct: Java resolves it as the launcher does
  system_answers(settings, {});
  set_name_lookup({"maven.test"});
  FakeJava java(jdk, installs());
  auto failed = run_neoforge_installer(install, java.program());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "SOCKS 프록시가 SOCKS5를 지원하지 않아 Java가 이 프록시로는 서버 이름(libraries.test)을 찾지 "
            "못합니다. SOCKS5나 HTTP 프록시를 쓰도록 프록시 설정을 바꿔 주세요: " +
                proxy.address());
  EXPECT_EQ(java.calls(), 0);
  EXPECT_TRUE(proxy.requests().empty());
  EXPECT_EQ(*looked_up_, (std::vector<std::string>{"maven.test", "libraries.test"}));
  EXPECT_TRUE(log_lines().empty());
}

// Java fails through it as the launcher's own requests do; no failure of the launcher's own.
TEST_F(NeoForgeInstallerRoutes, AnUnreachableSocksProxyIsLeftToJava) {
  test::RefusedPort proxy;
  system_answers(socks_settings(proxy.address()), {});
  FakeJavaScript script = installs();
  script.socks_target = "maven.test:443";
  script.names = "maven.test=10.9.8.7";
  FakeJava java(jdk, script);
  auto failed = run_neoforge_installer(install, java.program());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), FAILED);
  EXPECT_EQ(proxy_options(java), (std::vector<std::string>{"-DsocksProxyHost=127.0.0.1",
                                                           fmt::format("-DsocksProxyPort={}", proxy.port()),
                                                           "-DsocksProxyVersion=4"}));
  EXPECT_EQ(java.socks_outcome(), "no connection");
  EXPECT_TRUE(looked_up_->empty());
}

TEST_F(NeoForgeInstallerRoutes, AQuitWhileTheProxyIsAskedStartsNoInstaller) {
  // A limit no run reaches: only the quit ends the wait for the proxy's answer.
  net::set_connect_timeout_for_test(std::chrono::minutes(10));
  test::MutePort proxy;
  system_answers(socks_settings(proxy.address()), {});
  FakeJava java(jdk, installs());
  std::stop_source quit;
  std::optional<Result<void>> done;
  const auto started = std::chrono::steady_clock::now();
  std::thread installing([&] { done = run_neoforge_installer(install, java.program(), quit.get_token()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  quit.request_stop();
  installing.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(2));
  ASSERT_TRUE(done.has_value());
  ASSERT_FALSE(done->has_value());
  EXPECT_EQ(done->error(), "설치가 취소되었습니다.");
  EXPECT_EQ(java.calls(), 0);
}

TEST_F(NeoForgeInstaller, AQuitBeforeTheStartStartsNoInstaller) {
  FakeJava java(jdk, installs());
  std::stop_source quit;
  quit.request_stop();
  auto done = run_neoforge_installer(install, java.program(), quit.get_token());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "설치가 취소되었습니다.");
  EXPECT_TRUE(java.arguments().empty());
  EXPECT_FALSE(fs::exists(install / LOADER_FILE));
}

TEST_F(NeoForgeInstaller, AnExistingProfileListIsLeftAlone) {
  test::write_file(install / "launcher_profiles.json", "");
  FakeJava java(jdk, installs());
  ASSERT_TRUE(test::succeeded(run_neoforge_installer(install, java.program())));
  EXPECT_EQ(read_file(install / "launcher_profiles.json"), "");
  EXPECT_TRUE(fs::exists(install / "launcher_profiles.json"));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"[INFO] NeoForge 설치 완료 · "}));
}

TEST_F(NeoForgeInstaller, FailuresLogTheCodeAndTheTail) {
  std::string thirty;
  for (int i = 1; i <= 30; ++i) thirty += "line " + std::to_string(i) + "\n";
  FakeJava java(jdk, installs(thirty, "", 3));
  auto failed = run_neoforge_installer(install, java.program());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), FAILED);
  std::vector<std::string> expected{"[ERROR] NeoForge 설치 실패 · 종료 코드 3"};
  for (int i = 19; i <= 30; ++i) expected.push_back("[ERROR] line " + std::to_string(i));
  EXPECT_EQ(log_lines(), expected);
}

TEST_F(NeoForgeInstaller, ExitZeroWithoutTheLoaderFileIsAFailure) {
  FakeJavaScript script;
  script.out = "a\nb\n";
  script.err = "c";
  FakeJava java(jdk, script);
  auto failed = run_neoforge_installer(install, java.program());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), FAILED);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"[ERROR] NeoForge 설치 실패 · 종료 코드 0", "[ERROR] a",
                                                   "[ERROR] b", "[ERROR] c"}));
}

TEST_F(NeoForgeInstaller, AMissingJavaIsAStartFailureWithoutALogLine) {
  auto failed = run_neoforge_installer(install, jdk / "bin" / "java");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "게임 구성 요소 설치 프로그램을 실행하지 못했습니다: " +
                                os::error_text(test::ERRORS.missing_folder));
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(NeoForgeInstaller, MuchOutputOnStandardErrorFirstDoesNotStall) {
  FakeJavaScript script = installs("out last\n", std::string(1536 * 1024, 'x') + "\nerr end\n");
  script.err_first = true;
  FakeJava java(jdk, script);
  ASSERT_TRUE(test::succeeded(run_neoforge_installer(install, java.program())));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"[INFO] NeoForge 설치 완료 · err end"}));
}

struct TailCase {
  const char* label;
  std::string out;
  std::string err;
  std::vector<std::string> tail;
};

class OutputTail : public ::testing::TestWithParam<TailCase> {};

bool ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A code page of ASCII alone on a volume without short names.
void use_ascii_code_page_without_short_names() {
  os::set_code_page_facts_for_test({ascii, [](const fs::path&) { return std::optional<fs::path>(); }});
}

TEST_F(NeoForgeInstaller, JavaReadsBothPathsWholeWhateverTheFoldersAreNamed) {
  struct Case {
    const char* name;
    bool ascii_without_short_names;
    const char* user_data;  // below the sandbox
    const char* install;    // below the sandbox; empty: "game" in the user data
    bool java_in_user_data;
    bool runs_in_install;  // else in the work folder
  };
  const Case cases[] = {
      // The system's own code page (1252 under Wine's English locale) and short names.
      {"system code page", false, "홍길동 café", "", true, false},
      {"relative to the work folder", true, "홍길동", "", false, false},
      {"relative to the install folder", true, "user-data", "게임 é", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = test::sandbox_root() / c.name;
    const fs::path user_data = root / os::path_from_utf8(c.user_data);
    test::EnvGuard guard("ORLUNE_USER_DATA", os::path_to_utf8(user_data));
    std::string_view install_name = c.install;
    const fs::path target =
        install_name.empty() ? user_data / "game" : root / os::path_from_utf8(install_name);
    test::write_file(neoforge_installer_path(target), "installer jar");
    FakeJavaScript script = installs();
    script.system_code_page = true;
    FakeJava java(c.java_in_user_data ? user_data / "runtime" / "java-21" / "bin" : root / "jdk", script);
    if (c.ascii_without_short_names) use_ascii_code_page_without_short_names();

    auto done = run_neoforge_installer(target, java.program());
    ASSERT_TRUE(done) << done.error();
    // The stand-in wrote the loader's file through the install folder as it read it.
    EXPECT_TRUE(fs::exists(target / LOADER_FILE));
    const std::set<std::uint64_t> opened = java.opened_files();
    for (const fs::path& path : {neoforge_installer_path(target), target, java.program()}) {
      EXPECT_TRUE(opened.contains(test::inode_of(path))) << os::path_to_utf8(path);
    }
    ASSERT_EQ(java.arguments().size(), 4u);
    if (c.ascii_without_short_names) {
      EXPECT_TRUE(os::path_from_utf8(java.arguments().back()).is_relative());
    }
    EXPECT_EQ(test::inode_of(java.working_dir()),
              test::inode_of(c.runs_in_install ? target : user_data / "downloads" / "neoforge-install"));
    // Wine gives a program its long name whatever name started it; Windows keeps the one it was
    // started by (GetModuleFileName), so the short one there.
    if (!c.java_in_user_data || !test::under_wine()) {
      EXPECT_TRUE(java.own_name_opened()) << java.own_name();
    }
    os::CODE_PAGE_FACTS.reset();
  }
}

TEST_F(NeoForgeInstaller, AJavaNoFormOfWhichTheCodePageHoldsStartsNothing) {
  const fs::path user_data = test::sandbox_root() / os::path_from_utf8("홍길동");
  test::EnvGuard guard("ORLUNE_USER_DATA", os::path_to_utf8(user_data));
  FakeJava java(user_data / "runtime" / "bin", installs());
  use_ascii_code_page_without_short_names();
  auto failed = run_neoforge_installer(install, java.program());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().ends_with(": " + os::path_to_utf8(*os::full_path(user_data)))) << failed.error();
  EXPECT_EQ(java.calls(), 0);
}

TEST_F(NeoForgeInstaller, AnInstallFolderEndingWithABangStartsNothing) {
  const fs::path folder = test::sandbox_root() / "games!";
  fs::create_directories(folder);
  FakeJava java(jdk, installs());
  auto failed = run_neoforge_installer(folder, java.program());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("폴더 이름이 느낌표(!)로 끝나면")) << failed.error();
  EXPECT_TRUE(failed.error().ends_with(": " + os::path_to_utf8(*os::full_path(folder)))) << failed.error();
  EXPECT_EQ(java.calls(), 0);
}

TEST_P(OutputTail, SplitsLikeTheInstallerLog) {
  EXPECT_EQ(output_tail(GetParam().out, GetParam().err), GetParam().tail) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputTail,
    ::testing::Values(TailCase{"empty", "", "", {}}, TailCase{"three", "a\nb\nc\n", "", {"a", "b", "c"}},
                      TailCase{"crlf", "a\r\nb\r\n", "c\r\n", {"a", "b", "c"}},
                      TailCase{"lone cr stays", "a\rb\n\r", "", {"a\rb", "\r"}},
                      TailCase{"stdout runs into stderr", "no end", "err\n", {"no enderr"}},
                      TailCase{"empty lines kept", "\n\nx\n", "", {"", "", "x"}},
                      TailCase{"invalid utf8", "\xff ok\n", "", {"\xEF\xBF\xBD ok"}},
                      TailCase{"last twelve",
                               "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n",
                               "",
                               {"3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14"}}));

}  // namespace
}  // namespace orlune::platform
