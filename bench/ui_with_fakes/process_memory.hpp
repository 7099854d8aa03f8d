// What the window benchmarks share: the Qt platform they draw on and the process's memory.
#pragma once
#ifdef _WIN32
#include <windows.h>
// windows.h first: psapi.h needs its definitions.
#include <psapi.h>
#else
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>
#endif

namespace orlune::bench {

#ifdef _WIN32
// The windows plugin, as the launcher's window: offscreen Qt here would set text with FreeType, not
// the system's font engine. It needs a display (under Wine, wine-run --display).
inline constexpr const char* QT_PLATFORM = "windows";

inline PROCESS_MEMORY_COUNTERS memory_counters() {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters))) return {};
  return counters;
}

// The working set now and its peak, in MB.
inline double resident_mb() {
  return static_cast<double>(memory_counters().WorkingSetSize) / (1024.0 * 1024.0);
}
inline double peak_resident_mb() {
  return static_cast<double>(memory_counters().PeakWorkingSetSize) / (1024.0 * 1024.0);
}
#else
inline constexpr const char* QT_PLATFORM = "offscreen";

// The resident set now and its peak, in MB.
inline double resident_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}
inline double peak_resident_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}
#endif

}  // namespace orlune::bench
