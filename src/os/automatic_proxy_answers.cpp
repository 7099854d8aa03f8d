#include "os/automatic_proxy_answers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/ascii.hpp"
#include "common/stop_wait.hpp"
#include "os/proxy_bypass.hpp"
#include "os/proxy_entries.hpp"

namespace orlune::os::proxy {

namespace {

using Clock = std::chrono::steady_clock;

// Enough for every host the launcher talks to; beyond it the kept answers start afresh.
constexpr std::size_t MOST_KEPT_ANSWERS = 256;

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

// One origin's lookup, on its thread or done.
struct Lookup {
  bool done = false;
  // Worked out once, as the answer comes: a long answer is read once, not per request.
  KeptRoutes routes;
  Clock::time_point finished;
  // A first lookup is waited for until then: past it the settings alone serve while it goes on.
  Clock::time_point awaited;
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
  // Sources (by settings and script address, empty for detection) whose first lookup runs (until
  // when it is waited for), that answered, and that gave no script.
  std::map<std::string, Clock::time_point> probing;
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

std::string settings_key(const ProxySettings& settings) {
  return std::string(settings.auto_detect ? "detect" : "") + "\n" + settings.script_url + "\n" +
         settings.proxy + "\n" + settings.bypass + "\n";
}

// A source, of the lookup's sources to ask, with its kept name; `again` where it gave no script
// and that is past its time.
struct Source {
  std::string script_url;
  std::string name;
  bool again = false;
};

// Asks the sources in turn on the lookup's own thread until one answers; no lock is held while
// one is asked. Each source's outcome is kept for every origin, the answer for the lookup's.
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
  if (answer) routes = routes_of_answer(*answer, target);
  std::lock_guard hold(kept.lock);
  if (kept.generation == generation) {
    // Sources left unasked are no more known than before, and may be asked again.
    for (; asked < sources.size(); ++asked) {
      const std::string& name = sources[asked].name;
      kept.probing.erase(name);
      if (auto gone = kept.unavailable.find(name); gone != kept.unavailable.end()) {
        gone->second.asking_again = false;
      }
    }
  }
  lookup->routes = std::move(routes);
  lookup->finished = Clock::now();
  lookup->done = true;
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
  // Whether every source to ask gave no script: the settings alone serve while they are asked again.
  bool only_again() const {
    return std::all_of(to_ask.begin(), to_ask.end(), [](const Source& source) { return source.again; });
  }
};

// The settings' sources to ask for the target, detection first. A source that gave no script is
// left out until that is past its time; then one origin's lookup asks it again. Under the lock.
Sources sources_for(const KeptAnswers& kept, const ProxySettings& settings, const std::string& prefix,
                    Clock::duration life) {
  Sources out;
  const auto now = Clock::now();
  auto consider = [&](const std::string& script_url) {
    std::string name = prefix + script_url;
    bool again = false;
    if (auto gone = kept.unavailable.find(name); gone != kept.unavailable.end()) {
      const NoScript& none = gone->second;
      if (none.asking_again || now - none.since < life) return;
      again = true;
    }
    out.someone_probes = out.someone_probes || kept.probing.contains(name);
    out.to_ask.push_back({script_url, std::move(name), again});
  };
  if (settings.auto_detect) consider("");
  if (!settings.script_url.empty()) consider(settings.script_url);
  return out;
}

// Sources that have not answered yet are being found out by a lookup waited for until `awaited`.
// Under the lock.
void mark_probing(KeptAnswers& kept, const std::vector<Source>& sources, Clock::time_point awaited) {
  for (const Source& source : sources) {
    if (!source.again && !kept.serving.contains(source.name)) kept.probing.emplace(source.name, awaited);
  }
}

void unmark_probing(KeptAnswers& kept, const std::vector<Source>& sources) {
  for (const Source& source : sources) kept.probing.erase(source.name);
}

// Starts the origin's lookup and keeps it under `key`; false when no thread can be had, and then
// every source is as unknown as before. Under the lock.
bool start_origin_lookup(KeptAnswers& kept, const AutomaticLookup& ask, const ProxyTarget& target,
                         const std::string& key, const std::vector<Source>& sources,
                         std::shared_ptr<Lookup> lookup) {
  mark_probing(kept, sources, lookup->awaited);
  if (!start_lookup(kept, ask, target, sources, lookup)) {
    unmark_probing(kept, sources);
    kept.changed.notify_all();
    return false;
  }
  for (const Source& source : sources) {
    if (source.again) kept.unavailable[source.name].asking_again = true;
  }
  if (!kept.lookups.contains(key) && kept.lookups.size() >= MOST_KEPT_ANSWERS) {
    std::erase_if(kept.lookups, [](const auto& entry) { return entry.second->done; });
  }
  kept.lookups[key] = std::move(lookup);
  return true;
}

// Until when the first lookups of the sources that are being found out are waited for.
Clock::time_point probes_awaited(const KeptAnswers& kept, const std::vector<Source>& sources) {
  auto awaited = Clock::time_point::max();
  for (const Source& source : sources) {
    if (auto probe = kept.probing.find(source.name); probe != kept.probing.end()) {
      awaited = std::min(awaited, probe->second);
    }
  }
  return awaited;
}

enum class WaitEnd { Ready, Stopped, OutOfTime };

// Waits on the kept answers until `ready` holds, the stop comes or the limit passes for a lookup
// waited for until `awaited`.
template <class Ready>
WaitEnd wait_kept(KeptAnswers& kept, std::unique_lock<std::mutex>& hold, std::stop_token stop,
                  WaitLimit& limit, Clock::time_point awaited, Ready ready) {
  const auto left = std::max(Clock::duration::zero(), limit.until(awaited) - Clock::now());
  if (common::wait_for_or_stop(kept.changed, hold, stop, left, ready)) return WaitEnd::Ready;
  return stop.stop_requested() ? WaitEnd::Stopped : WaitEnd::OutOfTime;
}

}  // namespace

KeptRoutes routes_of_answer(const ProxyAnswer& answer, const ProxyTarget& target) {
  bool cut = false;
  const std::string_view proxy = within_bound(answer.proxy, cut);
  const std::string_view bypass = within_bound(answer.bypass, cut);
  KeptRoutes routes;
  if (common::trim_ascii_blanks(answer.proxy).empty() || bypassed(bypass, target)) {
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

std::expected<KeptRoutes, KeptEnd> kept_routes(const SettingsRead& read, const ProxyTarget& target,
                                               const AutomaticLookup& ask, std::stop_token stop,
                                               WaitLimit& limit, std::chrono::milliseconds kept_for) {
  const ProxySettings& settings = read.settings;
  const std::uint64_t generation = read.generation;
  const auto life = std::chrono::duration_cast<Clock::duration>(kept_for);
  const std::string prefix = settings_key(settings);
  const std::string key = prefix + origin_of(target);
  KeptAnswers& kept = kept_answers();
  std::unique_lock hold(kept.lock);
  // A lookup of this origin beginning now, with what serves meanwhile, if anything.
  auto begun = [&](std::optional<KeptRoutes> before) {
    auto made = std::make_shared<Lookup>();
    made->awaited = limit.awaited_from_now();
    made->before = std::move(before);
    return made;
  };
  std::shared_ptr<Lookup> lookup;
  while (!lookup) {
    // Settings read since: the request starts again with them, never with its older ones.
    if (kept.generation != generation) return std::unexpected(KeptEnd::SettingsChanged);
    const auto found = kept.lookups.find(key);
    std::shared_ptr<Lookup> known;
    if (found != kept.lookups.end()) {
      known = found->second;
      if (!known->done) {
        if (known->before) return *known->before;
        lookup = known;
        break;
      }
      if (Clock::now() - known->finished < life) return known->routes;
    }
    Sources sources = sources_for(kept, settings, prefix, life);
    if (known) {
      // Past its time: asked again behind this request, which goes by the answer kept, or by the
      // settings alone where every source gave no script since.
      if (sources.to_ask.empty()) {
        kept.lookups.erase(found);
        return KeptRoutes();
      }
      KeptRoutes serving = sources.only_again() ? KeptRoutes() : known->routes;
      if (!sources.someone_probes) {
        start_origin_lookup(kept, ask, target, key, sources.to_ask, begun(serving));
      }
      return serving;
    }
    if (sources.someone_probes) {
      // Whether the source serves at all is being found out: on a network without WPAD that
      // costs one lookup, not one per origin.
      WaitEnd end = wait_kept(kept, hold, stop, limit, probes_awaited(kept, sources.to_ask), [&] {
        if (kept.generation != generation) return true;
        return std::none_of(sources.to_ask.begin(), sources.to_ask.end(),
                            [&](const Source& source) { return kept.probing.contains(source.name); });
      });
      if (end == WaitEnd::Stopped) return std::unexpected(KeptEnd::Stopped);
      if (end == WaitEnd::OutOfTime) return KeptRoutes();
      continue;
    }
    if (sources.to_ask.empty()) return KeptRoutes();
    // Where every source gave no script, they are asked again for this origin behind its requests.
    if (sources.only_again()) {
      start_origin_lookup(kept, ask, target, key, sources.to_ask, begun(KeptRoutes()));
      return KeptRoutes();
    }
    auto next = begun(std::nullopt);
    if (!start_origin_lookup(kept, ask, target, key, sources.to_ask, next)) return KeptRoutes();
    lookup = std::move(next);
  }
  WaitEnd end = wait_kept(kept, hold, stop, limit, lookup->awaited, [&] { return lookup->done; });
  if (end == WaitEnd::Stopped) return std::unexpected(KeptEnd::Stopped);
  if (end == WaitEnd::OutOfTime) return KeptRoutes();
  return lookup->routes;
}

SystemProxyLog replace_log(SystemProxyLog write) {
  LogHook& hook = log_hook();
  std::lock_guard hold(hook.lock);
  return std::exchange(hook.write, std::move(write));
}

SettingsRead read_settings(const std::function<ProxySettings()>& read) {
  KeptAnswers& kept = kept_answers();
  SettingsRead out;
  std::lock_guard reading(kept.reading);
  if (read) out.settings = read();
  std::lock_guard hold(kept.lock);
  if (kept.settings != out.settings) {
    forget_all(kept);
    kept.settings = out.settings;
  }
  out.generation = kept.generation;
  return out;
}

void put_preferred_first(const ProxyTarget& target, ProxyRoutes& routes) {
  KeptAnswers& kept = kept_answers();
  std::lock_guard hold(kept.lock);
  if (auto found = kept.preferred.find(origin_of(target)); found != kept.preferred.end()) {
    if (auto at = std::find(routes.begin(), routes.end(), found->second); at != routes.end()) {
      std::rotate(routes.begin(), at, at + 1);
    }
  }
}

void keep_preferred(const ProxyTarget& target, const std::string& route) {
  KeptAnswers& kept = kept_answers();
  std::lock_guard hold(kept.lock);
  if (kept.preferred.size() >= MOST_KEPT_ANSWERS) kept.preferred.clear();
  kept.preferred[origin_of(target)] = route;
}

void forget_kept_answers() {
  KeptAnswers& kept = kept_answers();
  std::lock_guard hold(kept.lock);
  forget_all(kept);
  kept.settings.reset();
}

}  // namespace orlune::os::proxy
