#include "support/fake_proxy.hpp"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace orlune::test {

namespace {

constexpr std::size_t LONGEST_HEAD = 16 * 1024;
// A SOCKS4 user id or host name.
constexpr std::size_t LONGEST_NAME = 1024;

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

// Exactly `count` bytes; nullopt when the stream ends first.
std::optional<std::string> receive_exactly(RawSocket socket, std::size_t count) {
  std::string bytes;
  char byte = 0;
  while (bytes.size() < count) {
    if (!receive_byte(socket, byte)) return std::nullopt;
    bytes.push_back(byte);
  }
  return bytes;
}

// The bytes before the next NUL; nullopt when the stream ends first or they are too many.
std::optional<std::string> receive_until_nul(RawSocket socket) {
  std::string bytes;
  char byte = 0;
  while (true) {
    if (bytes.size() > LONGEST_NAME || !receive_byte(socket, byte)) return std::nullopt;
    if (byte == '\0') return bytes;
    bytes.push_back(byte);
  }
}

unsigned byte_at(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]);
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

// What every fake proxy shares: a listener on 127.0.0.1 and a thread per connection, which runs the
// proxy's own part; its end ends every connection still open.
class Relays {
 public:
  // Runs on the connection's thread; the client is closed after it.
  using Serve = std::function<void(RawSocket client)>;

  explicit Relays(Serve serve) : serve_(std::move(serve)) {
    listener_ = listen_on_loopback(16, port_);
    if (listener_ == NO_SOCKET) throw std::runtime_error("fake proxy could not listen");
    acceptor_ = std::thread([this] {
      while (true) {
        RawSocket client = accept_connection(listener_);
        if (client == NO_SOCKET) return;
        if (!track(client)) {
          close_socket(client);
          return;
        }
        std::lock_guard hold(lock_);
        connections_.emplace_back([this, client] {
          serve_(client);
          release(client);
        });
      }
    });
  }

  ~Relays() {
    {
      std::lock_guard hold(lock_);
      stopping_ = true;
      // Ends every relay: both pumps of a connection see the end of their stream.
      for (RawSocket socket : open_) shut_down(socket);
    }
    // A connection of its own wakes the accept (closing the listener does not on Windows).
    RawSocket waker = connect_to_loopback(port_);
    acceptor_.join();
    if (waker != NO_SOCKET) close_socket(waker);
    close_socket(listener_);
    for (auto& connection : connections_) connection.join();
  }

  Relays(const Relays&) = delete;
  Relays& operator=(const Relays&) = delete;

  int port() const { return port_; }

  // Whether the socket may be used further; false once the proxy stops.
  bool track(RawSocket socket) {
    std::lock_guard hold(lock_);
    if (stopping_) return false;
    open_.insert(socket);
    return true;
  }

  void release(RawSocket socket) {
    {
      std::lock_guard hold(lock_);
      open_.erase(socket);
    }
    close_socket(socket);
  }

  // A tracked connection to the port of 127.0.0.1; NO_SOCKET when there is none.
  RawSocket connect_peer(int port) {
    RawSocket peer = port == 0 ? NO_SOCKET : connect_to_loopback(port);
    if (peer != NO_SOCKET && !track(peer)) {
      close_socket(peer);
      return NO_SOCKET;
    }
    return peer;
  }

  // Copies both ways between the client and the peer until both are done; the peer is closed then.
  void join(RawSocket client, RawSocket peer) {
    std::thread back([&] {
      pump(peer, client);
      shut_down(client);
    });
    pump(client, peer);
    shut_down(peer);
    back.join();
    release(peer);
  }

 private:
  Serve serve_;
  int port_ = 0;
  RawSocket listener_ = NO_SOCKET;
  std::mutex lock_;
  bool stopping_ = false;
  std::set<RawSocket> open_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace

struct FakeProxy::State {
  std::optional<int> refusal;
  std::string challenge;
  mutable std::mutex lock;
  std::vector<std::string> tunnels;
  std::vector<std::string> heads;
  // Last: its connections end before what they record in goes.
  std::unique_ptr<Relays> relays;

