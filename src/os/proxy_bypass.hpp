// Which addresses go direct past a proxy: WinINet's loopback rule and the bypass lists of the
// settings and of a script's answer. Not for use outside src/os.
#pragma once
#include <string_view>

#include "os/proxy_types.hpp"

namespace orlune::os::proxy {

// As WinINet: localhost, loopback, 127.0.0.0/8 and [::1].
bool is_loopback(std::string_view host);

// Whether the list holds `wanted` (in lower case, as "<-loopback>"), written in any case.
bool has_entry(std::string_view list, std::string_view wanted);

// Whether an entry of the bypass list names the target: "<local>" every name without a dot, else
// a host pattern with '*', optionally with a scheme before it and a port after it.
bool bypassed(std::string_view list, const ProxyTarget& target);

}  // namespace orlune::os::proxy
