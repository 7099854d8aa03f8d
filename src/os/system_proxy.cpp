#include "os/system_proxy.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

#include "common/ascii.hpp"

namespace orlune::os {

namespace {

// An HTTP proxy named without a port listens on 80 (libcurl's own default would be 1080).
constexpr std::string_view DEFAULT_PROXY_PORT = "80";
constexpr std::size_t LONGEST_HOST = 253;
// Enough for every host the launcher talks to; beyond it the kept answers start afresh.
constexpr std::size_t MOST_KEPT_ANSWERS = 256;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), common::ascii_lower);
  return out;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Calls `each` with every entry of a list whose entries stand between ';' or blanks.
template <class Each>
void for_each_entry(std::string_view list, Each&& each) {
  std::size_t at = 0;
  while (at < list.size()) {
    if (list[at] == ';' || is_blank(list[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < list.size() && list[end] != ';' && !is_blank(list[end])) ++end;
    each(list.substr(at, end - at));
    at = end;
  }
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_loopback(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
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

// A port of 1 to 65535 in its plain decimal form.
std::optional<std::string> plain_port(std::string_view digits) {
  if (!all_digits(digits) || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (value == 0 || value > 65535) return std::nullopt;
  return std::to_string(value);
}

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

// "host", "host:port", "[v6]:port", optionally as "http://host:port/", as the address libcurl is
// given; nullopt for anything else: another kind of proxy, a user name, a path, a blank, a
// character that no host name holds.
std::optional<std::string> plain_proxy(std::string_view entry) {
  std::string text = lower(entry);
  std::string_view rest = text;
  if (rest.starts_with("http://")) rest.remove_prefix(7);
  if (rest.find("://") != std::string_view::npos) return std::nullopt;
  if (rest.ends_with('/')) rest.remove_suffix(1);
  std::string_view host;
  std::string_view port;
  if (rest.starts_with('[')) {
    std::size_t close = rest.find(']');
    if (close == std::string_view::npos || close < 3) return std::nullopt;
    host = rest.substr(0, close + 1);
    for (char c : host.substr(1, host.size() - 2)) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.')) return std::nullopt;
    }
    std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else {
    std::size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = rest.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
    // "DIRECT" is a script's word for no proxy, never a proxy's name.
    if (host.empty() || host.size() > LONGEST_HOST || host.front() == '.' || host.front() == '-' ||
        host == "direct" || !std::all_of(host.begin(), host.end(), is_host_char)) {
      return std::nullopt;
    }
  }
  auto number = port.empty() ? std::optional<std::string>(DEFAULT_PROXY_PORT) : plain_port(port);
  if (!number) return std::nullopt;
  return "http://" + std::string(host) + ":" + *number;
}

// The first usable entry for the scheme ("https=b:2"), else the first usable one for every
// scheme ("a:1"); entries for other schemes ("socks=c:3") serve none of ours.
std::optional<std::string> proxy_from_list(std::string_view list, std::string_view scheme) {
  std::optional<std::string> for_scheme;
  std::optional<std::string> for_all;
  for_each_entry(list, [&](std::string_view entry) {
    std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (!for_all) for_all = plain_proxy(entry);
    } else if (!for_scheme && lower(entry.substr(0, equals)) == scheme) {
      for_scheme = plain_proxy(entry.substr(equals + 1));
    }
  });
  return for_scheme ? for_scheme : for_all;
}

// '*' stands for any run of characters; both sides are in lower case.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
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
  return p == pattern.size();
}

bool has_entry(std::string_view list, std::string_view wanted) {
  bool found = false;
  for_each_entry(list, [&](std::string_view entry) { found = found || lower(entry) == wanted; });
  return found;
}

// Whether an entry of the bypass list names the target: "<local>" every name without a dot, else
// a host pattern with '*', optionally with a scheme before it and a port after it.
bool bypassed(std::string_view list, const ProxyTarget& target) {
  bool found = false;
  for_each_entry(list, [&](std::string_view entry) {
    if (found) return;
    std::string text = lower(entry);
    if (text == "<local>") {
      found = target.host.find('.') == std::string::npos && !target.host.starts_with('[');
      return;
    }
    if (text.starts_with('<')) return;
    std::string_view pattern = text;
    if (std::size_t scheme_end = pattern.find("://"); scheme_end != std::string_view::npos) {
      if (pattern.substr(0, scheme_end) != target.scheme) return;
      pattern.remove_prefix(scheme_end + 3);
    }
    std::string_view port;
    if (pattern.starts_with('[')) {
      std::size_t close = pattern.find(']');
      if (close != std::string_view::npos && close + 1 < pattern.size() && pattern[close + 1] == ':') {
        port = pattern.substr(close + 2);
        pattern = pattern.substr(0, close + 1);
      }
    } else if (std::size_t colon = pattern.rfind(':');
               colon != std::string_view::npos && all_digits(pattern.substr(colon + 1))) {
      port = pattern.substr(colon + 1);
      pattern = pattern.substr(0, colon);
    }
    if (!port.empty() && port != target.port) return;
    found = wildcard_match(pattern, target.host);
  });
  return found;
}

struct KeptAnswers {
  std::mutex lock;
  std::map<std::string, std::optional<ProxyAnswer>> answers;
};

// Never destroyed: requests may still run while the process ends.
KeptAnswers& kept_answers() {
  static auto* kept = new KeptAnswers;
  return *kept;
}

}  // namespace

std::optional<ProxyAnswer> kept_automatic_answer(const ProxySettings& settings, const ProxyTarget& target,
                                                 const AutomaticProxy& ask) {
  std::string key = (settings.auto_detect ? "detect\n" : "\n") + settings.script_url + "\n" + target.scheme +
                    "://" + target.host + ":" + target.port;
  KeptAnswers& kept = kept_answers();
  // One lookup at a time: requests to one host that start together wait for its one answer.
  std::lock_guard hold(kept.lock);
  if (auto found = kept.answers.find(key); found != kept.answers.end()) return found->second;
  auto answer = ask(target);
  if (kept.answers.size() >= MOST_KEPT_ANSWERS) kept.answers.clear();
  kept.answers.emplace(std::move(key), answer);
  return answer;
}

void forget_automatic_answers_for_test() {
  KeptAnswers& kept = kept_answers();
  std::lock_guard hold(kept.lock);
  kept.answers.clear();
}

std::optional<std::string> choose_proxy(const ProxySettings& settings, const ProxyTarget& target,
                                        const AutomaticProxy& automatic) {
  // A proxy's own loopback is not ours.
  if (is_loopback(target.host) && !has_entry(settings.bypass, "<-loopback>")) return std::nullopt;
  if ((settings.auto_detect || !settings.script_url.empty()) && automatic) {
    if (auto answer = automatic(target)) {
      if (answer->proxy.empty() || bypassed(answer->bypass, target)) return std::nullopt;
      if (auto chosen = proxy_from_list(answer->proxy, target.scheme)) return chosen;
      // An answer that names no usable proxy counts as none: the fixed settings serve.
    }
  }
  if (settings.proxy.empty() || bypassed(settings.bypass, target)) return std::nullopt;
  return proxy_from_list(settings.proxy, target.scheme);
}

std::optional<std::string> system_proxy_for(const ProxyTarget& target) {
  return SYSTEM_PROXY.get()(target);
}

void set_system_proxy_for_test(SystemProxyLookup lookup) {
  SYSTEM_PROXY.replace(std::move(lookup));
}

}  // namespace orlune::os
