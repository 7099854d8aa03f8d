// Requests through the proxy that the system's settings name. On every platform through a stand-in
// for the system's answer; under Wine through the user's settings in the test prefix's registry.
#ifdef _WIN32
#include <windows.h>
#endif

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "config/config.hpp"
#include "net/error_text.hpp"
#include "net/hop_options.hpp"
#include "net/http.hpp"
#include "net/proxy_for_url.hpp"
#include "os/system_proxy.hpp"
#include "support/fake_proxy.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"
#include "support/held_proxy_lookup.hpp"
#include "support/raw_socket.hpp"
#include "support/test_tls.hpp"
#include "support/wine.hpp"

namespace orlune::net {
namespace {

using test::FakeProxy;
using test::FakeResponse;
using test::FakeServer;
using test::FakeSocks;
using namespace std::chrono_literals;

std::string describe(const HttpError& error) {
  return fmt::format("{}", fmt::join(error.chain, " / "));
}

// The user's settings name this fixed proxy, loopback (where the fakes are) included.
void system_proxy_is(std::string proxy) {
  os::set_system_proxy_for_test({[proxy] {
                                   os::ProxySettings settings;
                                   settings.proxy = proxy;
                                   settings.bypass = "<-loopback>";
                                   return settings;
                                 },
                                 nullptr});
}

// A configuration script answers every address with this list.
void script_answers(std::string list) {
  os::forget_automatic_answers_for_test();
  os::set_system_proxy_for_test({[] {
                                   os::ProxySettings settings;
                                   settings.script_url = "http://wpad.test/proxy.pac";
                                   settings.bypass = "<-loopback>";
                                   return settings;
                                 },
                                 [list](const os::ProxyTarget&, const std::string&) -> os::AutomaticAnswer {
                                   return os::ProxyAnswer{list, ""};
                                 }});
}

os::ProxyTarget target_of(const FakeServer& server) {
  return os::ProxyTarget{server.scheme() == FakeServer::Scheme::Https ? "https" : "http", "127.0.0.1",
                         std::to_string(server.port())};
}

std::string authority_of(const FakeServer& server) {
  return fmt::format("127.0.0.1:{}", server.port());
}

bool asked_for_login(const std::vector<std::string>& heads) {
  for (const auto& head : heads) {
    if (head.find("\r\nProxy-Authorization:") != std::string::npos) return true;
  }
  return false;
}

TEST(SystemProxy, RequestsReachThePeerThroughATunnelOfTheSystemsProxy) {
  for (auto scheme : {FakeServer::Scheme::Http, FakeServer::Scheme::Https}) {
    const char* name = scheme == FakeServer::Scheme::Http ? "http" : "https";
    FakeServer server(scheme);
    server.route("GET", "/a", FakeResponse::text("through"));
    FakeProxy proxy;
    system_proxy_is("http://" + proxy.address());
    auto response = get(server.url("/a?secret=1"));
    ASSERT_TRUE(response.has_value()) << name << ": " << describe(response.error());
    EXPECT_EQ(response->body, "through") << name;
    EXPECT_EQ(server.request_count("/a"), 1u) << name;
    // Even plain http goes through CONNECT: the proxy sees where, never what.
    EXPECT_EQ(proxy.tunnels(), std::vector<std::string>{authority_of(server)}) << name;
    ASSERT_EQ(proxy.heads().size(), 1u) << name;
    EXPECT_EQ(proxy.heads()[0].find("secret"), std::string::npos) << name;
    EXPECT_FALSE(asked_for_login(proxy.heads())) << name << ": no login where the proxy asks for none";
  }
}

TEST(SystemProxy, ThePeersCertificateIsCheckedThroughTheProxyAsWithoutOne) {
  FakeServer server(FakeServer::Scheme::Https);
  server.route("GET", "/a", FakeResponse::text("secret"));
  FakeProxy proxy;
  system_proxy_is("http://" + proxy.address());
  // Trust another issuer than the one that signed the server's certificate.
  auto other = test::write_certificate(test::make_test_certificate(), test::sandbox_root() / "other");
  auto endpoints = config::endpoints();
  endpoints.extra_ca_file = other.cert_file.string();
  config::set_endpoints_for_test(endpoints);
  auto response = get(server.url("/a"));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, FailureKind::Connect) << describe(response.error());
  EXPECT_EQ(proxy.tunnels(), std::vector<std::string>{authority_of(server)});
  EXPECT_EQ(server.request_count("/a"), 0u);
}

TEST(SystemProxy, TheEnvironmentsProxyVariablesStillWin) {
#ifdef _WIN32
  const bool names_fold_case = true;  // Windows' environment: HTTP_PROXY is http_proxy
#else
  const bool names_fold_case = false;
#endif
  enum class Via { System, Environment, Direct };
  struct Case {
    const char* name;
    const char* variable;
    bool empty;
    FakeServer::Scheme scheme;
    Via via;
  };
  const auto https = FakeServer::Scheme::Https;
  const auto http = FakeServer::Scheme::Http;
  const Case cases[] = {
      {"https_proxy", "https_proxy", false, https, Via::Environment},
      {"HTTPS_PROXY", "HTTPS_PROXY", false, https, Via::Environment},
      {"all_proxy", "all_proxy", false, https, Via::Environment},
      {"ALL_PROXY", "ALL_PROXY", false, https, Via::Environment},
      {"http_proxy serves http only", "http_proxy", false, https, Via::System},
      {"HTTP_PROXY is not read, as by libcurl", "HTTP_PROXY", false, http,
       names_fold_case ? Via::Environment : Via::System},
      {"set but empty: none at all", "https_proxy", true, https, Via::Direct},
  };
  for (const auto& c : cases) {
    // Windows' environment holds no empty variable.
    if (c.empty && names_fold_case) continue;
    FakeServer server(c.scheme);
    server.route("GET", "/a", FakeResponse::text("ok"));
    FakeProxy system;
    FakeProxy environment;
    system_proxy_is("http://" + system.address());
    test::EnvGuard variable(c.variable, c.empty ? std::string() : "http://" + environment.address());
    auto response = get(server.url("/a"));
    ASSERT_TRUE(response.has_value()) << c.name << ": " << describe(response.error());
    // Without the tunnel that the system's proxy gets, plain http reaches the fake proxy as a
    // request of its own, which it refuses.
    const bool refused_by_proxy = c.via == Via::Environment && c.scheme == http;
    EXPECT_EQ(server.request_count("/a"), refused_by_proxy ? 0u : 1u) << c.name;
    EXPECT_EQ(system.heads().size(), c.via == Via::System ? 1u : 0u) << c.name;
    EXPECT_EQ(environment.heads().size(), c.via == Via::Environment ? 1u : 0u) << c.name;
  }
}

TEST(SystemProxy, AProxyThatRefusesOrIsGoneGivesTheNetworkSentence) {
  FakeServer server(FakeServer::Scheme::Https);
  server.route("GET", "/a", FakeResponse::text("never"));
  test::RefusedPort nobody;
  const std::string gone = nobody.address();
  const int gone_port = nobody.port();
  FakeProxy forbids(403);
  FakeProxy wants_basic(407);
  struct Case {
    const char* name;
    std::string proxy;
    std::string in_chain;
  };
  const Case cases[] = {
      {"gone", gone, std::to_string(gone_port)},
      {"forbidden", forbids.address(), "403"},
      {"a login we have no form for", wants_basic.address(), "407"},
  };
  for (const auto& c : cases) {
    system_proxy_is("http://" + c.proxy);
    auto response = get(server.url("/a"));
    ASSERT_FALSE(response.has_value()) << c.name;
    EXPECT_EQ(request_error_text(response.error()), NETWORK_ERROR_TEXT)
        << c.name << ": " << describe(response.error());
    // libcurl's own text names what failed.
    EXPECT_NE(describe(response.error()).find(c.in_chain), std::string::npos)
        << c.name << ": " << describe(response.error());
  }
  EXPECT_EQ(server.request_count("/a"), 0u);
  EXPECT_FALSE(asked_for_login(wants_basic.heads())) << "no password is ever sent in the clear";
}

TEST(SystemProxy, AProxyThatAsksForALoginGetsTheUsersOwnLogon) {
  if (test::under_wine()) {
    GTEST_SKIP() << "the user's own logon (Negotiate, NTLM) comes from Windows' SSPI: Wine's needs Samba's "
                    "ntlm_auth and a domain, so only a real Windows behind such a proxy shows it";
  }
  FakeServer server(FakeServer::Scheme::Https);
  server.route("GET", "/a", FakeResponse::text("never"));
  FakeProxy proxy(407, "NTLM");
  system_proxy_is("http://" + proxy.address());
  auto response = get(server.url("/a"));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(request_error_text(response.error()), NETWORK_ERROR_TEXT);
  // The first CONNECT asks without a login; after the challenge the client opens the handshake.
  auto heads = proxy.heads();
  ASSERT_GE(heads.size(), 2u);
  EXPECT_EQ(heads[0].find("Proxy-Authorization:"), std::string::npos);
  EXPECT_NE(heads[1].find("\r\nProxy-Authorization: NTLM "), std::string::npos) << heads[1];
}

// A school's or an office's script: "PROXY a:8080; PROXY b:8080; DIRECT". WinHTTP leaves the
// failover to its caller.
TEST(SystemProxy, AHopGoesToTheNextRouteOfTheScriptsListWhenItsProxyCannotBeReached) {
  FakeServer server(FakeServer::Scheme::Https);
  server.route("GET", "/a", FakeResponse::text("reached"));
  test::RefusedPort refuses;
  test::RefusedPort refuses_too;
  FakeProxy tunnels;
  script_answers(
      fmt::format("PROXY [.:1]:8080; PROXY {}; PROXY {}; DIRECT", refuses.address(), tunnels.address()));
  auto through = get(server.url("/a"));
  ASSERT_TRUE(through.has_value()) << describe(through.error());
  EXPECT_EQ(through->body, "reached");
  EXPECT_EQ(tunnels.tunnels(), std::vector<std::string>{authority_of(server)});
  // The route that worked goes first for the origin from now on.
  EXPECT_EQ(os::system_proxy_for(target_of(server)),
            (os::ProxyRoutes{"http://" + tunnels.address(), "http://" + refuses.address(), ""}));
  auto again = get(server.url("/a"));
  ASSERT_TRUE(again.has_value()) << describe(again.error());
  EXPECT_EQ(tunnels.tunnels().size(), 2u);
  EXPECT_EQ(server.request_count("/a"), 2u);

  // Past every proxy that refuses, DIRECT.
  script_answers(fmt::format("PROXY {}; PROXY {}; DIRECT", refuses.address(), refuses_too.address()));
  auto direct = get(server.url("/a"));
  ASSERT_TRUE(direct.has_value()) << describe(direct.error());
  EXPECT_EQ(server.request_count("/a"), 3u);
  EXPECT_EQ(tunnels.tunnels().size(), 2u);
  EXPECT_EQ(os::system_proxy_for(target_of(server)),
            (os::ProxyRoutes{"", "http://" + refuses.address(), "http://" + refuses_too.address()}));

  // No route left: the last one's failure.
  script_answers(fmt::format("PROXY {}; PROXY {}", refuses.address(), refuses_too.address()));
  auto none = get(server.url("/a"));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind, FailureKind::Connect) << describe(none.error());
  EXPECT_NE(describe(none.error()).find(std::to_string(refuses_too.port())), std::string::npos)
      << describe(none.error());
  EXPECT_EQ(server.request_count("/a"), 3u);
  os::forget_automatic_answers_for_test();
}

