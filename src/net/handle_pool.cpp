#include "net/handle_pool.hpp"

#include <cstdio>
#include <cstdlib>

#include "os/os.hpp"

namespace orlune::net {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      std::fputs("HTTP client\n", stderr);
      std::abort();
    }
  });
}

std::unique_lock<std::recursive_mutex> tls_turn() {
  static const bool take_turns = os::under_wine();
  static std::recursive_mutex* turns = new std::recursive_mutex;
  if (!take_turns) return {};
  return std::unique_lock(*turns);
}

Handles::Handles() {
  init_curl_once();
  multi = curl_multi_init();
  if (multi == nullptr) {
    std::fputs("HTTP client\n", stderr);
    std::abort();
  }
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
}

Handles::~Handles() {
  auto turn = tls_turn();
  curl_multi_cleanup(multi);
}

std::unique_ptr<Handles> HandlePool::take() {
  {
    std::lock_guard guard(lock_);
    if (!idle_.empty()) {
      std::unique_ptr<Handles> handles = std::move(idle_.back());
      idle_.pop_back();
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
