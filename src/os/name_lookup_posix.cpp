/*
 * Asks getaddrinfo for stream addresses of any family and reports whether it gave at least one; an
 * empty name never resolves.
 */
#include <netdb.h>
#include <sys/socket.h>

#include "os/name_lookup.hpp"

namespace orlune::os {

bool system_resolves(const std::string& host) {
  if (host.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  const bool any = found != nullptr;
  ::freeaddrinfo(found);
  return any;
}

}  // namespace orlune::os
