// What the parts of the system proxy hand one another: the target, the user's settings, an
// automatic answer and its lookup, the routes. Callers include system_proxy.hpp, which gives these.
#pragma once
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// How one automatic lookup failed: Unavailable when its source has no script at all (detection
// found none, the script cannot be fetched), which holds for every address; Failed for this
// address only.
enum class LookupFailure { Unavailable, Failed };
using AutomaticAnswer = std::expected<ProxyAnswer, LookupFailure>;

// One automatic lookup: detection when `script_url` is empty, else that script. Blocks, on a
// network without WPAD for seconds.
using AutomaticLookup =
    std::function<AutomaticAnswer(const ProxyTarget& target, const std::string& script_url)>;

using ProxyDeadline = std::optional<std::chrono::steady_clock::time_point>;

// Where the lines the system proxy writes to the launcher's log go: the log lives above this layer,
// so the program hands it down; until then they are dropped.
using SystemProxyLog = std::function<void(std::string_view line)>;

}  // namespace orlune::os
