// The automatic answers kept for the process: each origin's lookup on a thread of its own, the
// requests' wait for it, its refresh past its time, the fresh start on changed settings, and the
// route that last worked per origin. Not for use outside src/os.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "os/proxy_types.hpp"

namespace orlune::os::proxy {

// What an automatic answer gives an origin: its routes ({""}: direct); nullopt where there is no
// answer or it names no usable route, so that the fixed settings serve.
using KeptRoutes = std::optional<ProxyRoutes>;

// An answer's routes for the target: direct for an empty list or a bypass of its own. An answer
// past the bounds is read up to them, with a line in the log.
KeptRoutes routes_of_answer(const ProxyAnswer& answer, const ProxyTarget& target);

// Where the log lines go; gives the one it replaces.
SystemProxyLog replace_log(SystemProxyLog write);

// The settings as one request read them, and the fresh start they belong to.
struct SettingsRead {
  ProxySettings settings;
  std::uint64_t generation = 0;
};

// Reads the settings (none without `read`); settings that differ from the last start everything
// afresh. One request reads at a time, so that an older read never follows a newer one.
SettingsRead read_settings(const std::function<ProxySettings()>& read);

// How long a request waits for an automatic answer: at most half of the time it had left when it
// first waited, without a deadline at most `longest` from then; and none waits for a lookup past
// `longest` after it began, so that one that never ends holds later requests no longer than the
// first.
class WaitLimit {
 public:
  using Clock = std::chrono::steady_clock;
  WaitLimit(ProxyDeadline deadline, Clock::duration longest) : deadline_(deadline), longest_(longest) {}
  // Until when a lookup that begins now is waited for.
  Clock::time_point awaited_from_now() const { return Clock::now() + longest_; }
  // Until when to wait for a lookup waited for until `awaited`.
  Clock::time_point until(Clock::time_point awaited) {
    if (!until_) {
      const auto now = Clock::now();
      until_ = deadline_ ? now + std::max(Clock::duration::zero(), *deadline_ - now) / 2 : now + longest_;
    }
    return std::min(*until_, awaited);
  }

 private:
  ProxyDeadline deadline_;
  Clock::duration longest_;
  ProxyDeadline until_;
};

// How asking for the kept routes ended without them.
enum class KeptEnd { Stopped, SettingsChanged };

// The automatic answer's routes for the target under the settings of `read`: kept, or by a lookup
// started here and waited for within the limit (nullopt once the limit passes). An answer older
// than `life` serves while it is asked again; a source's lack of a script older than that is asked
// again within the lookup of the origin whose request finds it so, in the settings' order, and
// where it is all the origin has the settings alone serve meanwhile.
std::expected<KeptRoutes, KeptEnd> kept_routes(const SettingsRead& read, const ProxyTarget& target,
                                               const AutomaticLookup& ask, std::stop_token stop,
                                               WaitLimit& limit, std::chrono::milliseconds life);

// Moves the route that last worked for the target's origin to the front, where the routes hold it.
void put_preferred_first(const ProxyTarget& target, ProxyRoutes& routes);
void keep_preferred(const ProxyTarget& target, const std::string& route);

// Every kept answer and route forgotten, and the settings last read too.
void forget_kept_answers();

}  // namespace orlune::os::proxy
