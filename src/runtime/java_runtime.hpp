// The Java runtime that the launcher installs for itself in <user data>/runtime/java-21.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "version/platform_profile.hpp"

namespace orlune::runtime {

inline constexpr std::uint32_t JAVA_FEATURE_VERSION = 21;

// The record of a finished install, in the runtime folder.
inline constexpr std::string_view RUNTIME_RECORD_FILE = "runtime.json";

// The runtime query's answer names one release in a few KiB; a longer one is refused unread.
inline constexpr std::size_t RUNTIME_ANSWER_MAX_BYTES = std::size_t{1} << 20;

// <user data>/runtime/java-21; builds the path only.
std::filesystem::path java_runtime_dir();

// The Adoptium query for the latest Java 21 JRE of this platform below the API's base address.
std::string runtime_query_url(std::string_view api_base, const version::PlatformProfile& platform);

// The download's file name: the link's last part, or "java-runtime" when that part is not a plain id.
std::string runtime_archive_name(std::string_view link);

// The download's percent: written divided by total, times 100, rounded half away from zero and
// limited to 0..255; 0 when no total is known.
int runtime_download_percent(std::uint64_t written, std::uint64_t total);

// The recorded java executable when runtime.json names a regular file that can be run; nullopt
// for anything else, so a broken runtime is installed again. Only reads.
std::optional<std::filesystem::path> read_installed_runtime();

// Empties and refills the runtime folder from the archive (ZIP when the name ends in ".zip", else
// gzip+TAR) and finds the executable in a folder named "bin", depth first. Gives its path.
Result<std::filesystem::path> install_java_runtime_archive_blocking(std::filesystem::path runtime_dir,
                                                                    std::filesystem::path archive,
                                                                    std::string file_name);

// The installed runtime's executable, installing the latest one first when none is recorded.
// Emits the Runtime progress events; the old runtime stays until the new archive passed its digest.
Result<std::filesystem::path> ensure_java_runtime(std::stop_token stop = {});

}  // namespace orlune::runtime
