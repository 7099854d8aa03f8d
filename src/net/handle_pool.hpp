// The net module's own curl handles: the process-wide start of libcurl, the Wine TLS turn, the
// caches every handle shares and the pool of idle multi handles that keeps connections between
// requests. Internal to src/net/.
#pragma once
#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orlune::net {

// curl_global_init once per process; a client that cannot start is a broken invariant.
void init_curl_once();

// Wine's Schannel keeps its credential and context handles in a table without a lock, so TLS
// calls on two threads at once corrupt it (a crash, or a handshake on another connection's
// context). Under Wine the curl calls that can reach Schannel take turns; elsewhere they run
// freely. Recursive: a body handler may itself send a request.
std::unique_lock<std::recursive_mutex> tls_turn();

// The one share object of the process: every easy handle resolves names through one DNS cache and
// keeps its TLS sessions in one cache, so a new connection to a known host looks up no name again
// and resumes its TLS session. Connections are never shared this way (curl does not support that
// between threads); the pool below keeps them.
CURLSH* shared_caches();

// A multi handle owns a cache of connections: curl handles must never be used by two threads at
// once, and connections live in the multi handle's cache, not in an easy handle.
struct Handles {
  // As many connections as the cache keeps idle; the oldest beyond goes.
  static constexpr std::size_t KEPT_CONNECTIONS = 4;

  CURLM* multi = nullptr;
  // The origins ("scheme://host:port") of the kept connections, the one talked to last first.
  std::vector<std::string> origins;

  Handles();
  ~Handles();
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;

  // Notes a hop to the origin: its connection is now the one used last.
  void talked_to(std::string_view origin);
};

// The idle multi handles. A request takes an idle set connected to its origin, so a sequence of
// requests to one host keeps one connection whichever thread sends each; a callback that itself
// sends a request gets handles of its own. Not one per thread: a thread_local with a destructor can
// run after MinGW's emulated TLS has freed its storage.
class HandlePool {
 public:
  // The idle set that talked to the origin most recently among its origins (of those the one put
  // back last), else the one with the fewest connections to lose, else a new one.
  std::unique_ptr<Handles> take(std::string_view origin);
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
