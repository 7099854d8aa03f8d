// Whether a SOCKS proxy speaks version 5, for a program that speaks SOCKS itself and can reach a
// name through the proxy only with that version (Java).
#pragma once
#include <stop_token>
#include <string>

namespace orlune::net {

enum class SocksGreeting {
  Accepted,     // answered 05 00: SOCKS5 without a login
  Refused,      // connected, and answered otherwise, closed, or kept silent until the limit
  Unreachable,  // no connection: its name did not resolve, its port refused or took none in time
  Stopped,
};

// Connects to the proxy ("host" as in an address, an IPv6 literal in brackets) and offers it
// SOCKS5's "no login" method (05 01 00), never through another proxy; the connection and the
// answer together take at most the connect limit, and a stop ends them at once.
SocksGreeting greet_socks5(const std::string& host, const std::string& port, std::stop_token stop = {});

}  // namespace orlune::net