  void serve(RawSocket client) {
    auto head = read_head(client);
    if (!head) return;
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
      return;
    }
    if (refusal) {
      std::string asks = *refusal == 407 ? fmt::format("Proxy-Authenticate: {}\r\n", challenge) : "";
      send_bytes(client,
                 fmt::format("HTTP/1.1 {} Refused\r\n{}Content-Length: 0\r\nConnection: close\r\n\r\n",
                             *refusal, asks));
      return;
    }
    RawSocket peer = relays->connect_peer(target_port(target));
    if (peer == NO_SOCKET) {
      send_bytes(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    send_bytes(client, "HTTP/1.1 200 Connection established\r\n\r\n");
    relays->join(client, peer);
  }
};

FakeProxy::FakeProxy(std::optional<int> refusal, std::string challenge) : state_(std::make_unique<State>()) {
  state_->refusal = refusal;
  state_->challenge = std::move(challenge);
  State* state = state_.get();
  state_->relays = std::make_unique<Relays>([state](RawSocket client) { state->serve(client); });
}

FakeProxy::~FakeProxy() {
  state_->relays.reset();
}

std::string FakeProxy::address() const {
  return fmt::format("127.0.0.1:{}", state_->relays->port());
}

int FakeProxy::port() const {
  return state_->relays->port();
}

std::vector<std::string> FakeProxy::tunnels() const {
  std::lock_guard hold(state_->lock);
  return state_->tunnels;
}

std::vector<std::string> FakeProxy::heads() const {
  std::lock_guard hold(state_->lock);
  return state_->heads;
}

struct FakeSocks::State {
  std::optional<int> refusal;
  SocksVersions versions = SocksVersions::FourAndFive;
  mutable std::mutex lock;
  std::vector<std::string> requests;
  std::vector<std::string> offered_methods;
  std::unique_ptr<Relays> relays;

  void record(std::string request) {
    std::lock_guard hold(lock);
    requests.push_back(std::move(request));
  }

  void serve(RawSocket client) {
    auto version = receive_exactly(client, 1);
    if (!version) return;
    if (byte_at(*version, 0) == 5) serve_version_5(client);
    if (byte_at(*version, 0) == 4) serve_version_4(client);
  }

  // RFC 1928: methods, the choice of one, the request, the reply.
  void serve_version_5(RawSocket client) {
    auto count = receive_exactly(client, 1);
    if (!count) return;
    auto methods = receive_exactly(client, byte_at(*count, 0));
    if (!methods) return;
    {
      std::lock_guard hold(lock);
      offered_methods.push_back(*methods);
    }
    if (versions == SocksVersions::FourOnly) return;  // read as no request of its own
    if (methods->find('\0') == std::string::npos) {
      send_bytes(client, "\x05\xff");  // no acceptable method
      return;
    }
    send_bytes(client, std::string("\x05\x00", 2));
    // Version, command, a reserved byte, the address's type.
    auto request = receive_exactly(client, 4);
    if (!request) return;
    std::string host;
    if (byte_at(*request, 3) == 1) {
      auto address = receive_exactly(client, 4);
      if (!address) return;
      host = fmt::format("{}.{}.{}.{}", byte_at(*address, 0), byte_at(*address, 1), byte_at(*address, 2),
                         byte_at(*address, 3));
    } else if (byte_at(*request, 3) == 3) {
      auto length = receive_exactly(client, 1);
      auto name = length ? receive_exactly(client, byte_at(*length, 0)) : std::nullopt;
      if (!name) return;
      host = *name;
    } else if (byte_at(*request, 3) == 4) {
      auto address = receive_exactly(client, 16);
      if (!address) return;
      host = "[";
      for (std::size_t at = 0; at < 16; at += 2) {
        host +=
            fmt::format("{}{:x}", at == 0 ? "" : ":", byte_at(*address, at) << 8 | byte_at(*address, at + 1));
      }
      host += "]";
    } else {
      return;
    }
    auto port_bytes = receive_exactly(client, 2);
    if (!port_bytes) return;
    const unsigned port = byte_at(*port_bytes, 0) << 8 | byte_at(*port_bytes, 1);
    record(fmt::format("socks5 {}:{}", host, port));
    auto reply = [&](unsigned code) {
      std::string bytes("\x05\x00\x00\x01\x7f\x00\x00\x01", 8);
      bytes[1] = static_cast<char>(code);
      send_bytes(client, bytes + *port_bytes);
    };
    if (byte_at(*request, 1) != 1) return reply(7);  // only CONNECT
    if (refusal) return reply(static_cast<unsigned>(*refusal));
    RawSocket peer = relays->connect_peer(static_cast<int>(port));
    if (peer == NO_SOCKET) return reply(5);
    reply(0);
    relays->join(client, peer);
  }

