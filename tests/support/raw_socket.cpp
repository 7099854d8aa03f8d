/*
 * Thin blocking TCP helpers over BSD sockets and Winsock, all on IPv4 loopback, with RawSocket as
 * the portable handle and NO_SOCKET for any failure. Each function that makes a socket first calls
 * started(), which on Windows runs WSAStartup once per process. The other functions convert the
 * handle with native() and end quietly on errors. RefusedPort binds a loopback port without
 * listening, so connections to it are refused, and turns on loopback HTTP in the endpoints.
 */
#include "support/raw_socket.hpp"

#include <stdexcept>
#include <utility>

#include "config/config.hpp"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace orlune::test {

namespace {

#ifdef _WIN32
using Length = int;
constexpr int SEND_FLAGS = 0;
constexpr int SHUT_BOTH = SD_BOTH;

bool started() {
  // The static is initialised once, under the language's thread-safe rule, and the outcome is
  // reused by every later call.
  static const bool ok = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ok;
}
#else
using Length = socklen_t;
// MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
constexpr int SHUT_BOTH = SHUT_RDWR;

bool started() {
  return true;
}
#endif

// Maps the platform's failure value, INVALID_SOCKET or a negative descriptor, to NO_SOCKET.
RawSocket from_native(auto native) {
#ifdef _WIN32
  return native == INVALID_SOCKET ? NO_SOCKET : static_cast<RawSocket>(native);
#else
  return native < 0 ? NO_SOCKET : static_cast<RawSocket>(native);
#endif
}

auto native(RawSocket socket) {
#ifdef _WIN32
  return static_cast<SOCKET>(socket);
#else
  return static_cast<int>(socket);
#endif
}

}  // namespace

RawSocket listen_on_loopback(int backlog, int& port) {
  if (!started()) return NO_SOCKET;
  RawSocket listener = from_native(::socket(AF_INET, SOCK_STREAM, 0));
  if (listener == NO_SOCKET) return NO_SOCKET;
  // The zeroed port 0 lets the system pick one, and getsockname reads the choice back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Length length = sizeof address;
  if (::bind(native(listener), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(native(listener), backlog) != 0 ||
      ::getsockname(native(listener), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // On any failure the socket is closed and `port` is left unwritten.
    close_socket(listener);
    return NO_SOCKET;
  }
  port = ntohs(address.sin_port);
  return listener;
}

RawSocket accept_connection(RawSocket listener) {
  // Blocks until a client connects; the null address arguments drop the peer's address.
  return from_native(::accept(native(listener), nullptr, nullptr));
}

RawSocket connect_to_loopback(int port) {
  if (!started()) return NO_SOCKET;
  RawSocket socket = from_native(::socket(AF_INET, SOCK_STREAM, 0));
  if (socket == NO_SOCKET) return NO_SOCKET;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A port above 65535 wraps in the 16-bit cast.
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(native(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close_socket(socket);
    return NO_SOCKET;
  }
  return socket;
}

bool receive_byte(RawSocket socket, char& byte) {
  // True only when exactly one byte came: an orderly close (0) and an error (-1) both give false.
  return ::recv(native(socket), &byte, 1, 0) == 1;
}

std::size_t receive_some(RawSocket socket, char* buffer, std::size_t size) {
  auto got = ::recv(native(socket), buffer, static_cast<int>(size), 0);
  // Close and error both give 0, so callers cannot tell them apart.
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

void send_bytes(RawSocket socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take fewer bytes than offered, so the loop resends the rest; an error or a zero
    // stops it silently.
    auto sent = ::send(native(socket), bytes.data(), static_cast<int>(bytes.size()), SEND_FLAGS);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

void shut_down(RawSocket socket) {
  ::shutdown(native(socket), SHUT_BOTH);
}

void close_socket(RawSocket socket) {
#ifdef _WIN32
  ::closesocket(native(socket));
#else
  ::close(native(socket));
#endif
}

RefusedPort::RefusedPort() {
  if (!started()) throw std::runtime_error("sockets do not start");
  socket_ = from_native(::socket(AF_INET, SOCK_STREAM, 0));
  if (socket_ == NO_SOCKET) throw std::runtime_error("no socket for a refused port");
#ifdef _WIN32
  // Without it a later bind with SO_REUSEADDR could share the port.
  BOOL exclusive = TRUE;
  ::setsockopt(native(socket_), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
#endif
  // The port is bound but never listened on, which is what makes connections to it be refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Length length = sizeof address;
  if (::bind(native(socket_), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(native(socket_), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close_socket(socket_);
    throw std::runtime_error("no port to hold refused");
  }
  port_ = ntohs(address.sin_port);
  // As for a plain fake server: the client must get as far as connecting, to be refused there.
  config::Endpoints endpoints = config::endpoints();
  // Without this, the client would stop before ever connecting to the loopback address.
  endpoints.allow_loopback_http = true;
  config::set_endpoints_for_test(std::move(endpoints));
}

RefusedPort::~RefusedPort() {
  close_socket(socket_);
}

std::string RefusedPort::address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::string RefusedPort::url(std::string_view path) const {
  return "http://" + address() + std::string(path);
}

}  // namespace orlune::test