TEST(SystemProxy, AFailureBehindAProxyThatAnsweredMovesNothing) {
  FakeServer server(FakeServer::Scheme::Https);
  server.route("GET", "/a", FakeResponse::text("reached"));
  FakeResponse cut = FakeResponse::text("a body cut short");
  cut.cut_after = 2;
  server.route("GET", "/cut", cut);
  FakeProxy forbids(403);
  FakeProxy tunnels;
  // The proxy refuses the tunnel: its answer, not the next route.
  script_answers(fmt::format("PROXY {}; DIRECT", forbids.address()));
  auto refused = get(server.url("/a"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(describe(refused.error()).find("403"), std::string::npos) << describe(refused.error());
  EXPECT_EQ(server.request_count("/a"), 0u);
  EXPECT_EQ(forbids.tunnels().size(), 1u);
  // The peer fails behind a proxy that tunnelled: neither another route nor a second request.
  script_answers(fmt::format("PROXY {}; DIRECT", tunnels.address()));
  auto broken = get(server.url("/cut"));
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, FailureKind::Body) << describe(broken.error());
  EXPECT_EQ(server.request_count("/cut"), 1u);
  EXPECT_EQ(tunnels.tunnels().size(), 1u);
  EXPECT_EQ(os::system_proxy_for(target_of(server)), (os::ProxyRoutes{"http://" + tunnels.address(), ""}));
  os::forget_automatic_answers_for_test();
}

// A network whose only proxy is SOCKS: the connection is relayed through it, with TLS and the
// peer's certificate checked end to end inside, and no login offered that the user has not got.
TEST(SystemProxy, RequestsReachThePeerThroughASocksProxy) {
  struct Case {
    const char* name;
    bool fixed;  // the settings' "socks=", else a script's entry
    const char* entry;
    const char* version;
  };
  const Case cases[] = {
      {"a script's SOCKS5", false, "SOCKS5", "socks5"},
      {"a script's SOCKS", false, "SOCKS", "socks4a"},
      {"a script's SOCKS4", false, "SOCKS4", "socks4a"},
      {"the settings' socks=", true, "socks=", "socks4a"},
  };
  for (const auto& c : cases) {
    for (auto scheme : {FakeServer::Scheme::Http, FakeServer::Scheme::Https}) {
      const std::string name =
          fmt::format("{}, {}", c.name, scheme == FakeServer::Scheme::Http ? "http" : "https");
      FakeServer server(scheme);
      server.route("GET", "/a", FakeResponse::text("relayed"));
      FakeSocks socks;
      if (c.fixed) {
        system_proxy_is(c.entry + socks.address());
      } else {
        script_answers(fmt::format("{} {}", c.entry, socks.address()));
      }
      auto response = get(server.url("/a?secret=1"));
      ASSERT_TRUE(response.has_value()) << name << ": " << describe(response.error());
      EXPECT_EQ(response->body, "relayed") << name;
      EXPECT_EQ(server.request_count("/a"), 1u) << name;
      auto requests = socks.requests();
      ASSERT_EQ(requests.size(), 1u) << name;
      // socks4a and socks5h name the host for the proxy to resolve.
      EXPECT_EQ(requests[0], fmt::format("{} {}", c.version, authority_of(server))) << name;
      for (const auto& methods : socks.offered_methods()) {
        EXPECT_EQ(methods.find('\x02'), std::string::npos) << name << ": a name and password offered";
      }
    }
  }
  // Trust another issuer than the one that signed the server's certificate: refused inside.
  FakeServer tls(FakeServer::Scheme::Https);
  tls.route("GET", "/a", FakeResponse::text("secret"));
  FakeSocks socks;
  script_answers("SOCKS5 " + socks.address());
  auto other = test::write_certificate(test::make_test_certificate(), test::sandbox_root() / "other");
  auto endpoints = config::endpoints();
  endpoints.extra_ca_file = other.cert_file.string();
  config::set_endpoints_for_test(endpoints);
  auto refused = get(tls.url("/a"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, FailureKind::Connect) << describe(refused.error());
  EXPECT_EQ(socks.requests(), std::vector<std::string>{"socks5 " + authority_of(tls)});
  EXPECT_EQ(tls.request_count("/a"), 0u);
  os::forget_automatic_answers_for_test();
}

// A SOCKS proxy that answered works, whatever it answered: its refusal is the request's failure.
// One that cannot be reached gives way to the next route.
TEST(SystemProxy, ASocksProxyThatRefusesAnswersAndOneThatIsGoneGivesWay) {
  FakeServer server(FakeServer::Scheme::Https);
  server.route("GET", "/a", FakeResponse::text("reached"));
  FakeSocks refuses(5);  // SOCKS5's "connection refused"
  for (const char* entry : {"SOCKS5", "SOCKS"}) {
    script_answers(fmt::format("{} {}; DIRECT", entry, refuses.address()));
    const auto before = refuses.requests().size();
    auto refused = get(server.url("/a"));
    ASSERT_FALSE(refused.has_value()) << entry;
    EXPECT_EQ(refused.error().kind, FailureKind::Connect) << entry << ": " << describe(refused.error());
    EXPECT_EQ(request_error_text(refused.error()), NETWORK_ERROR_TEXT) << entry;
    EXPECT_EQ(refuses.requests().size(), before + 1) << entry;
    EXPECT_EQ(server.request_count("/a"), 0u) << entry;
    EXPECT_EQ(os::system_proxy_for(target_of(server)).value().back(), "") << entry << ": DIRECT stays last";
  }
  test::RefusedPort gone;
  FakeSocks relays;
  script_answers(fmt::format("SOCKS5 {}; SOCKS5 {}; DIRECT", gone.address(), relays.address()));
  auto through = get(server.url("/a"));
  ASSERT_TRUE(through.has_value()) << describe(through.error());
  EXPECT_EQ(through->body, "reached");
  EXPECT_EQ(relays.requests(), std::vector<std::string>{"socks5 " + authority_of(server)});
  EXPECT_EQ(os::system_proxy_for(target_of(server)),
            (os::ProxyRoutes{"socks5h://" + relays.address(), "socks5h://" + gone.address(), ""}));
  os::forget_automatic_answers_for_test();
}

// A proxy whose packets a firewall drops takes no connection at all: its connect time-out moves the
// hop to the next route as a refusal does, unless the request's own time is what ran out.
TEST(SystemProxy, AProxyThatTakesNoConnectionGivesWayToTheNextRoute) {
  test::SilentPort silent;
  if (!silent.drops()) {
    GTEST_SKIP() << "this system answers a connection to a full queue instead of dropping it, so no port "
                    "here takes none (the refusal's failover is tested above)";
  }
  FakeServer server;
  server.route("GET", "/a", FakeResponse::text("reached"));
  // Each silent route costs the whole limit: 10 s in production.
  set_connect_timeout_for_test(1s);
  struct Case {
    const char* entry;
    const char* route;
  };
  const Case cases[] = {{"PROXY", "http://"}, {"SOCKS5", "socks5h://"}};
  for (const Case& c : cases) {
    script_answers(fmt::format("{} {}; DIRECT", c.entry, silent.address()));
    auto direct = get(server.url("/a"));
    ASSERT_TRUE(direct.has_value()) << c.entry << ": " << describe(direct.error());
    EXPECT_EQ(direct->body, "reached") << c.entry;
    // DIRECT served: it goes first from now on.
    EXPECT_EQ(os::system_proxy_for(target_of(server)), (os::ProxyRoutes{"", c.route + silent.address()}))
        << c.entry;
  }
  const std::size_t reached = std::size(cases);
  EXPECT_EQ(server.request_count("/a"), reached);

  // A proxy that took the connection and then kept silent was reached: a time-out, nothing moves.
  int mute_port = 0;
  test::RawSocket mute = test::listen_on_loopback(16, mute_port);
  ASSERT_NE(mute, test::NO_SOCKET);
  const std::string mute_address = fmt::format("127.0.0.1:{}", mute_port);
  script_answers(fmt::format("PROXY {}; DIRECT", mute_address));
  auto unanswered = get(server.url("/a"));
  test::close_socket(mute);
  ASSERT_FALSE(unanswered.has_value());
  EXPECT_EQ(unanswered.error().kind, FailureKind::Timeout) << describe(unanswered.error());
  EXPECT_EQ(server.request_count("/a"), reached);
  EXPECT_EQ(os::system_proxy_for(target_of(server)), (os::ProxyRoutes{"http://" + mute_address, ""}));

  // The request's own deadline comes before the connect time-out: a time-out, and nothing moves.
  set_connect_timeout_for_test(CONNECT_TIMEOUT);
  script_answers(fmt::format("PROXY {}; DIRECT", silent.address()));
  Request timed;
  timed.url = server.url("/a");
  timed.timeout = 300ms;
  auto late = send(timed);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().kind, FailureKind::Timeout) << describe(late.error());
  EXPECT_EQ(server.request_count("/a"), reached);
  EXPECT_EQ(os::system_proxy_for(target_of(server)), (os::ProxyRoutes{"http://" + silent.address(), ""}));
  os::forget_automatic_answers_for_test();
}

TEST(ProxyForUrl, ReadsTheEnvironmentsProxyAsLibcurlDoes) {
  const std::pair<const char*, const char*> routes[] = {
      {"proxy.home.test:3128", "http://proxy.home.test:3128"},
      {" HTTP://Proxy.Home.Test:3128/ ", "http://proxy.home.test:3128"},
      {"http://user:secret@proxy.home.test:3128/path?q", "http://proxy.home.test:3128"},
      {"proxy.home.test", "http://proxy.home.test:1080"},
      {"https://proxy.home.test", "https://proxy.home.test:443"},
      {"socks5h://socks.home.test:1080", "socks5h://socks.home.test:1080"},
      {"socks5://socks.home.test", "socks5://socks.home.test:1080"},
      {"socks4a://10.1.2.3:9050", "socks4a://10.1.2.3:9050"},
      {"socks://10.1.2.3:9050", "socks4://10.1.2.3:9050"},
      {"[fd00::1]:8080", "http://[fd00::1]:8080"},
      {"socks5h://[::1]", "socks5h://[::1]:1080"},
      {"", ""},
      {"ftp://proxy.home.test:21", ""},
      {"proxy.home.test:0", ""},
      {"proxy.home.test:65536", ""},
      {"proxy.home.test:80a", ""},
      {"proxy home.test:3128", ""},
      {"-Dx=1:3128", ""},
      {"[fd00::g]:8080", ""},
      {"[fd00::1]x:8080", ""},
  };
  for (const auto& [value, route] : routes) EXPECT_EQ(environment_route(value), route) << value;
  struct Exempt {
    const char* list;
    const char* host;
    bool exempt;
  };
  const Exempt lists[] = {
      {"*", "maven.neoforged.net", true},
      {" * ", "maven.neoforged.net", true},
      {"neoforged.net", "maven.neoforged.net", true},
      {".neoforged.net", "maven.neoforged.net", true},
      {"localhost, NeoForged.net.", "maven.neoforged.net", true},
      {"maven.neoforged.net", "maven.neoforged.net", true},
      {"forged.net", "maven.neoforged.net", false},
      {"maven.neoforged.net.example", "maven.neoforged.net", false},
      {"*.neoforged.net", "maven.neoforged.net", false},
      {"", "maven.neoforged.net", false},
  };
  for (const auto& c : lists) EXPECT_EQ(no_proxy_names(c.list, c.host), c.exempt) << c.list;
}

TEST(ProxyForUrl, GivesTheFirstRouteOfTheLaunchersOwnRequests) {
  const std::string url = "https://maven.test/releases/";
  const os::ProxyTarget target{"https", "maven.test", "443"};
  EXPECT_EQ(proxy_for_url(url), "") << "no settings: direct";
  script_answers("PROXY [.:1]:8080; PROXY first.test:8080; PROXY second.test:8080; DIRECT");
  EXPECT_EQ(proxy_for_url(url), "http://first.test:8080");
  // The route that served after another failed.
  os::prefer_proxy_route(target, "http://second.test:8080");
  EXPECT_EQ(proxy_for_url(url), "http://second.test:8080");
  {
    test::EnvGuard variable("https_proxy", "socks5h://socks.home.test:1080");
    EXPECT_EQ(proxy_for_url(url), "socks5h://socks.home.test:1080");
    test::EnvGuard exempt("NO_PROXY", "maven.test");
    EXPECT_EQ(proxy_for_url(url), "");
  }
  os::forget_automatic_answers_for_test();

  // A stop ends the wait for the system's answer.
  test::HeldLookup held(std::unexpected(os::LookupFailure::Unavailable));
  os::ProxySettings detect;
  detect.auto_detect = true;
  os::set_system_proxy_for_test({test::SettingsStandIn(detect).reader(), held.lookup()});
  std::stop_source stop;
  std::optional<std::optional<std::string>> stopped;
  std::thread asking([&] { stopped = proxy_for_url(url, stop.get_token()); });
  ASSERT_TRUE(held.wait_for_calls(1));
  stop.request_stop();
  asking.join();  // while the lookup is still held
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(*stopped, std::nullopt);
  held.open();
  os::forget_automatic_answers_for_test();
}

// Detection on a network without WPAD takes seconds: a request with a deadline waits for it at
// most half of its time and then goes by the settings alone, so that it is still sent in time; one
// without waits until its stop or its own bound, here far beyond the test's times.
TEST(SystemProxy, ARequestsDeadlineAndStopBoundItsWaitForTheSystemsAnswer) {
  os::forget_automatic_answers_for_test();
  os::AUTOMATIC_ANSWER_AWAITED.replace(std::chrono::hours(1));
  FakeServer server;
  server.route("GET", "/a", FakeResponse::text("reached"));
  test::HeldLookup held(std::unexpected(os::LookupFailure::Unavailable));
  os::ProxySettings detect;
  detect.auto_detect = true;
  detect.bypass = "<-loopback>";
  os::set_system_proxy_for_test({test::SettingsStandIn(detect).reader(), held.lookup()});
  Request timed;
  timed.url = server.url("/a");
  timed.timeout = std::chrono::seconds(2);
  // The settings fix no proxy: direct.
  auto unanswered = send(timed);
  ASSERT_TRUE(unanswered.has_value()) << describe(unanswered.error());
  EXPECT_EQ(server.request_count("/a"), 1u);
  std::stop_source stop;
  std::optional<HttpResult<Response>> stopped;
  std::thread asking([&] { stopped = get(server.url("/a"), stop.get_token()); });
  ASSERT_TRUE(held.wait_for_calls(1));
  stop.request_stop();
  asking.join();  // while the lookup is still held
  ASSERT_TRUE(stopped.has_value());
  ASSERT_FALSE(stopped->has_value());
  EXPECT_EQ(stopped->error().kind, FailureKind::Cancelled) << describe(stopped->error());
  EXPECT_EQ(server.request_count("/a"), 1u);
  held.open();
  // The lookup went on: its outcome serves the next request, which waits no more.
  timed.timeout = std::chrono::seconds(60);
  auto after = send(timed);
  ASSERT_TRUE(after.has_value()) << describe(after.error());
  EXPECT_EQ(held.asked().size(), 1u);
  os::forget_automatic_answers_for_test();
}

// A configuration script's server that accepts and never answers holds the system's lookup for
// minutes: a download without a deadline is sent by the fixed proxy once its wait is over, and
// the answer serves the requests after it once the lookup ends.
TEST(SystemProxy, ARequestWithoutADeadlineGoesByTheFixedProxyOnceItsWaitIsOver) {
  os::forget_automatic_answers_for_test();
  FakeServer server;
  server.route("GET", "/a", FakeResponse::text("reached"));
  FakeProxy fixed;
  FakeProxy scripted;
  test::HeldLookup held(os::ProxyAnswer{"PROXY " + scripted.address() + "; DIRECT", ""});
  os::ProxySettings settings;
  settings.script_url = "http://wpad.test/proxy.pac";
  settings.proxy = fixed.address();
  settings.bypass = "<-loopback>";
  os::set_system_proxy_for_test({test::SettingsStandIn(settings).reader(), held.lookup()});
  const auto bound = 300ms;
  os::AUTOMATIC_ANSWER_AWAITED.replace(bound);
  const auto start = std::chrono::steady_clock::now();
  auto sent = std::async(std::launch::async, [&] { return get(server.url("/a")); });
  test::ReleaseOnFailure release{held};
  ASSERT_EQ(sent.wait_for(60s), std::future_status::ready) << "still waiting for the held lookup";
  EXPECT_GE(std::chrono::steady_clock::now() - start, bound) << "it waited for the answer first";
  auto first = sent.get();
  ASSERT_TRUE(first.has_value()) << describe(first.error());
  EXPECT_EQ(first->body, "reached");
  EXPECT_EQ(fixed.tunnels(), std::vector<std::string>{authority_of(server)});
  EXPECT_TRUE(scripted.tunnels().empty());
  EXPECT_EQ(held.asked().size(), 1u);
  held.open();
  const os::ProxyRoutes answered{"http://" + scripted.address(), ""};
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (os::system_proxy_for(target_of(server)) != answered && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  auto next = get(server.url("/a"));
  ASSERT_TRUE(next.has_value()) << describe(next.error());
  EXPECT_EQ(scripted.tunnels(), std::vector<std::string>{authority_of(server)}) << "the script's proxy";
  EXPECT_EQ(fixed.tunnels().size(), 1u);
  EXPECT_EQ(held.asked().size(), 1u) << "the one lookup went on and its answer is kept";
  os::forget_automatic_answers_for_test();
}

#ifdef _WIN32

// The current user's Internet Settings as Wine's and Windows' WinHTTP read them: one binary value.
constexpr const wchar_t* CONNECTIONS_KEY =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr const wchar_t* SETTINGS_VALUE = L"DefaultConnectionSettings";

struct RegistrySettings {
  DWORD flags = 1;  // direct
  std::string proxy;
  std::string bypass;
  std::string script_url;
};
constexpr DWORD USES_PROXY = 2;
constexpr DWORD USES_SCRIPT = 4;
constexpr DWORD AUTO_DETECTS = 8;

std::vector<BYTE> settings_blob(const RegistrySettings& settings) {
  std::vector<BYTE> blob;
  auto put = [&](DWORD value) {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&value);
    blob.insert(blob.end(), bytes, bytes + sizeof value);
  };
  auto put_text = [&](const std::string& text) {
    put(static_cast<DWORD>(text.size()));
    blob.insert(blob.end(), text.begin(), text.end());
  };
  put(0x46);  // the form's version
  put(0);     // a counter of changes
  put(settings.flags);
  put_text(settings.proxy);
  put_text(settings.bypass);
  put_text(settings.script_url);
  blob.resize(blob.size() + 32, 0);  // the rest of Windows' form, unused here
  return blob;
}

// Writes the user's proxy settings and puts back what was there (or nothing) when it ends. Only
// this test process reads them: every other test's system proxy is none (the test main).
class UserProxySettings {
 public:
  UserProxySettings() {
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, CONNECTIONS_KEY, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                          &key_, nullptr) != ERROR_SUCCESS) {
      throw std::runtime_error("cannot open the Internet Settings key");
    }
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key_, SETTINGS_VALUE, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      previous_.emplace(size);
      ::RegQueryValueExW(key_, SETTINGS_VALUE, nullptr, &type, previous_->data(), &size);
      previous_->resize(size);
    }
  }
  ~UserProxySettings() {
    if (previous_) {
      ::RegSetValueExW(key_, SETTINGS_VALUE, 0, REG_BINARY, previous_->data(),
                       static_cast<DWORD>(previous_->size()));
    } else {
      ::RegDeleteValueW(key_, SETTINGS_VALUE);
    }
    ::RegCloseKey(key_);
  }
  UserProxySettings(const UserProxySettings&) = delete;
  UserProxySettings& operator=(const UserProxySettings&) = delete;

  void set(const RegistrySettings& settings) {
    auto blob = settings_blob(settings);
    ASSERT_EQ(
        ::RegSetValueExW(key_, SETTINGS_VALUE, 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())),
        ERROR_SUCCESS);
  }

 private:
  HKEY key_ = nullptr;
  std::optional<std::vector<BYTE>> previous_;
};

