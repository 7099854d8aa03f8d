#include "support/wine.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace orlune::test {

bool under_wine() {
#ifdef _WIN32
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace orlune::test
