// The entries of the proxy lists that Windows hands over, the settings' fixed proxies and a
// script's answer: their words, hosts and ports read as libcurl's proxy addresses. Not for use
// outside src/os.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "common/ascii.hpp"
#include "os/proxy_types.hpp"

namespace orlune::os::proxy {

// ASCII letters in lower case; lists and hosts are compared so.
std::string lower(std::string_view text);

// One or more of 0-9 and nothing else.
bool all_digits(std::string_view text);

// Calls `each` with every entry of a list whose entries stand between ';' or blanks.
template <class Each>
void for_each_entry(std::string_view list, Each&& each) {
  std::size_t at = 0;
  while (at < list.size()) {
    if (list[at] == ';' || common::is_ascii_blank(list[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < list.size() && list[end] != ';' && !common::is_ascii_blank(list[end])) ++end;
    each(list.substr(at, end - at));
    at = end;
  }
}

// The fixed settings' proxy: the first usable one for the scheme ("https=b:2"), else the first
// usable one for every scheme ("a:1"), else the first SOCKS one ("socks=s:1080"); none gives direct.
ProxyRoutes fixed_route(std::string_view list, std::string_view scheme);

// A script's failover list in its order, each route once, at most MOST_AUTOMATIC_ROUTES of them;
// empty when no entry is usable. `cut` tells that a route past the bound was left out.
ProxyRoutes answer_routes(std::string_view list, std::string_view scheme, bool& cut);

// The list up to LONGEST_AUTOMATIC_ANSWER, cut where an entry ends, so that no entry is read in
// part ("a:8080" as "a:80"); `cut` tells that some was left out.
std::string_view within_bound(std::string_view list, bool& cut);

}  // namespace orlune::os::proxy
