// The proxy that the system's own settings name for an address. libcurl reads only the proxy
// environment variables; on Windows the user's Internet Settings (a fixed proxy, a configuration
// script, automatic detection) are asked here. POSIX systems keep no such setting.
#pragma once
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "common/seam.hpp"
#include "os/proxy_types.hpp"

namespace orlune::os {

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

// How a wait for the system's answer ended without routes: only a stop does (past a deadline's
// share the settings' own routes serve).
enum class ProxyWait { Stopped };

// The address a configuration script is asked about, as browsers ask it: the target's origin
// without a default port ("https://host/", "https://host:8443/", "http://[fd00::1]/").
std::string script_query_url(const ProxyTarget& target);

// How long an automatic answer, and a source's lack of a script, serves before it is asked again.
inline constexpr std::chrono::minutes AUTOMATIC_ANSWER_LIFE{5};
extern common::Seam<std::chrono::milliseconds> AUTOMATIC_ANSWER_KEPT;

// The longest a request without a deadline waits for its origin's first automatic answer, and any
// request for one lookup once it began: a script's server that accepts and never answers holds a
// lookup for minutes, and WinHTTP's time-outs do not bound the system's lookup.
inline constexpr std::chrono::seconds AUTOMATIC_ANSWER_WAIT{10};
extern common::Seam<std::chrono::milliseconds> AUTOMATIC_ANSWER_AWAITED;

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
// wait for an origin's first answer, one with a deadline at most half of the time it has left, one
// without at most AUTOMATIC_ANSWER_WAIT, none past that after the lookup began; then it goes by the
// settings alone while the lookup goes on. An answer past its time, and a source's lack of a
// script, serves while it is asked again behind the requests. While a source's first lookup runs,
// other origins wait for it. Changed settings forget everything; a stop ends a wait at once.
std::expected<ProxyRoutes, ProxyWait> system_proxy_for(const ProxyTarget& target, std::stop_token stop = {},
                                                       ProxyDeadline deadline = std::nullopt);

// The route that reached the target's server after an earlier one of its list could not: tried
// first for that origin from now on.
void prefer_proxy_route(const ProxyTarget& target, const std::string& route);

// Test-only: what the system gives until the test ends.
void set_system_proxy_for_test(SystemProxyLookup lookup);

// Hands the system proxy's log lines to `write`; gives the one it replaces.
SystemProxyLog set_system_proxy_log(SystemProxyLog write);

}  // namespace orlune::os