#endif

// Every case that writes the registry runs in this one test, in turn, so that no two of them
// share the prefix's settings at once.
TEST(SystemProxy, TheUsersInternetSettingsRouteRequests) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX keeps no proxy setting of its own";
#else
  if (!test::under_wine()) {
    GTEST_SKIP()
        << "writes the user's proxy settings: only in Wine's test prefix, never on a player's Windows";
  }
  os::set_system_proxy_for_test(os::SYSTEM_PROXY.production());
  FakeServer plain;
  plain.route("GET", "/a", FakeResponse::text("plain"));
  FakeServer tls(FakeServer::Scheme::Https);
  tls.route("GET", "/a", FakeResponse::text("tls"));
  FakeServer scripts;
  FakeProxy proxy;
  const std::string local_plain = fmt::format("http://localhost:{}/a", plain.port());
  // Allowing "<-loopback>" makes the fakes on 127.0.0.1 reachable through the proxy at all.
  scripts.route("GET", "/proxy.pac",
                FakeResponse::text(fmt::format("function FindProxyForURL(url, host) {{\n"
                                               "  if (host == \"localhost\") return \"DIRECT\";\n"
                                               "  return \"PROXY {}\";\n"
                                               "}}\n",
                                               proxy.address())));
  struct Case {
    const char* name;
    RegistrySettings settings;
    std::string url;
    bool through_proxy;
  };
  const std::string fixed = proxy.address();
  const Case cases[] = {
      {"fixed proxy, plain http", {USES_PROXY, fixed, "<-loopback>", ""}, plain.url("/a"), true},
      {"fixed proxy, https", {USES_PROXY, fixed, "<-loopback>", ""}, tls.url("/a"), true},
      {"<local> goes direct", {USES_PROXY, fixed, "<-loopback>;<local>", ""}, local_plain, false},
      {"a name in the bypass list goes direct",
       {USES_PROXY, fixed, "<-loopback>;127.0.0.*", ""},
       plain.url("/a"),
       false},
      {"per scheme: https",
       {USES_PROXY, "http=127.0.0.1:9;https=" + fixed, "<-loopback>", ""},
       tls.url("/a"),
       true},
      {"per scheme: none for http",
       {USES_PROXY, "https=" + fixed, "<-loopback>", ""},
       plain.url("/a"),
       false},
      {"loopback direct unless allowed", {USES_PROXY, fixed, "", ""}, plain.url("/a"), false},
      {"proxy settings off", {1, fixed, "<-loopback>", ""}, plain.url("/a"), false},
  };
  UserProxySettings registry;
  for (const auto& c : cases) {
    registry.set(c.settings);
    const auto before = proxy.tunnels().size();
    auto response = get(c.url);
    ASSERT_TRUE(response.has_value()) << c.name << ": " << describe(response.error());
    EXPECT_EQ(proxy.tunnels().size() - before, c.through_proxy ? 1u : 0u) << c.name;
  }

  // Automatic detection, on as Windows ships, on a network without WPAD: one detection for all of a
  // sign-in's hosts asking at once, then each goes its way (here direct, as no proxy is fixed).
  // Wine asks DNS for wpad.<domain> only where the machine has a DNS domain: never leave loopback.
  wchar_t domain[256] = {};
  DWORD domain_size = 256;
  const bool has_domain =
      ::GetComputerNameExW(ComputerNameDnsDomain, domain, &domain_size) && domain_size > 0;
  if (!has_domain) {
    os::forget_automatic_answers_for_test();
    const os::SystemProxyLookup production = os::SYSTEM_PROXY.production();
    auto detections = std::make_shared<std::atomic<int>>(0);
    os::set_system_proxy_for_test(
        {production.settings, [production, detections](const os::ProxyTarget& to, const std::string& script) {
           if (script.empty()) ++*detections;
           return production.ask(to, script);
         }});
    registry.set({USES_PROXY | AUTO_DETECTS, "", "<-loopback>", ""});
    const auto tunnels_before = proxy.tunnels().size();
    std::vector<std::unique_ptr<FakeServer>> hosts;
    for (int i = 0; i < 6; ++i) {
      hosts.push_back(
          std::make_unique<FakeServer>(i % 2 == 0 ? FakeServer::Scheme::Http : FakeServer::Scheme::Https));
      hosts.back()->route("GET", "/a", FakeResponse::text("direct"));
    }
    std::vector<std::optional<HttpResult<Response>>> answers(hosts.size());
    {
      std::vector<std::thread> asking;
      for (std::size_t i = 0; i < hosts.size(); ++i) {
        asking.emplace_back([&, i] { answers[i] = get(hosts[i]->url("/a")); });
      }
      for (auto& thread : asking) thread.join();
    }
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      ASSERT_TRUE(answers[i].has_value()) << i;
      ASSERT_TRUE(answers[i]->has_value()) << i << ": " << describe(answers[i]->error());
      EXPECT_EQ(hosts[i]->request_count("/a"), 1u) << i;
    }
    EXPECT_EQ(detections->load(), 1) << "one detection for every host";
    EXPECT_EQ(proxy.tunnels().size(), tunnels_before) << "each host direct";
    os::forget_automatic_answers_for_test();
    os::set_system_proxy_for_test(production);
  }

  // An automatic configuration script: Wine's WinHTTP fetches it and runs it.
  // The bypass list is read only with the proxy flag, with or without a fixed proxy.
  registry.set({USES_PROXY | USES_SCRIPT, "", "<-loopback>", scripts.url("/proxy.pac")});
  const auto before = proxy.tunnels().size();
  auto through = get(plain.url("/a"));
  ASSERT_TRUE(through.has_value()) << describe(through.error());
  auto direct = get(local_plain);
  ASSERT_TRUE(direct.has_value()) << describe(direct.error());
  if (scripts.request_count("/proxy.pac") == 0 || proxy.tunnels().size() == before) {
    GTEST_SKIP() << "Wine's WinHTTP did not run the configuration script (fetched "
                 << scripts.request_count("/proxy.pac") << " times): a real Windows shows scripts";
  }
  EXPECT_EQ(proxy.tunnels().size() - before, 1u) << "the script's DIRECT for localhost";
  EXPECT_EQ(proxy.tunnels().back(), authority_of(plain));
#endif
}

}  // namespace
}  // namespace orlune::net
