#include "os/system_proxy.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "common/ascii.hpp"
#include "common/stop_wait.hpp"

namespace orlune::os {

namespace {

// An HTTP proxy named without a port listens on 80 (libcurl's own default would be 1080), a SOCKS
// one on 1080 (WinINet's and libcurl's).
constexpr std::string_view DEFAULT_PROXY_PORT = "80";
constexpr std::string_view DEFAULT_SOCKS_PORT = "1080";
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

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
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

// Four decimal parts of 0 to 255, none with a leading zero: inet_pton's form, which libcurl holds
// the IPv4 tail of an IPv6 address to.
bool is_ipv4(std::string_view text) {
  int parts = 0;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t dot = std::min(text.find('.', at), text.size());
    std::string_view part = text.substr(at, dot - at);
    if (!all_digits(part) || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return false;
    unsigned value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);
    if (value > 255 || ++parts > 4) return false;
    at = dot + 1;
  }
  return parts == 4;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// An IPv6 address in lower case without its brackets: eight groups, or fewer around one "::", the
// last two perhaps in IPv4's form.
bool is_ipv6(std::string_view text) {
  int groups = 0;
  bool gap = false;
  if (text.starts_with("::")) {
    gap = true;
    text.remove_prefix(2);
  } else if (text.empty() || text.starts_with(':')) {
    return false;
  }
  while (!text.empty()) {
    std::size_t colon = text.find(':');
    std::string_view part = text.substr(0, colon);
    if (colon == std::string_view::npos && part.find('.') != std::string_view::npos) {
      if (!is_ipv4(part)) return false;
      groups += 2;
      break;
    }
    if (part.empty() || part.size() > 4 || !std::all_of(part.begin(), part.end(), is_hex)) return false;
    ++groups;
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
    if (text.starts_with(':')) {
      if (gap) return false;
      gap = true;
      text.remove_prefix(1);
    } else if (text.empty()) {
      return false;
    }
  }
  return gap ? groups <= 7 : groups == 8;
}

// As WinINet: localhost, loopback, 127.0.0.0/8 and [::1].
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

// "host", "host:port" or "[v6]:port" (in lower case) as "host:port", `default_port` where none is
// named; nullopt for anything else: a user name, a path, a blank, a character that no host name
// holds.
std::optional<std::string> host_and_port(std::string_view rest, std::string_view default_port) {
  std::string_view host;
  std::string_view port;
  if (rest.starts_with('[')) {
    std::size_t close = rest.find(']');
    if (close == std::string_view::npos || close < 3) return std::nullopt;
    host = rest.substr(0, close + 1);
    if (!is_ipv6(host.substr(1, host.size() - 2))) return std::nullopt;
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
  auto number = port.empty() ? std::optional<std::string>(default_port) : plain_port(port);
  if (!number) return std::nullopt;
  return std::string(host) + ":" + *number;
}

// An HTTP proxy's entry, optionally written as "http://host:port/", as the address libcurl is
// given; nullopt for another kind of proxy or anything host_and_port refuses.
std::optional<std::string> http_proxy(std::string_view entry) {
  std::string text = lower(entry);
  std::string_view rest = text;
  if (rest.starts_with("http://")) rest.remove_prefix(7);
  if (rest.find("://") != std::string_view::npos) return std::nullopt;
  if (rest.ends_with('/')) rest.remove_suffix(1);
  auto address = host_and_port(rest, DEFAULT_PROXY_PORT);
  if (!address) return std::nullopt;
  return "http://" + *address;
}

// A SOCKS proxy's plain "host:port" under libcurl's scheme for it: the proxy resolves the name
// ("socks4a://", "socks5h://"), as WinINet has it do.
std::optional<std::string> socks_proxy(std::string_view entry, std::string_view scheme) {
  auto address = host_and_port(lower(entry), DEFAULT_SOCKS_PORT);
  if (!address) return std::nullopt;
  return std::string(scheme) + *address;
}

// Whom an entry of a list serves: every scheme, the request's own ("https=b:2"), or any scheme
// that has no entry of its own ("socks=s:1080", WinINet's rule).
enum class Serves { Any, Scheme, Socks };

// Calls `each(route, serves)` with every usable entry of a list that serves the scheme, in order,
// while it returns true; an empty route is DIRECT. Entries stand between ';', and blanks part the
// words of one: a script's own "PROXY a:1" (or "HTTP a:1") names an HTTP proxy, "SOCKS a:1" or
// "SOCKS4 a:1" a SOCKS4 one, "SOCKS5 a:1" a SOCKS5 one and "DIRECT" none; WinHTTP's "a:1" names an
// HTTP proxy for every scheme, the settings' "https=a:1" one for that scheme and "socks=a:1" a
// SOCKS4 one. "HTTPS a:1" (TLS to the proxy) serves none of ours, and a word of a script is never
// read as a host.
template <class Each>
void for_each_route(std::string_view list, std::string_view scheme, Each&& each) {
  bool more = true;
  auto give = [&](std::optional<std::string> route, Serves serves) {
    if (route) more = each(std::move(*route), serves);
  };
  std::size_t at = 0;
  while (more && at <= list.size()) {
    std::size_t end = std::min(list.find(';', at), list.size());
    std::vector<std::string_view> words;
    for_each_entry(list.substr(at, end - at), [&](std::string_view word) { words.push_back(word); });
    at = end + 1;
    for (std::size_t i = 0; more && i < words.size(); ++i) {
      const std::string word = lower(words[i]);
      const bool has_next = i + 1 < words.size();
      if (word == "direct") {
        give(std::string(), Serves::Any);
      } else if (word == "proxy" || word == "http") {
        if (has_next) give(http_proxy(words[++i]), Serves::Any);
      } else if (word == "socks" || word == "socks4") {
        if (has_next) give(socks_proxy(words[++i], "socks4a://"), Serves::Any);
      } else if (word == "socks5") {
        if (has_next) give(socks_proxy(words[++i], "socks5h://"), Serves::Any);
      } else if (word == "https") {
        ++i;
      } else if (std::size_t equals = word.find('='); equals == std::string::npos) {
        give(http_proxy(word), Serves::Any);
      } else if (std::string_view(word).substr(0, equals) == "socks") {
        give(socks_proxy(std::string_view(word).substr(equals + 1), "socks4a://"), Serves::Socks);
      } else if (std::string_view(word).substr(0, equals) == scheme) {
        give(http_proxy(std::string_view(word).substr(equals + 1)), Serves::Scheme);
      }
    }
  }
}

// The fixed settings' proxy: the first usable one for the scheme ("https=b:2"), else the first
// usable one for every scheme ("a:1"), else the first SOCKS one ("socks=s:1080"); none gives direct.
ProxyRoutes fixed_route(std::string_view list, std::string_view scheme) {
  std::optional<std::string> for_scheme;
  std::optional<std::string> for_all;
  std::optional<std::string> socks;
  for_each_route(list, scheme, [&](std::string route, Serves serves) {
    auto& slot = serves == Serves::Scheme ? for_scheme : serves == Serves::Socks ? socks : for_all;
    if (!route.empty() && !slot) slot = std::move(route);
    return true;
  });
  for (auto* found : {&for_scheme, &for_all, &socks}) {
    if (*found) return {std::move(**found)};
  }
  return {""};
}

// A script's failover list in its order, each route once, at most MOST_AUTOMATIC_ROUTES of them;
// empty when no entry is usable. `cut` tells that a route past the bound was left out.
ProxyRoutes answer_routes(std::string_view list, std::string_view scheme, bool& cut) {
  ProxyRoutes routes;
  std::unordered_set<std::string> listed;
  for_each_route(list, scheme, [&](std::string route, Serves) {
    if (listed.contains(route)) return true;
    if (routes.size() == MOST_AUTOMATIC_ROUTES) {
      cut = true;
      return false;
    }
    listed.insert(route);
    routes.push_back(std::move(route));
    return true;
  });
  return routes;
}

// The list up to LONGEST_AUTOMATIC_ANSWER, cut where an entry ends, so that no entry is read in
// part ("a:8080" as "a:80"); `cut` tells that some was left out.
std::string_view within_bound(std::string_view list, bool& cut) {
  if (list.size() <= LONGEST_AUTOMATIC_ANSWER) return list;
  cut = true;
  std::size_t end = LONGEST_AUTOMATIC_ANSWER;
  while (end > 0 && list[end] != ';' && !is_blank(list[end])) --end;
  return list.substr(0, end);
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

using Clock = std::chrono::steady_clock;

// The program's log, for this layer's few lines.
struct LogHook {
  std::mutex lock;
  SystemProxyLog write;
};

LogHook& log_hook() {
  static auto* hook = new LogHook;
  return *hook;
}

void write_log(std::string_view line) {
  SystemProxyLog write;
  {
    LogHook& hook = log_hook();
    std::lock_guard hold(hook.lock);
    write = hook.write;
  }
  if (write) write(line);
}

std::string origin_of(const ProxyTarget& target) {
  return target.scheme + "://" + target.host + ":" + target.port;
}

// What an automatic answer gives an origin: its routes ({""}: direct); nullopt where there is no
// answer or it names no usable route, so that the fixed settings serve.
using KeptRoutes = std::optional<ProxyRoutes>;

// An answer's routes for the target: direct for an empty list or a bypass of its own. An answer
// past the bounds is read up to them, with a line in the log.
KeptRoutes routes_of_answer(const ProxyAnswer& answer, const ProxyTarget& target) {
  bool cut = false;
  const std::string_view proxy = within_bound(answer.proxy, cut);
  const std::string_view bypass = within_bound(answer.bypass, cut);
  KeptRoutes routes;
  if (trim_blanks(answer.proxy).empty() || bypassed(bypass, target)) {
    routes = ProxyRoutes{""};
  } else if (auto listed = answer_routes(proxy, target.scheme, cut); !listed.empty()) {
    routes = std::move(listed);
  }
  if (cut) {
    write_log(
        fmt::format("시스템 프록시 · {}의 자동 구성 응답이 한도를 넘음 ({}바이트) · 앞의 {}바이트, "
                    "경로 {}개까지만 사용",
                    origin_of(target), answer.proxy.size() + answer.bypass.size(), LONGEST_AUTOMATIC_ANSWER,
                    MOST_AUTOMATIC_ROUTES));
  }
  return routes;
}

// The routes by the settings, `automatic()` giving an automatic answer's routes where the
// settings ask for one.
template <class Automatic>
ProxyRoutes route_by(const ProxySettings& settings, const ProxyTarget& target, Automatic&& automatic) {
  // A proxy's own loopback is not ours.
  if (is_loopback(target.host) && !has_entry(settings.bypass, "<-loopback>")) return {""};
  if (settings.auto_detect || !settings.script_url.empty()) {
    if (KeptRoutes routes = automatic()) return std::move(*routes);
  }
  if (settings.proxy.empty() || bypassed(settings.bypass, target)) return {""};
  return fixed_route(settings.proxy, target.scheme);
}

// One origin's lookup, on its thread or done.
struct Lookup {
  bool done = false;
  // Worked out once, as the answer comes: a long answer is read once, not per request.
  KeptRoutes routes;
  Clock::time_point finished;
  // While a lookup refreshes an answer past its time, the answer it replaces serves.
  std::optional<KeptRoutes> before;
};

// A source that gave no script, since when, and whether it is being asked again.
struct NoScript {
  Clock::time_point since;
  bool asking_again = false;
};

struct KeptAnswers {
  // The settings are read one request at a time, so that an older read never follows a newer one.
  std::mutex reading;
  std::mutex lock;
  std::condition_variable changed;
  // The settings last read: a change starts afresh (the network or the user's choice changed).
  std::optional<ProxySettings> settings;
  // Grows with every fresh start; a lookup of an earlier one tells its own waiters only.
  std::uint64_t generation = 0;
  // By settings and origin.
  std::map<std::string, std::shared_ptr<Lookup>> lookups;
  // Sources (by settings and script address, empty for detection) whose first lookup runs, that
  // answered, and that gave no script.
  std::set<std::string> probing;
  std::set<std::string> serving;
  std::map<std::string, NoScript> unavailable;
  // By origin: the route of its list that last worked.
  std::map<std::string, std::string> preferred;
};

// Never destroyed: requests and lookups may still run while the process ends.
KeptAnswers& kept_answers() {
  static auto* kept = new KeptAnswers;
  return *kept;
}

void forget_all(KeptAnswers& kept) {
  ++kept.generation;
  kept.lookups.clear();
  kept.probing.clear();
  kept.serving.clear();
  kept.unavailable.clear();
  kept.preferred.clear();
  kept.changed.notify_all();
}

// Settings read that differ from the last start everything afresh. Under the lock.
void settings_read(KeptAnswers& kept, const ProxySettings& settings) {
  if (kept.settings == settings) return;
  forget_all(kept);
  kept.settings = settings;
}

std::string settings_key(const ProxySettings& settings) {
  return std::string(settings.auto_detect ? "detect" : "") + "\n" + settings.script_url + "\n" +
         settings.proxy + "\n" + settings.bypass + "\n";
}

// A source, of the lookup's sources to ask, with its kept name.
struct Source {
  std::string script_url;
  std::string name;
};

// Asks the sources in turn on the lookup's own thread until one answers; no lock is held while
// one is asked. Each source's outcome is kept for every origin. Without a lookup only the sources'
// outcomes are kept.
void run_lookup(AutomaticLookup ask, ProxyTarget target, std::vector<Source> sources,
                std::shared_ptr<Lookup> lookup, std::uint64_t generation) {
  KeptAnswers& kept = kept_answers();
  std::optional<ProxyAnswer> answer;
  std::size_t asked = 0;
  for (; asked < sources.size() && !answer; ++asked) {
    AutomaticAnswer got = std::unexpected(LookupFailure::Failed);
    try {
      if (ask) got = ask(target, sources[asked].script_url);
    } catch (...) {
      // A lookup that throws found nothing for this address.
    }
    std::lock_guard hold(kept.lock);
    if (kept.generation == generation) {
      const std::string& name = sources[asked].name;
      kept.probing.erase(name);
      if (!got && got.error() == LookupFailure::Unavailable) {
        kept.unavailable[name] = NoScript{Clock::now()};
        kept.serving.erase(name);
      } else {
        kept.unavailable.erase(name);
        kept.serving.insert(name);
      }
      kept.changed.notify_all();
    }
    if (got) answer = std::move(*got);
  }
  KeptRoutes routes;
  if (lookup && answer) routes = routes_of_answer(*answer, target);
  std::lock_guard hold(kept.lock);
  if (kept.generation == generation) {
    // Sources left unasked are no more known than before.
    for (; asked < sources.size(); ++asked) kept.probing.erase(sources[asked].name);
  }
  if (lookup) {
    lookup->routes = std::move(routes);
    lookup->finished = Clock::now();
    lookup->done = true;
  }
  kept.changed.notify_all();
}

// Starts a lookup on a thread of its own; false when no thread can be had. Under the lock.
bool start_lookup(KeptAnswers& kept, const AutomaticLookup& ask, const ProxyTarget& target,
                  std::vector<Source> sources, std::shared_ptr<Lookup> lookup) {
  try {
    std::thread(run_lookup, ask, target, std::move(sources), std::move(lookup), kept.generation).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

struct Sources {
  std::vector<Source> to_ask;
  // Whether a source's first lookup runs for another origin.
  bool someone_probes = false;
};

// The settings' sources to ask for the target, detection first. A source that gave no script is
// left out; once that is past its time it is asked again behind the requests, which go on
// without it meanwhile. Under the lock.
Sources sources_for(KeptAnswers& kept, const ProxySettings& settings, const std::string& prefix,
                    const ProxyTarget& target, const AutomaticLookup& ask, Clock::duration life) {
  Sources out;
  const auto now = Clock::now();
  auto consider = [&](const std::string& script_url) {
    std::string name = prefix + script_url;
    if (auto gone = kept.unavailable.find(name); gone != kept.unavailable.end()) {
      NoScript& none = gone->second;
      if (!none.asking_again && now - none.since >= life) {
        none.asking_again = start_lookup(kept, ask, target, {{script_url, name}}, nullptr);
      }
      return;
    }
    out.someone_probes = out.someone_probes || kept.probing.contains(name);
    out.to_ask.push_back({script_url, std::move(name)});
  };
  if (settings.auto_detect) consider("");
  if (!settings.script_url.empty()) consider(settings.script_url);
  return out;
}

// Sources that have not answered yet are being found out by this lookup. Under the lock.
void mark_probing(KeptAnswers& kept, const std::vector<Source>& sources, bool probing) {
  for (const Source& source : sources) {
    if (!probing) {
      kept.probing.erase(source.name);
    } else if (!kept.serving.contains(source.name)) {
      kept.probing.insert(source.name);
    }
  }
}

// How long a request waits for an automatic answer: without a deadline until it comes, else at
// most half of the time it had left when it first waited, so that it keeps time to run.
class WaitLimit {
 public:
  explicit WaitLimit(ProxyDeadline deadline) : deadline_(deadline) {}
  ProxyDeadline until() {
    if (deadline_ && !until_) {
      const auto now = Clock::now();
      until_ = now + std::max(Clock::duration::zero(), *deadline_ - now) / 2;
    }
    return until_;
  }

 private:
  ProxyDeadline deadline_;
  ProxyDeadline until_;
};

enum class WaitEnd { Ready, Stopped, OutOfTime };

// Waits on the kept answers until `ready` holds, the stop comes or the limit passes.
template <class Ready>
WaitEnd wait_kept(KeptAnswers& kept, std::unique_lock<std::mutex>& hold, std::stop_token stop,
                  WaitLimit& limit, Ready ready) {
  bool got = false;
  if (auto until = limit.until()) {
    auto left = std::max(Clock::duration::zero(), *until - Clock::now());
    got = common::wait_for_or_stop(kept.changed, hold, stop, left, ready);
  } else {
    got = common::wait_or_stop(kept.changed, hold, stop, ready);
  }
  if (got) return WaitEnd::Ready;
  return stop.stop_requested() ? WaitEnd::Stopped : WaitEnd::OutOfTime;
}

// How asking for the kept routes ended without them.
enum class KeptEnd { Stopped, SettingsChanged };

// The automatic answer's routes for the target under the settings read in `generation`: kept, or
// by a lookup started here and waited for within the limit (nullopt once the limit passes).
std::expected<KeptRoutes, KeptEnd> kept_routes(const ProxySettings& settings, const ProxyTarget& target,
                                               const AutomaticLookup& ask, std::stop_token stop,
                                               WaitLimit& limit, std::uint64_t generation) {
  const auto life = std::chrono::duration_cast<Clock::duration>(AUTOMATIC_ANSWER_KEPT.get());
  const std::string prefix = settings_key(settings);
  const std::string key = prefix + origin_of(target);
  KeptAnswers& kept = kept_answers();
  std::unique_lock hold(kept.lock);
  std::shared_ptr<Lookup> lookup;
  while (!lookup) {
    // Settings read since: the request starts again with them, never with its older ones.
    if (kept.generation != generation) return std::unexpected(KeptEnd::SettingsChanged);
    if (auto found = kept.lookups.find(key); found != kept.lookups.end()) {
      const std::shared_ptr<Lookup> known = found->second;
      if (!known->done) {
        if (known->before) return *known->before;
        lookup = known;
        break;
      }
      if (Clock::now() - known->finished < life) return known->routes;
      // Past its time: asked again behind this request, which goes by the answer kept.
      Sources sources = sources_for(kept, settings, prefix, target, ask, life);
      if (sources.to_ask.empty()) {
        kept.lookups.erase(found);
        return KeptRoutes();
      }
      if (!sources.someone_probes) {
        auto next = std::make_shared<Lookup>();
        next->before.emplace(known->routes);
        mark_probing(kept, sources.to_ask, true);
        if (start_lookup(kept, ask, target, sources.to_ask, next)) {
          found->second = std::move(next);
        } else {
          mark_probing(kept, sources.to_ask, false);
        }
      }
      return known->routes;
    }
    Sources sources = sources_for(kept, settings, prefix, target, ask, life);
    if (sources.someone_probes) {
      // Whether the source serves at all is being found out: on a network without WPAD that
      // costs one lookup, not one per origin.
      WaitEnd end = wait_kept(kept, hold, stop, limit, [&] {
        if (kept.generation != generation) return true;
        return std::none_of(sources.to_ask.begin(), sources.to_ask.end(),
                            [&](const Source& source) { return kept.probing.contains(source.name); });
      });
      if (end == WaitEnd::Stopped) return std::unexpected(KeptEnd::Stopped);
      if (end == WaitEnd::OutOfTime) return KeptRoutes();
      continue;
    }
    if (sources.to_ask.empty()) return KeptRoutes();
    mark_probing(kept, sources.to_ask, true);
    lookup = std::make_shared<Lookup>();
    if (kept.lookups.size() >= MOST_KEPT_ANSWERS) {
      std::erase_if(kept.lookups, [](const auto& entry) { return entry.second->done; });
    }
    kept.lookups.emplace(key, lookup);
    if (!start_lookup(kept, ask, target, sources.to_ask, lookup)) {
      // No thread to ask on: no answer this time, and every source as unknown as before.
      mark_probing(kept, sources.to_ask, false);
      kept.lookups.erase(key);
      kept.changed.notify_all();
      return KeptRoutes();
    }
  }
  WaitEnd end = wait_kept(kept, hold, stop, limit, [&] { return lookup->done; });
  if (end == WaitEnd::Stopped) return std::unexpected(KeptEnd::Stopped);
  if (end == WaitEnd::OutOfTime) return KeptRoutes();
  return lookup->routes;
}

}  // namespace

common::Seam<std::chrono::milliseconds> AUTOMATIC_ANSWER_KEPT([] {
  return std::chrono::milliseconds(AUTOMATIC_ANSWER_LIFE);
});

std::string script_query_url(const ProxyTarget& target) {
  std::string host = target.host;
  if (host.find(':') != std::string::npos && !host.starts_with('[')) host = "[" + host + "]";
  const bool default_port = target.port.empty() || (target.scheme == "https" && target.port == "443") ||
                            (target.scheme == "http" && target.port == "80");
  return target.scheme + "://" + host + (default_port ? "" : ":" + target.port) + "/";
}

void forget_automatic_answers_for_test() {
  KeptAnswers& kept = kept_answers();
  std::lock_guard hold(kept.lock);
  forget_all(kept);
  kept.settings.reset();
}

ProxyRoutes choose_proxy(const ProxySettings& settings, const ProxyTarget& target,
                         const AutomaticProxy& automatic) {
  return route_by(settings, target, [&]() -> KeptRoutes {
    if (!automatic) return std::nullopt;
    auto answer = automatic(target);
    if (!answer) return std::nullopt;
    return routes_of_answer(*answer, target);
  });
}

std::expected<ProxyRoutes, ProxyWait> system_proxy_for(const ProxyTarget& target, std::stop_token stop,
                                                       ProxyDeadline deadline) {
  const SystemProxyLookup lookup = SYSTEM_PROXY.get();
  KeptAnswers& kept = kept_answers();
  WaitLimit limit(deadline);
  for (;;) {
    ProxySettings settings;
    std::uint64_t generation = 0;
    {
      std::lock_guard reading(kept.reading);
      if (lookup.settings) settings = lookup.settings();
      std::lock_guard hold(kept.lock);
      settings_read(kept, settings);
      generation = kept.generation;
    }
    std::optional<KeptEnd> ended;
    ProxyRoutes routes = route_by(settings, target, [&]() -> KeptRoutes {
      auto routes = kept_routes(settings, target, lookup.ask, stop, limit, generation);
      if (routes) return std::move(*routes);
      ended = routes.error();
      return std::nullopt;
    });
    if (ended == KeptEnd::SettingsChanged) continue;
    if (ended == KeptEnd::Stopped) return std::unexpected(ProxyWait::Stopped);
    if (routes.size() > 1) {
      std::lock_guard hold(kept.lock);
      if (auto found = kept.preferred.find(origin_of(target)); found != kept.preferred.end()) {
        if (auto at = std::find(routes.begin(), routes.end(), found->second); at != routes.end()) {
          std::rotate(routes.begin(), at, at + 1);
        }
      }
    }
    return routes;
  }
}

void prefer_proxy_route(const ProxyTarget& target, const std::string& route) {
  KeptAnswers& kept = kept_answers();
  std::lock_guard hold(kept.lock);
  if (kept.preferred.size() >= MOST_KEPT_ANSWERS) kept.preferred.clear();
  kept.preferred[origin_of(target)] = route;
}

void set_system_proxy_for_test(SystemProxyLookup lookup) {
  SYSTEM_PROXY.replace(std::move(lookup));
}

SystemProxyLog set_system_proxy_log(SystemProxyLog write) {
  LogHook& hook = log_hook();
  std::lock_guard hold(hook.lock);
  return std::exchange(hook.write, std::move(write));
}

}  // namespace orlune::os
