// Proxies on 127.0.0.1 that play those of a school's or an office's network: a CONNECT proxy and
// a SOCKS proxy that record every connection they are asked for and join it to that port of
// 127.0.0.1, whatever host the client named, so nothing leaves the machine (or refuse each), and a
// proxy's port that takes no connection at all.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/raw_socket.hpp"

namespace orlune::test {

class FakeProxy {
 public:
  // Tunnels every CONNECT, or answers each with the refusal's status; a 407 asks for a login with
  // the challenge ("NTLM", "Basic realm=...").
  explicit FakeProxy(std::optional<int> refusal = std::nullopt,
                     std::string challenge = "Basic realm=\"proxy\"");
  ~FakeProxy();
  FakeProxy(const FakeProxy&) = delete;
  FakeProxy& operator=(const FakeProxy&) = delete;

  // "127.0.0.1:<port>", as a proxy setting names it.
  std::string address() const;
  int port() const;

  // The targets asked for so far ("127.0.0.1:8080"), in order of arrival.
  std::vector<std::string> tunnels() const;
  // The request heads so far, whole; anything but CONNECT is answered 405.
  std::vector<std::string> heads() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The versions a FakeSocks speaks.
enum class SocksVersions {
  FourAndFive,
  // Version 4 and 4a alone: a SOCKS5 greeting (its methods still recorded) ends the connection
  // without an answer.
  FourOnly,
};

// A SOCKS proxy of versions 4, 4a and 5, the last without a login: it joins every connection asked
// for, or answers each with the refusal's reply code (SOCKS5's: 5 is "connection refused"; a
// SOCKS4 client gets 91, "rejected").
class FakeSocks {
 public:
  explicit FakeSocks(std::optional<int> refusal = std::nullopt,
                     SocksVersions versions = SocksVersions::FourAndFive);
  ~FakeSocks();
  FakeSocks(const FakeSocks&) = delete;
  FakeSocks& operator=(const FakeSocks&) = delete;

  // "127.0.0.1:<port>"
  std::string address() const;
  int port() const;

  // The connections asked for so far, in order of arrival, each as "<version> <host>:<port>" with
  // the version "socks4", "socks4a" (a name for the proxy to resolve) or "socks5".
  std::vector<std::string> requests() const;
  // The login methods that each SOCKS5 client offered, as their bytes (0 none, 1 GSS-API, 2 a
  // name and password), also where the proxy does not speak version 5.
  std::vector<std::string> offered_methods() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A proxy's port that takes no connection at all, as where a firewall drops the packets: a listener
// whose queue is full of a connection it never accepts, so the system drops every further SYN and
// a client waits until its own connect time-out.
class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;

  // "127.0.0.1:<port>"
  std::string address() const;
  // Whether this system drops the SYN to a full queue (Linux does; Windows answers it with a reset,
  // which is a refusal): a probe's connection is still unanswered after a while far beyond what a
  // connection on loopback takes.
  bool drops() const { return drops_; }

 private:
  int port_ = 0;
  RawSocket listener_ = NO_SOCKET;
  RawSocket queued_ = NO_SOCKET;
  RawSocket probe_ = NO_SOCKET;
  bool drops_ = false;
};

// A port of 127.0.0.1 whose connections the system takes (into a listener's queue) and nothing
// ever answers or reads: a peer that waits for more than it was sent.
class MutePort {
 public:
  MutePort();
  ~MutePort();
  MutePort(const MutePort&) = delete;
  MutePort& operator=(const MutePort&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:<port>"
  std::string address() const;

 private:
  int port_ = 0;
  RawSocket listener_ = NO_SOCKET;
};

}  // namespace orlune::test