  // SOCKS4 and its 4a: the request (a user id, then for 4a the host's name), the reply.
  void serve_version_4(RawSocket client) {
    // Command, port, address.
    auto request = receive_exactly(client, 7);
    if (!request || !receive_until_nul(client)) return;
    const unsigned port = byte_at(*request, 1) << 8 | byte_at(*request, 2);
    // 0.0.0.x with x other than 0: the name follows.
    const bool named = byte_at(*request, 3) == 0 && byte_at(*request, 4) == 0 && byte_at(*request, 5) == 0 &&
                       byte_at(*request, 6) != 0;
    std::string host = fmt::format("{}.{}.{}.{}", byte_at(*request, 3), byte_at(*request, 4),
                                   byte_at(*request, 5), byte_at(*request, 6));
    if (named) {
      auto name = receive_until_nul(client);
      if (!name) return;
      host = *name;
    }
    record(fmt::format("{} {}:{}", named ? "socks4a" : "socks4", host, port));
    auto reply = [&](unsigned code) {
      std::string bytes("\x00\x00", 2);
      bytes[1] = static_cast<char>(code);
      send_bytes(client, bytes + request->substr(1, 6));
    };
    constexpr unsigned GRANTED = 90;
    constexpr unsigned REJECTED = 91;
    if (byte_at(*request, 0) != 1 || refusal) return reply(REJECTED);
    RawSocket peer = relays->connect_peer(static_cast<int>(port));
    if (peer == NO_SOCKET) return reply(REJECTED);
    reply(GRANTED);
    relays->join(client, peer);
  }
};

FakeSocks::FakeSocks(std::optional<int> refusal, SocksVersions versions) : state_(std::make_unique<State>()) {
  state_->refusal = refusal;
  state_->versions = versions;
  State* state = state_.get();
  state_->relays = std::make_unique<Relays>([state](RawSocket client) { state->serve(client); });
}

FakeSocks::~FakeSocks() {
  state_->relays.reset();
}

std::string FakeSocks::address() const {
  return fmt::format("127.0.0.1:{}", state_->relays->port());
}

int FakeSocks::port() const {
  return state_->relays->port();
}

std::vector<std::string> FakeSocks::requests() const {
  std::lock_guard hold(state_->lock);
  return state_->requests;
}

std::vector<std::string> FakeSocks::offered_methods() const {
  std::lock_guard hold(state_->lock);
  return state_->offered_methods;
}

namespace {

// Starts a connection to the port of 127.0.0.1 without waiting for it and gives whether an answer
// (the connection made, or refused) came within the time; the socket stays open either way.
bool answered_within(int port, std::chrono::milliseconds time, RawSocket& socket) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
#ifdef _WIN32
  SOCKET native = ::socket(AF_INET, SOCK_STREAM, 0);
  if (native == INVALID_SOCKET) throw std::runtime_error("no socket for a probe");
  socket = static_cast<RawSocket>(native);
  u_long waits_not = 1;
  ::ioctlsocket(native, FIONBIO, &waits_not);
  if (::connect(native, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
  if (::WSAGetLastError() != WSAEWOULDBLOCK) return true;
  fd_set made;
  fd_set failed;
  FD_ZERO(&made);
  FD_ZERO(&failed);
  FD_SET(native, &made);
  FD_SET(native, &failed);
  timeval wait{0, static_cast<long>(std::chrono::microseconds(time).count())};
  wait.tv_sec = wait.tv_usec / 1000000;
  wait.tv_usec %= 1000000;
  return ::select(0, nullptr, &made, &failed, &wait) > 0;
#else
  int native = ::socket(AF_INET, SOCK_STREAM, 0);
  if (native < 0) throw std::runtime_error("no socket for a probe");
  socket = static_cast<RawSocket>(native);
  ::fcntl(native, F_SETFL, ::fcntl(native, F_GETFL) | O_NONBLOCK);
  if (::connect(native, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
  if (errno != EINPROGRESS) return true;
  pollfd waiting{native, POLLOUT, 0};
  return ::poll(&waiting, 1, static_cast<int>(time.count())) > 0;
#endif
}

}  // namespace

SilentPort::SilentPort() {
  // A queue of one: the connection below fills it.
  listener_ = listen_on_loopback(0, port_);
  if (listener_ == NO_SOCKET) throw std::runtime_error("no listener for a silent port");
  queued_ = connect_to_loopback(port_);
  if (queued_ == NO_SOCKET) throw std::runtime_error("the silent port's queue could not be filled");
  drops_ = !answered_within(port_, std::chrono::milliseconds(500), probe_);
}

SilentPort::~SilentPort() {
  close_socket(probe_);
  close_socket(queued_);
  close_socket(listener_);
}

std::string SilentPort::address() const {
  return fmt::format("127.0.0.1:{}", port_);
}

MutePort::MutePort() {
  listener_ = listen_on_loopback(16, port_);
  if (listener_ == NO_SOCKET) throw std::runtime_error("no listener for a mute port");
}

MutePort::~MutePort() {
  close_socket(listener_);
}

std::string MutePort::address() const {
  return fmt::format("127.0.0.1:{}", port_);
}

}  // namespace orlune::test
