// The systems that version-file rules, the Java runtime and the game start are built for.
#pragma once
#include <array>
#include <cstddef>
#include <string_view>

namespace orlune::version {

// One system: what version-file rules and the runtime query call it, its Java executables, the
// separator its JVM splits a class path at, and the longest command line it can start.
struct PlatformProfile {
  std::string_view os;    // the rules' "os"."name" and the runtime query's os
  std::string_view arch;  // the rules' "os"."arch" and the runtime query's architecture
  // What the runtime search looks for in a folder named "bin".
  std::string_view java_executable;
  // Started for the game instead, when the runtime has it beside java_executable: no console.
  std::string_view windowless_java;
  std::string_view classpath_separator;
  // The longest command line in UTF-16 units, the final NUL included; 0: no limit of its own.
  std::size_t command_line_max;
};

inline constexpr std::array<PlatformProfile, 3> PLATFORM_PROFILES{{
    {"windows", "x64", "java.exe", "javaw.exe", ";", 32767},
    {"linux", "x64", "java", "", ":", 0},
    {"linux", "aarch64", "java", "", ":", 0},
}};

inline constexpr const PlatformProfile& WINDOWS_X64_PROFILE = PLATFORM_PROFILES[0];
inline constexpr const PlatformProfile& LINUX_X64_PROFILE = PLATFORM_PROFILES[1];
inline constexpr const PlatformProfile& LINUX_AARCH64_PROFILE = PLATFORM_PROFILES[2];

// Chosen when the launcher is built; the rules, the Java runtime and the launch all read it.
#if defined(_WIN32)
inline constexpr const PlatformProfile& CURRENT_PLATFORM = WINDOWS_X64_PROFILE;
#elif defined(__linux__) && defined(__x86_64__)
inline constexpr const PlatformProfile& CURRENT_PLATFORM = LINUX_X64_PROFILE;
#elif defined(__linux__) && defined(__aarch64__)
inline constexpr const PlatformProfile& CURRENT_PLATFORM = LINUX_AARCH64_PROFILE;
#else
#error "no platform profile for this target"
#endif

}  // namespace orlune::version
