// Winsock's headers come before windows.h (os/win32.hpp), which would pull in the old ones.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "os/name_lookup.hpp"
#include "os/win32.hpp"

namespace orlune::os {

bool system_resolves(const std::string& host) {
  if (host.empty()) return false;
  // Counted per call: the lookup may run before anything else started Winsock, or after it ended.
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* found = nullptr;
  const std::wstring name = win32::widen(host);
  const bool any = ::GetAddrInfoW(name.c_str(), nullptr, &hints, &found) == 0 && found != nullptr;
  if (found != nullptr) ::FreeAddrInfoW(found);
  ::WSACleanup();
  return any;
}

}  // namespace orlune::os
