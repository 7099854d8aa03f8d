/*
 * Decides whether a host goes direct past a proxy: loopback names and 127.x.x.x addresses, whether
 * a list holds an entry, and matching of bypass entries against a target. Entries come from
 * for_each_entry and are compared in lower case; each pattern, after any scheme and port are taken
 * off, goes to a '*' matcher that backtracks.
 */
#include "os/proxy_bypass.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

#include "os/proxy_entries.hpp"

namespace orlune::os::proxy {

namespace {

// '*' stands for any run of characters; both sides are in lower case.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  // star is the last '*' seen and resume the text position it swallows up to; on a mismatch the
  // star takes one more character, e.g. "*.b" against "a.b" fails at 'a', then matches from ".".
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars at the pattern's end, skipped just above, match nothing; any other pattern character
  // left means no match.
  return p == pattern.size();
}

}  // namespace

bool is_loopback(std::string_view host) {
  if (host == "localhost" || host == "loopback" || host == "[::1]") return true;
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  bool ok = true;
  std::size_t at = 0;
  while (ok && at <= host.size()) {
    std::size_t dot = std::min(host.find('.', at), host.size());
    ok = all_digits(host.substr(at, dot - at)) && dot - at <= 3;
    ++parts;
    at = dot + 1;
  }
  return ok && parts == 4;
}

bool has_entry(std::string_view list, std::string_view wanted) {
  bool found = false;
  for_each_entry(list, [&](std::string_view entry) { found = found || lower(entry) == wanted; });
  return found;
}

bool bypassed(std::string_view list, const ProxyTarget& target) {
  bool found = false;
  for_each_entry(list, [&](std::string_view entry) {
    if (found) return;
    std::string text = lower(entry);
    if (text == "<local>") {
      // A host with no dot that is not bracketed, e.g. "intranet", counts as local.
      found = target.host.find('.') == std::string::npos && !target.host.starts_with('[');
      return;
    }
    // Other "<...>" entries, such as "<-loopback>", never match a host.
    if (text.starts_with('<')) return;
    std::string_view pattern = text;
    if (std::size_t scheme_end = pattern.find("://"); scheme_end != std::string_view::npos) {
      if (pattern.substr(0, scheme_end) != target.scheme) return;
      pattern.remove_prefix(scheme_end + 3);
    }
    std::string_view port;
    // A bracketed host keeps its inner colons; only "]:" after it starts a port.
    if (pattern.starts_with('[')) {
      std::size_t close = pattern.find(']');
      if (close != std::string_view::npos && close + 1 < pattern.size() && pattern[close + 1] == ':') {
        port = pattern.substr(close + 2);
        pattern = pattern.substr(0, close + 1);
      }
    } else if (std::size_t colon = pattern.rfind(':');
               colon != std::string_view::npos && all_digits(pattern.substr(colon + 1))) {
      // An unbracketed port is the digits after the last colon, e.g. "*.corp:8080".
      port = pattern.substr(colon + 1);
      pattern = pattern.substr(0, colon);
    }
    // An entry without a port matches every port.
    if (!port.empty() && port != target.port) return;
    found = wildcard_match(pattern, target.host);
  });
  return found;
}

}  // namespace orlune::os::proxy
