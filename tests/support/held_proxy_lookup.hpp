// Stand-ins for the system's proxy lookup (os::SYSTEM_PROXY): an automatic lookup that holds
// every call until the test lets it go, so tests count lookups instead of timing them, and
// settings that change while requests run.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "os/system_proxy.hpp"

namespace orlune::test {

// A target as the client forms it: scheme and host in lower case, the port as digits.
inline os::ProxyTarget target(std::string scheme, std::string host, std::string port) {
  return os::ProxyTarget{std::move(scheme), std::move(host), std::move(port)};
}

inline const os::ProxyTarget SERVICE = target("https", "api.minecraftservices.com", "443");
inline const os::ProxyRoutes DIRECT{""};

// A stand-in for the system's lookup that holds every call until the test opens it, and counts.
class HeldLookup {
 public:
  explicit HeldLookup(os::AutomaticAnswer answer) : state_(std::make_shared<State>()) {
    state_->answer = std::move(answer);
  }
  // Lookups still held end with the test.
  ~HeldLookup() { open(); }
  HeldLookup(const HeldLookup&) = delete;
  HeldLookup& operator=(const HeldLookup&) = delete;

  // Asks detection for "detect <host>", a script for "<script> <host>".
  os::AutomaticLookup lookup() const {
    return [state = state_](const os::ProxyTarget& to, const std::string& script_url) {
      std::unique_lock hold(state->lock);
      state->asked.push_back((script_url.empty() ? "detect" : script_url) + " " + to.host);
      state->changed.notify_all();
      state->changed.wait(hold, [&] { return state->open; });
      auto found = state->by_source.find(script_url);
      return found != state->by_source.end() ? found->second : state->answer;
    };
  }
  // What the source gives instead (detection: the empty address).
  void answer_for(const std::string& script_url, os::AutomaticAnswer answer) {
    std::lock_guard hold(state_->lock);
    state_->by_source[script_url] = std::move(answer);
  }
  void open() { set_open(true); }
  void close() { set_open(false); }
  // Whether `count` calls came within a time far beyond any run's.
  bool wait_for_calls(std::size_t count) {
    std::unique_lock hold(state_->lock);
    return state_->changed.wait_for(hold, std::chrono::seconds(60),
                                    [&] { return state_->asked.size() >= count; });
  }
  std::vector<std::string> asked() const {
    std::lock_guard hold(state_->lock);
    return state_->asked;
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    os::AutomaticAnswer answer = std::unexpected(os::LookupFailure::Failed);
    std::map<std::string, os::AutomaticAnswer> by_source;
    std::vector<std::string> asked;
  };
  void set_open(bool open) {
    std::lock_guard hold(state_->lock);
    state_->open = open;
    state_->changed.notify_all();
  }
  std::shared_ptr<State> state_;
};

// Once the test has failed, lets the held lookups go as it leaves scope, so that a request that
// still waits for one can be joined: declare it after the requests.
struct ReleaseOnFailure {
  HeldLookup& held;
  ~ReleaseOnFailure() {
    if (::testing::Test::HasFailure()) held.open();
  }
};

// The settings the system gives, changeable while requests run.
class SettingsStandIn {
 public:
  explicit SettingsStandIn(os::ProxySettings settings) : state_(std::make_shared<State>()) {
    set(std::move(settings));
  }
  void set(os::ProxySettings settings) {
    std::lock_guard hold(state_->lock);
    state_->settings = std::move(settings);
  }
  std::function<os::ProxySettings()> reader() const {
    return [state = state_] {
      std::lock_guard hold(state->lock);
      return state->settings;
    };
  }

 private:
  struct State {
    std::mutex lock;
    os::ProxySettings settings;
  };
  std::shared_ptr<State> state_;
};

}  // namespace orlune::test
