// Plain TCP sockets on 127.0.0.1 for peers that write bytes no HTTP library would send; the same
// calls over BSD sockets and Winsock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orlune::test {

// A socket handle; NO_SOCKET when there is none.
using RawSocket = std::intptr_t;
inline constexpr RawSocket NO_SOCKET = -1;

// A socket listening on a free port of 127.0.0.1; NO_SOCKET when that fails.
RawSocket listen_on_loopback(int backlog, int& port);

// The next connection; NO_SOCKET on an error. Closing or shutting down the listener does not wake
// a waiting accept on Windows: connect to it instead (connect_to_loopback).
RawSocket accept_connection(RawSocket listener);

// A connection to the port on 127.0.0.1; NO_SOCKET when that fails.
RawSocket connect_to_loopback(int port);

// One byte; false at the end of the stream or on an error.
bool receive_byte(RawSocket socket, char& byte);

// Up to `size` bytes as they arrive; 0 at the end of the stream or on an error.
std::size_t receive_some(RawSocket socket, char* buffer, std::size_t size);

// Sends the bytes as far as the peer takes them (a closed peer raises no signal).
void send_bytes(RawSocket socket, std::string_view bytes);

// Ends both directions of a connection, which wakes a thread blocked in receive.
void shut_down(RawSocket socket);

void close_socket(RawSocket socket);

// A port of 127.0.0.1 that refuses every connection for the object's life: bound, never listened
// on. A freed port could be taken by a server of a test running in parallel; this one cannot.
// Like a plain FakeServer, it lets the client send plain http to loopback.
class RefusedPort {
 public:
  RefusedPort();
  ~RefusedPort();
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;

  int port() const { return port_; }
  // 127.0.0.1:<port>
  std::string address() const;
  // http://127.0.0.1:<port> followed by the path.
  std::string url(std::string_view path = "/") const;

 private:
  RawSocket socket_ = NO_SOCKET;
  int port_ = 0;
};

}  // namespace orlune::test
