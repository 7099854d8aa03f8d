#include <windows.h>

#include "os/long_path_policy.hpp"

namespace orlune::os {

namespace {

// Windows 10 1607 and later: true when the policy is on and this program's manifest declares
// longPathAware. Wine does not export it.
using LongPathsQuery = BOOLEAN(WINAPI*)();

bool policy_value_set() {
  DWORD value = 0;
  DWORD size = sizeof value;
  LSTATUS status = ::RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\FileSystem",
                                  L"LongPathsEnabled", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return status == ERROR_SUCCESS && value != 0;
}

}  // namespace

PathLimits system_path_limits() {
  bool enabled = false;
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  void* found =
      ntdll != nullptr ? reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlAreLongPathsEnabled")) : nullptr;
  if (found != nullptr) {
    enabled = reinterpret_cast<LongPathsQuery>(found)() != FALSE;
  } else {
    enabled = policy_value_set();
  }
  return {.long_paths_enabled = enabled, .java_held_to_max_path = true};
}

std::size_t path_units(const std::filesystem::path& path) {
  return path.native().size();
}

}  // namespace orlune::os
