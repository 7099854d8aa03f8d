/*
 * Chooses a target's proxy routes from the system's settings. choose_proxy and system_proxy_for
 * both go through route_by, which fixes the order of the checks; they differ only in where the
 * automatic routes come from. choose_proxy asks the caller's AutomaticProxy. system_proxy_for
 * takes the routes kept per origin. It reads the settings afresh on each pass and starts over when
 * kept_routes reports that they changed. It then puts the origin's preferred route first.
 */
#include "os/system_proxy.hpp"

#include <utility>

#include "os/automatic_proxy_answers.hpp"
#include "os/proxy_bypass.hpp"
#include "os/proxy_entries.hpp"

namespace orlune::os {

namespace {

// The routes by the settings, `automatic()` giving an automatic answer's routes where the
// settings ask for one.
template <class Automatic>
ProxyRoutes route_by(const ProxySettings& settings, const ProxyTarget& target, Automatic&& automatic) {
  // A proxy's own loopback is not ours.
  if (proxy::is_loopback(target.host) && !proxy::has_entry(settings.bypass, "<-loopback>")) return {""};
  // Automatic routes win over the fixed proxy and the bypass list. When automatic() gives nullopt,
  // the settings' own routes serve instead.
  if (settings.auto_detect || !settings.script_url.empty()) {
    if (proxy::KeptRoutes routes = automatic()) return std::move(*routes);
  }
  if (settings.proxy.empty() || proxy::bypassed(settings.bypass, target)) return {""};
  return proxy::fixed_route(settings.proxy, target.scheme);
}

}  // namespace

common::Seam<std::chrono::milliseconds> AUTOMATIC_ANSWER_KEPT([] {
  return std::chrono::milliseconds(AUTOMATIC_ANSWER_LIFE);
});

common::Seam<std::chrono::milliseconds> AUTOMATIC_ANSWER_AWAITED([] {
  return std::chrono::milliseconds(AUTOMATIC_ANSWER_WAIT);
});

std::string script_query_url(const ProxyTarget& target) {
  std::string host = target.host;
  if (host.find(':') != std::string::npos && !host.starts_with('[')) host = "[" + host + "]";
  const bool default_port = target.port.empty() || (target.scheme == "https" && target.port == "443") ||
                            (target.scheme == "http" && target.port == "80");
  return target.scheme + "://" + host + (default_port ? "" : ":" + target.port) + "/";
}

void forget_automatic_answers_for_test() {
  proxy::forget_kept_answers();
}

ProxyRoutes choose_proxy(const ProxySettings& settings, const ProxyTarget& target,
                         const AutomaticProxy& automatic) {
  return route_by(settings, target, [&]() -> proxy::KeptRoutes {
    if (!automatic) return std::nullopt;
    auto answer = automatic(target);
    if (!answer) return std::nullopt;
    return proxy::routes_of_answer(*answer, target);
  });
}

std::expected<ProxyRoutes, ProxyWait> system_proxy_for(const ProxyTarget& target, std::stop_token stop,
                                                       ProxyDeadline deadline) {
  const SystemProxyLookup lookup = SYSTEM_PROXY.get();
  // The limit is built outside the loop, so a pass repeated after a settings change does not renew
  // the time the request may wait.
  proxy::WaitLimit limit(deadline, AUTOMATIC_ANSWER_AWAITED.get());
  for (;;) {
    const proxy::SettingsRead read = proxy::read_settings(lookup.settings);
    // This stays empty when kept_routes gave routes, or when route_by never called the lambda.
    std::optional<proxy::KeptEnd> ended;
    ProxyRoutes routes = route_by(read.settings, target, [&]() -> proxy::KeptRoutes {
      auto routes = proxy::kept_routes(read, target, lookup.ask, stop, limit, AUTOMATIC_ANSWER_KEPT.get());
      if (routes) return std::move(*routes);
      ended = routes.error();
      return std::nullopt;
    });
    // The settings changed while waiting, so they are read again and the route is chosen anew.
    if (ended == proxy::KeptEnd::SettingsChanged) continue;
    if (ended == proxy::KeptEnd::Stopped) return std::unexpected(ProxyWait::Stopped);
    // Reordering only matters when the list offers more than one route.
    if (routes.size() > 1) proxy::put_preferred_first(target, routes);
    return routes;
  }
}

void prefer_proxy_route(const ProxyTarget& target, const std::string& route) {
  proxy::keep_preferred(target, route);
}

void set_system_proxy_for_test(SystemProxyLookup lookup) {
  SYSTEM_PROXY.replace(std::move(lookup));
}

SystemProxyLog set_system_proxy_log(SystemProxyLog write) {
  return proxy::replace_log(std::move(write));
}

}  // namespace orlune::os
