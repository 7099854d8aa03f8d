// The system that version-file rules are evaluated for.
#pragma once
#include <string_view>

namespace orlune::version {

// The one system that version-file rules are evaluated for, the name of its Java executable and
// the separator its JVM splits a class path at.
struct PlatformProfile {
  std::string_view os;
  std::string_view arch;
  std::string_view java_executable;
  std::string_view classpath_separator;
};

inline constexpr PlatformProfile WINDOWS_X64_PROFILE{"windows", "x64", "java.exe", ";"};
inline constexpr PlatformProfile LINUX_X64_PROFILE{"linux", "x64", "java", ":"};
inline constexpr PlatformProfile LINUX_AARCH64_PROFILE{"linux", "aarch64", "java", ":"};

// Chosen when the launcher is built; the rules, the Java runtime and the launch all read it.
#if defined(_WIN32)
inline constexpr PlatformProfile CURRENT_PLATFORM = WINDOWS_X64_PROFILE;
#elif defined(__linux__) && defined(__x86_64__)
inline constexpr PlatformProfile CURRENT_PLATFORM = LINUX_X64_PROFILE;
#elif defined(__linux__) && defined(__aarch64__)
inline constexpr PlatformProfile CURRENT_PLATFORM = LINUX_AARCH64_PROFILE;
#else
#error "no platform profile for this target"
#endif

}  // namespace orlune::version
