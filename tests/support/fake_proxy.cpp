#include "support/fake_proxy.hpp"

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "support/raw_socket.hpp"

namespace orlune::test {

namespace {

constexpr std::size_t LONGEST_HEAD = 16 * 1024;

// The head up to its blank line; nullopt when the client goes first or sends too much.
std::optional<std::string> read_head(RawSocket client) {
  std::string head;
  char byte = 0;
  while (!head.ends_with("\r\n\r\n")) {
    if (head.size() >= LONGEST_HEAD || !receive_byte(client, byte)) return std::nullopt;
    head.push_back(byte);
  }
  return head;
}

// The port of a "host:port" target; 0 when it has none.
int target_port(const std::string& target) {
  std::size_t colon = target.rfind(':');
  if (colon == std::string::npos) return 0;
  int port = 0;
  auto [end, error] = std::from_chars(target.data() + colon + 1, target.data() + target.size(), port);
  if (error != std::errc() || end != target.data() + target.size() || port <= 0 || port > 65535) return 0;
  return port;
}

// Copies what arrives on `from` to `to` until `from` ends.
void pump(RawSocket from, RawSocket to) {
  char buffer[16 * 1024];
  while (std::size_t got = receive_some(from, buffer, sizeof buffer)) {
    send_bytes(to, std::string_view(buffer, got));
  }
}

}  // namespace

struct FakeProxy::State {
  std::optional<int> refusal;
  std::string challenge;
  int port = 0;
  RawSocket listener = NO_SOCKET;
  std::atomic<bool> stopping{false};
  mutable std::mutex lock;
  std::vector<std::string> tunnels;
  std::vector<std::string> heads;
  std::set<RawSocket> open;
  std::vector<std::thread> connections;
  std::thread acceptor;

  // Whether the socket may be used further; false once the proxy stops.
  bool track(RawSocket socket) {
    std::lock_guard hold(lock);
    if (stopping) return false;
    open.insert(socket);
    return true;
  }
  void release(RawSocket socket) {
    {
      std::lock_guard hold(lock);
      open.erase(socket);
    }
    close_socket(socket);
  }

  void serve(RawSocket client) {
    auto head = read_head(client);
    if (!head) return release(client);
    std::string line = head->substr(0, head->find("\r\n"));
    std::string target;
    bool is_connect = line.starts_with("CONNECT ");
    if (is_connect) target = line.substr(8, line.find(' ', 8) - 8);
    {
      std::lock_guard hold(lock);
      heads.push_back(*head);
      if (is_connect) tunnels.push_back(target);
    }
    if (!is_connect) {
      send_bytes(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return release(client);
    }
    if (refusal) {
      std::string asks = *refusal == 407 ? fmt::format("Proxy-Authenticate: {}\r\n", challenge) : "";
      send_bytes(client,
                 fmt::format("HTTP/1.1 {} Refused\r\n{}Content-Length: 0\r\nConnection: close\r\n\r\n",
                             *refusal, asks));
      return release(client);
    }
    int port = target_port(target);
    RawSocket peer = port == 0 ? NO_SOCKET : connect_to_loopback(port);
    if (peer == NO_SOCKET || !track(peer)) {
      if (peer != NO_SOCKET) close_socket(peer);
      send_bytes(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return release(client);
    }
    send_bytes(client, "HTTP/1.1 200 Connection established\r\n\r\n");
    std::thread back([&] {
      pump(peer, client);
      shut_down(client);
    });
    pump(client, peer);
    shut_down(peer);
    back.join();
    release(peer);
    release(client);
  }
};

FakeProxy::FakeProxy(std::optional<int> refusal, std::string challenge) : state_(std::make_unique<State>()) {
  state_->refusal = refusal;
  state_->challenge = std::move(challenge);
  state_->listener = listen_on_loopback(16, state_->port);
  if (state_->listener == NO_SOCKET) throw std::runtime_error("fake proxy could not listen");
  State* state = state_.get();
  state_->acceptor = std::thread([state] {
    while (true) {
      RawSocket client = accept_connection(state->listener);
      if (client == NO_SOCKET) return;
      if (!state->track(client)) {
        close_socket(client);
        return;
      }
      std::lock_guard hold(state->lock);
      state->connections.emplace_back([state, client] { state->serve(client); });
    }
  });
}

FakeProxy::~FakeProxy() {
  {
    std::lock_guard hold(state_->lock);
    state_->stopping = true;
    // Ends every tunnel: both pumps of a connection see the end of their stream.
    for (RawSocket socket : state_->open) shut_down(socket);
  }
  // A connection of its own wakes the accept (closing the listener does not on Windows).
  RawSocket waker = connect_to_loopback(state_->port);
  state_->acceptor.join();
  if (waker != NO_SOCKET) close_socket(waker);
  close_socket(state_->listener);
  for (auto& connection : state_->connections) connection.join();
}

std::string FakeProxy::address() const {
  return fmt::format("127.0.0.1:{}", state_->port);
}

int FakeProxy::port() const {
  return state_->port;
}

std::vector<std::string> FakeProxy::tunnels() const {
  std::lock_guard hold(state_->lock);
  return state_->tunnels;
}

std::vector<std::string> FakeProxy::heads() const {
  std::lock_guard hold(state_->lock);
  return state_->heads;
}

}  // namespace orlune::test
