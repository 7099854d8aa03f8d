#include "net/handle_pool.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "os/os.hpp"

namespace orlune::net {

namespace {

[[noreturn]] void broken_client() {
  std::fputs("HTTP client\n", stderr);
  std::abort();
}

// One lock per kind of shared data. curl takes them only inside its own calls and never calls out
// while it holds one, and they never wait for the TLS turn: under Wine the order is always the
// turn, then a share lock.
std::mutex& share_lock(curl_lock_data data) {
  static std::mutex* locks = new std::mutex[CURL_LOCK_DATA_LAST];
  if (data < 0 || data >= CURL_LOCK_DATA_LAST) broken_client();
  return locks[data];
}

void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void*) {
  share_lock(data).lock();
}

void unlock_shared(CURL*, curl_lock_data data, void*) {
  share_lock(data).unlock();
}

}  // namespace

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) broken_client();
  });
}

std::unique_lock<std::recursive_mutex> tls_turn() {
  static const bool take_turns = os::under_wine();
  static std::recursive_mutex* turns = new std::recursive_mutex;
  if (!take_turns) return {};
  return std::unique_lock(*turns);
}

// Never cleaned up: easy handles of other threads may use it while the process ends.
CURLSH* shared_caches() {
  static CURLSH* share = [] {
    init_curl_once();
    CURLSH* made = curl_share_init();
    if (made == nullptr) broken_client();
    bool set = curl_share_setopt(made, CURLSHOPT_LOCKFUNC, lock_shared) == CURLSHE_OK &&
               curl_share_setopt(made, CURLSHOPT_UNLOCKFUNC, unlock_shared) == CURLSHE_OK &&
               curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
               curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    if (!set) broken_client();
    return made;
  }();
  return share;
}

Handles::Handles() {
  init_curl_once();
  multi = curl_multi_init();
  if (multi == nullptr) broken_client();
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(KEPT_CONNECTIONS));
}

Handles::~Handles() {
  auto turn = tls_turn();
  curl_multi_cleanup(multi);
}

void Handles::talked_to(std::string_view origin) {
  if (origin.empty()) return;
  std::erase(origins, origin);
  origins.insert(origins.begin(), std::string(origin));
  if (origins.size() > KEPT_CONNECTIONS) origins.resize(KEPT_CONNECTIONS);
}

std::unique_ptr<Handles> HandlePool::take(std::string_view origin) {
  {
    std::lock_guard guard(lock_);
    // From the back: among equals, the set put back last.
    std::size_t chosen = idle_.size();
    std::size_t nearest = Handles::KEPT_CONNECTIONS;
    for (std::size_t i = idle_.size(); i-- > 0;) {
      const auto& origins = idle_[i]->origins;
      auto at = static_cast<std::size_t>(std::find(origins.begin(), origins.end(), origin) - origins.begin());
      if (at < origins.size() && at < nearest) {
        nearest = at;
        chosen = i;
      }
    }
    if (chosen == idle_.size()) {
      std::size_t fewest = Handles::KEPT_CONNECTIONS + 1;
      for (std::size_t i = idle_.size(); i-- > 0;) {
        if (idle_[i]->origins.size() < fewest) {
          fewest = idle_[i]->origins.size();
          chosen = i;
        }
      }
    }
    if (chosen < idle_.size()) {
      std::unique_ptr<Handles> handles = std::move(idle_[chosen]);
      idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(chosen));
      return handles;
    }
  }
  return std::make_unique<Handles>();
}

void HandlePool::give_back(std::unique_ptr<Handles> handles) {
  std::lock_guard guard(lock_);
  if (idle_.size() < MAX_IDLE) idle_.push_back(std::move(handles));
}

HandlePool& handle_pool() {
  static HandlePool* pool = new HandlePool;
  return *pool;
}

}  // namespace orlune::net
