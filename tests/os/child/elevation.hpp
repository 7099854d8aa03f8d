// Whether this process has administrator rights: an elevated token on Windows, root on POSIX. The
// child program and the tests both ask.
#pragma once
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace orlune::test {

inline bool process_is_elevated() {
#ifdef _WIN32
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  bool is = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
            elevation.TokenIsElevated != 0;
  ::CloseHandle(token);
  return is;
#else
  return ::geteuid() == 0;
#endif
}

}  // namespace orlune::test
