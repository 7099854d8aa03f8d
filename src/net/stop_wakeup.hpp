// Wakes the curl waits of requests whose stop was requested. Internal to src/net/.
#pragma once
#include <curl/curl.h>

#include <cstdint>
#include <stop_token>

namespace orlune::net {

// While it lives, a stop requested on the token wakes a curl_multi_poll on the multi handle within
// common::STOP_LOOK. One thread looks at the tokens of all waits, so a wait itself sleeps until its
// sockets or curl's timers need it: a wait that looked at its own token that often cost a wake-up
// per wait every STOP_LOOK, which over a slow link was most of the CPU of 16 waiting downloads. No
// stop_callback: see common/stop_wait.hpp.
class StopWakeup {
 public:
  StopWakeup(CURLM* multi, std::stop_token stop);
  ~StopWakeup();
  StopWakeup(const StopWakeup&) = delete;
  StopWakeup& operator=(const StopWakeup&) = delete;

 private:
  std::uint64_t id_ = 0;  // 0: nothing to look at (the token can never be stopped)
};

}  // namespace orlune::net
