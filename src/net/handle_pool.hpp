// The net module's own curl handles: the process-wide start of libcurl, the Wine TLS turn and the
// pool of idle multi handles that keeps connections between requests. Internal to src/net/.
#pragma once
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <vector>

namespace orlune::net {

// curl_global_init once per process; a client that cannot start is a broken invariant.
void init_curl_once();

// Wine's Schannel keeps its credential and context handles in a table without a lock, so TLS
// calls on two threads at once corrupt it (a crash, or a handshake on another connection's
// context). Under Wine the curl calls that can reach Schannel take turns; elsewhere they run
// freely. Recursive: a body handler may itself send a request.
std::unique_lock<std::recursive_mutex> tls_turn();

// A multi handle owns a cache of connections: curl handles must never be used by two threads at
// once, and connections live in the multi handle's cache, not in an easy handle.
struct Handles {
  CURLM* multi = nullptr;

  Handles();
  ~Handles();
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
};

// The idle multi handles. A request takes the one put back last (or a new one) and returns it at
// its end, so a thread that sends request after request keeps its connections, and a callback that
// itself sends a request gets handles of its own. Not one per thread: a thread_local with a
// destructor can run after MinGW's emulated TLS has freed its storage.
class HandlePool {
 public:
  std::unique_ptr<Handles> take();
  // One beyond MAX_IDLE closes its connections when the parameter goes, after the lock: its cleanup
  // may wait for the TLS turn, whose holder may be waiting for this lock.
  void give_back(std::unique_ptr<Handles> handles);

 private:
  static constexpr std::size_t MAX_IDLE = 16;
  std::mutex lock_;
  std::vector<std::unique_ptr<Handles>> idle_;
};

// Never destroyed: threads may still send requests while the process ends.
HandlePool& handle_pool();

}  // namespace orlune::net
