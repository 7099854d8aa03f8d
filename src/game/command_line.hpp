// The Java command line of the game, built from the merged version description.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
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

// The most that all arguments of one start may add up to, in bytes with their separators; a real
// one is some tens of KiB. A version whose arguments expand past it is refused.
inline constexpr std::size_t COMMAND_LINE_MAX_BYTES = std::size_t{1} << 20;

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

// The game's arguments after the program; the first `jvm_count` are Java's own, up to the main class.
struct GameArguments {
  std::vector<std::string> all;
  std::size_t jvm_count = 0;
};

// Every argument after the program: heap flags, the version's JVM arguments (logging last), the
// library-directory flag unless one is there, the GC flags, the main class, the version's game
// arguments, then the quick-play pair. Paths are in a form that Java, run in the install folder,
// reads in the system's code page (os::child_path_text; the natives folder only in a full form,
// os::child_full_path_text); a path without one, or a class-path file in a folder whose name ends
// with "!", gives that text. Files are not checked here. Arguments past COMMAND_LINE_MAX_BYTES give
// the version file's error text.
Result<GameArguments> game_arguments(const version::VersionInfo& version, const CommandLineInputs& inputs,
                                     const version::PlatformProfile& platform = version::CURRENT_PLATFORM);

// The Java that starts the game: the platform's windowless Java beside `java` when the runtime has
// it (javaw.exe on Windows), else `java` itself.
std::filesystem::path game_java(const std::filesystem::path& java,
                                const version::PlatformProfile& platform = version::CURRENT_PLATFORM);

// The length in UTF-16 units of the command line that the OS layer's Windows form writes: the
// program in quotes, then each argument, quoted as CommandLineToArgvW reads it back when needed.
std::size_t windows_command_line_length(const std::filesystem::path& program,
                                        const std::vector<std::string>& arguments);

// Where the game's Java arguments go when the command line would be too long, in the install folder.
inline constexpr std::string_view JVM_ARGUMENT_FILE = ".orlune-jvm-arguments";

// A Java argument file (read by the Java launcher as "@file") holding the arguments: one a line,
// each in double quotes with backslash, quote and line breaks escaped.
std::string java_argument_file_text(const std::vector<std::string>& arguments);

// The command line that the platform can start: the arguments as they are when they fit its limit,
// else the Java arguments replaced by "@" and the argument file's path (its name alone where the
// system's code page lacks the full path), with the file's text.
struct FittedCommandLine {
  std::vector<std::string> arguments;
  std::optional<std::string> argument_file_text;
};
FittedCommandLine fit_command_line(const std::filesystem::path& program, GameArguments arguments,
                                   const std::filesystem::path& install_dir,
                                   const version::PlatformProfile& platform = version::CURRENT_PLATFORM);

// The arguments joined by blanks, every occurrence of a non-empty token written as "***".
std::string masked_command_line(const std::vector<std::string>& arguments, std::string_view token);

}  // namespace orlune::game
