// CPU seconds (user and system) of a process, for benchmarks that set the launcher beside curl.
#pragma once
#include <sys/resource.h>
#include <sys/time.h>

namespace orlune::bench {

inline double cpu_seconds(const struct rusage& usage) {
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// This process's own, its threads included.
inline double own_cpu_seconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return cpu_seconds(usage);
}

}  // namespace orlune::bench
