// Running the NeoForge installer against the install folder.
#pragma once
#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace orlune::platform {

inline constexpr std::string_view NEOFORGE_VERSION = "21.1.249";

// Lines of the installer's output that reach the log.
inline constexpr std::size_t INSTALLER_TAIL_LINES = 12;

// "neoforge-21.1.249": the loader's version id.
std::string neoforge_loader_id();

// install/libraries/net/neoforged/neoforge/21.1.249/neoforge-21.1.249-installer.jar
std::filesystem::path neoforge_installer_path(const std::filesystem::path& install);

// The last `count` lines of the installer's output: stdout then stderr, each decoded as UTF-8 with
// invalid bytes replaced, split at "\n" (a "\r" before it dropped), no empty line after a final break.
std::vector<std::string> output_tail(std::string_view out, std::string_view err,
                                     std::size_t count = INSTALLER_TAIL_LINES);

// Java's options for a route in net::proxy_for_url's form, given before "-jar": an HTTP proxy's
// host and port for https and http, a SOCKS proxy's (version 4 for SOCKS4 and 4a), none for direct
// or a route Java cannot take. An IPv6 host without its brackets, as Java reads it.
std::vector<std::string> java_proxy_options(std::string_view route);

// Runs NeoForge's installer in client mode under `java` (working folder downloads/neoforge-install
// of the user data), through the route of the launcher's own requests to the NeoForge maven, and
// succeeds when it exits with 0 and the loader's version file exists. Writes
// launcher_profiles.json when missing and one log line about the outcome.
Result<void> run_neoforge_installer(const std::filesystem::path& install, const std::filesystem::path& java,
                                    std::stop_token stop = {});

}  // namespace orlune::platform
