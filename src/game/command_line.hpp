// The Java command line of the game, built from the merged version description.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "game/start.hpp"
#include "version/platform_profile.hpp"
#include "version/version.hpp"

namespace orlune::game {

inline constexpr std::string_view LAUNCHER_NAME = "ORLUNE Launcher";
// The product name, not the version number.
inline constexpr std::string_view LAUNCHER_VERSION_TEXT = "ORLUNE";

inline constexpr std::array<std::string_view, 6> GC_FLAGS = {
    "-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC",
    "-XX:G1NewSizePercent=20",          "-XX:G1ReservePercent=20",
    "-XX:MaxGCPauseMillis=50",          "-XX:G1HeapRegionSize=32M"};

// What a command line is built for, besides the version description.
struct CommandLineInputs {
  std::filesystem::path install_dir;
  LaunchCredentials credentials;
  std::uint32_t memory_gb = 6;
  std::string server_address;
};

// memoryGb times 1024, held at the largest 32-bit value instead of wrapping.
std::uint32_t memory_mib(std::uint32_t memory_gb);

// <install>/versions/<id>/<id>-natives.
std::filesystem::path natives_dir(const std::filesystem::path& install, std::string_view version_id);

// Every argument after the program: heap flags, the version's JVM arguments (logging last), the
// library-directory flag unless one is there, the GC flags, the main class, the version's game
// arguments, then the quick-play pair. Files are not checked here.
std::vector<std::string> game_arguments(const version::VersionInfo& version, const CommandLineInputs& inputs,
                                        const version::PlatformProfile& platform = version::CURRENT_PLATFORM);

// The arguments joined by blanks, every occurrence of a non-empty token written as "***".
std::string masked_command_line(const std::vector<std::string>& arguments, std::string_view token);

}  // namespace orlune::game
