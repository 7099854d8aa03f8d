// The first connection to an https origin opens alone. Hops that start together would otherwise
// all make a full TLS handshake, since none has yet left a session in the shared cache; waiting
// for the first one's answer lets the others resume its session. Internal to src/net/.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "net/request.hpp"

namespace orlune::net {

// The longest a hop waits for another's first connection: as long as that one may take to connect.
// Its answer may be slower than that; then the waiting hops stop waiting for it.
inline constexpr std::chrono::milliseconds FIRST_CONNECTION_WAIT = CONNECT_TIMEOUT;

// The origin whose gate a hop to the origin ("scheme://host:port") passes: https, where the hop's
// handles hold no connection (their origins); empty when the hop passes none.
std::string gated_origin(const std::vector<std::string>& held_origins, const std::string& origin);

// What each origin's first connection has come to.
class FirstConnectionGate {
 public:
  enum class Turn {
    Go,       // the origin answered before, or the wait ended: connect
    Open,     // connect as the origin's opener, then tell answered(), opener_failed() or opener_left()
    Stopped,  // the stop ended the wait
  };
  struct Passage {
    Turn turn = Turn::Go;
    // How long the hop waited before a connection to the origin was made: it counts against the
    // hop's connect limit, so that a host that takes no connection costs a waiter no more time
    // than a lone hop.
    std::chrono::steady_clock::duration unreached{};
  };

  explicit FirstConnectionGate(std::chrono::milliseconds longest_wait = FIRST_CONNECTION_WAIT);

  // Waits while another hop opens the origin's first connection, until its answer begins, it fails
  // (then every waiter goes), it leaves (then the first waiter to see it opens), the stop, the
  // deadline or the longest wait. Never once the origin answered.
  Passage enter(const std::string& origin, std::optional<std::chrono::steady_clock::time_point> deadline,
                std::stop_token stop);
  // An answer began on a new connection: the origin is warm and nobody waits for it any more.
  void answered(const std::string& origin);
  // The opener's connection is made, TLS included; its answer may still take long.
  void opener_connected(const std::string& origin);
  // The opener's connection or handshake failed: the origin is not known to work, so every waiter
  // goes on as a lone hop would, instead of failing one after another.
  void opener_failed(const std::string& origin);
  // The opener left without an answer and with no failure of the origin's (a stop, or it never
  // connected): the next hop opens.
  void opener_left(const std::string& origin);
  // A new connection to a warm origin got no answer: its sessions may be gone with the network it
  // was made on, so the next new connection opens alone again.
  void connection_failed(const std::string& origin);
  // Test-only: every origin as if never connected to.
  void forget_all();

 private:
  struct Origin {
    bool warm = false;
    bool opening = false;
    // When the present opener's connection was made.
    std::optional<std::chrono::steady_clock::time_point> reached;
    // Openers that failed so far: a waiter that sees the count move goes on.
    std::uint64_t failures = 0;
  };
  const std::chrono::milliseconds longest_wait_;
  std::mutex lock_;
  std::condition_variable changed_;
  // Entries are never erased: a waiter holds a reference across its wait.
  std::map<std::string, Origin, std::less<>> origins_;
};

// The process's gate; never destroyed, as threads may still send requests while the process ends.
FirstConnectionGate& first_connection_gate();

// One hop's part at its origin's gate, from before it connects to its end.
class FirstConnectionTurn {
 public:
  // Takes the turn at the origin (none when it is empty), waiting as enter() says.
  FirstConnectionTurn(FirstConnectionGate& gate, std::string origin,
                      std::optional<std::chrono::steady_clock::time_point> deadline, std::stop_token stop);
  // An opener that leaves before its hop ended hands over.
  ~FirstConnectionTurn();
  FirstConnectionTurn(const FirstConnectionTurn&) = delete;
  FirstConnectionTurn& operator=(const FirstConnectionTurn&) = delete;

  // The stop ended the wait: the hop must not connect.
  bool stopped() const { return stopped_; }
  // The hop opens the origin's first connection.
  bool opener() const { return opener_; }
  // The connect limit left to the hop: the time it waited before the origin was reached counts
  // against the full one. Never 0, which curl reads as its default.
  std::chrono::milliseconds connect_limit(std::chrono::milliseconds full) const;
  // The hop's connection is made, TLS included.
  void connected();
  // The hop's first answer began: its connection works and has read what session its server gave
  // (TLS 1.3 sends it after the handshake, read with the answer's first bytes).
  void answer_began();
  // The hop ended. Without an answer, an opener that failed (not one the stop ended) lets every
  // waiter go, one that the stop ended hands over; a new connection that failed makes the origin
  // cold.
  void hop_ended(bool by_stop);

 private:
  FirstConnectionGate& gate_;
  std::string origin_;  // empty: no part at any gate
  std::chrono::steady_clock::duration unreached_{};
  bool opener_ = false;
  bool connected_ = false;
  bool answered_ = false;
  bool stopped_ = false;
  bool done_ = false;
};

}  // namespace orlune::net
