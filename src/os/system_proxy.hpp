// The proxy that the system's own settings name for an address. libcurl reads only the proxy
// environment variables; on Windows the user's Internet Settings (a fixed proxy, a configuration
// script, automatic detection) are asked here. POSIX systems keep no such setting.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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
};

// What a configuration script (or automatic detection's script) answered for one address: a
// proxy list as above, empty for direct, and a bypass list of the same form.
struct ProxyAnswer {
  std::string proxy;
  std::string bypass;
};

// Asks automatic detection and the configuration script for the address's answer; nullopt when
// neither gave one.
using AutomaticProxy = std::function<std::optional<ProxyAnswer>(const ProxyTarget& target)>;

// The proxy for the target as "http://host:port", or nullopt for direct: loopback addresses go
// direct unless the bypass list says "<-loopback>"; an automatic answer where the settings ask
// for one and it comes; else the fixed proxy unless the bypass list names the target. Entries
// that are no plain host and port (an answer of a script is outside input) are never used.
std::optional<std::string> choose_proxy(const ProxySettings& settings, const ProxyTarget& target,
                                        const AutomaticProxy& automatic);

// The automatic answer for the target, asked once per address and per setting for the life of
// the process: detection and scripts cost a download and a script run (detection seconds where
// nothing answers). A lookup that gave none is kept too.
std::optional<ProxyAnswer> kept_automatic_answer(const ProxySettings& settings, const ProxyTarget& target,
                                                 const AutomaticProxy& ask);

// Test-only: every kept answer forgotten.
void forget_automatic_answers_for_test();

// The system's proxy for the target (the Internet Settings of the current user on Windows, the
// automatic answer kept per address for the life of the process); nullopt for direct, always on
// POSIX.
std::optional<std::string> system_proxy_for(const ProxyTarget& target);

using SystemProxyLookup = std::function<std::optional<std::string>(const ProxyTarget& target)>;
extern common::Seam<SystemProxyLookup> SYSTEM_PROXY;

// Test-only: what system_proxy_for answers until the test ends.
void set_system_proxy_for_test(SystemProxyLookup lookup);

}  // namespace orlune::os
