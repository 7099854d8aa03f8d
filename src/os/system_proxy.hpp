// The proxy that the system's own settings name for an address. libcurl reads only the proxy
// environment variables; on Windows the user's Internet Settings (a fixed proxy, a configuration
// script, automatic detection) are asked here. POSIX systems keep no such setting.
#pragma once
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/seam.hpp"

namespace orlune::os {

// The address a proxy is chosen for: scheme and host in lower case, the port as digits.
struct ProxyTarget {
  std::string scheme;
  std::string host;
  std::string port;
};

// The user's settings as Windows keeps them for the current user.
struct ProxySettings {
  bool auto_detect = false;
  // The automatic configuration script's address; empty when none.
  std::string script_url;
  // Fixed proxies: "host:port" for every scheme, or per scheme as "http=a:1;https=b:2".
  std::string proxy;
  // Addresses that go direct, ';' between entries: "*.corp;10.*;<local>"; "<-loopback>" lets
  // loopback addresses use the proxy too.
  std::string bypass;
  bool operator==(const ProxySettings&) const = default;
};

// What a configuration script (or automatic detection's script) answered for one address: a
// proxy list, in WinHTTP's form ("a:8080;b:8080") or the script's own ("PROXY a:8080; DIRECT"),
// empty for direct, and a bypass list of the settings' form.
struct ProxyAnswer {
  std::string proxy;
  std::string bypass;
};

// The ways to an origin in the order to try them, each as libcurl's proxy address: "http://host:port"
// through an HTTP proxy, "socks4a://host:port" or "socks5h://host:port" through a SOCKS one (the
// proxy resolves the name), an empty entry for direct. Never empty: direct alone is {""}.
using ProxyRoutes = std::vector<std::string>;

// The most of a script's answer that is read, and of its routes that are kept: a network's WPAD
// server is not the user's to trust. The rest is ignored, with a line in the log.
inline constexpr std::size_t LONGEST_AUTOMATIC_ANSWER = 64 * 1024;
inline constexpr std::size_t MOST_AUTOMATIC_ROUTES = 32;

// Asks automatic detection and the configuration script for the address's answer; nullopt when
// neither gave one.
using AutomaticProxy = std::function<std::optional<ProxyAnswer>(const ProxyTarget& target)>;

// The routes for the target: loopback addresses go direct unless the bypass list says
// "<-loopback>"; an automatic answer's list (DIRECT in its place) where the settings ask for one
// and it comes; else the fixed proxy unless the bypass list names the target: the one for the
// target's scheme, else the one for every scheme, else "socks=". Entries that are no plain host and
// port (an answer of a script is outside input) are never used.
ProxyRoutes choose_proxy(const ProxySettings& settings, const ProxyTarget& target,
                         const AutomaticProxy& automatic);

// How one automatic lookup failed: Unavailable when its source has no script at all (detection
// found none, the script cannot be fetched), which holds for every address; Failed for this
// address only.
enum class LookupFailure { Unavailable, Failed };
using AutomaticAnswer = std::expected<ProxyAnswer, LookupFailure>;

// One automatic lookup: detection when `script_url` is empty, else that script. Blocks, on a
// network without WPAD for seconds.
using AutomaticLookup =
    std::function<AutomaticAnswer(const ProxyTarget& target, const std::string& script_url)>;

// How a wait for the system's answer ended without routes: only a stop does (past a deadline's
// share the settings' own routes serve).
enum class ProxyWait { Stopped };

using ProxyDeadline = std::optional<std::chrono::steady_clock::time_point>;

// The address a configuration script is asked about, as browsers ask it: the target's origin
// without a default port ("https://host/", "https://host:8443/", "http://[fd00::1]/").
std::string script_query_url(const ProxyTarget& target);

// How long an automatic answer, and a source's lack of a script, serves before it is asked again.
inline constexpr std::chrono::minutes AUTOMATIC_ANSWER_LIFE{5};
extern common::Seam<std::chrono::milliseconds> AUTOMATIC_ANSWER_KEPT;

// Test-only: every kept answer and route forgotten (lookups still running keep theirs to themselves).
void forget_automatic_answers_for_test();

// What the system gives: the user's settings, read for every request, and the automatic lookup.
// Empty members: no settings (direct), no lookup.
struct SystemProxyLookup {
  std::function<ProxySettings()> settings;
  AutomaticLookup ask;
};
extern common::Seam<SystemProxyLookup> SYSTEM_PROXY;

// The system's routes for the target (the Internet Settings of the current user on Windows, direct
// on POSIX), the one that last worked for the origin first. The automatic answer (detection, then
// the settings' script) is looked up once per origin on a thread of its own and kept; requests
// wait for an origin's first answer, one with a deadline at most half of the time it has left,
// then it goes by the settings alone while the lookup goes on. An answer past its time, and a
// source's lack of a script, serves while it is asked again behind the requests. While a source's
// first lookup runs, other origins wait for it. Changed settings forget everything; a stop ends a
// wait at once.
std::expected<ProxyRoutes, ProxyWait> system_proxy_for(const ProxyTarget& target, std::stop_token stop = {},
                                                       ProxyDeadline deadline = std::nullopt);

// The route that reached the target's server after an earlier one of its list could not: tried
// first for that origin from now on.
void prefer_proxy_route(const ProxyTarget& target, const std::string& route);

// Test-only: what the system gives until the test ends.
void set_system_proxy_for_test(SystemProxyLookup lookup);

// Where the lines the system proxy writes to the launcher's log go: the log lives above this layer,
// so the program hands it down; until then they are dropped. Gives the one it replaces.
using SystemProxyLog = std::function<void(std::string_view line)>;
SystemProxyLog set_system_proxy_log(SystemProxyLog write);

}  // namespace orlune::os
