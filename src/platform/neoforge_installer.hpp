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

// The addresses the installer fetches from, as the launcher knows them: NeoForge's maven first,
// then the game's library host and Mojang's version manifest.
std::vector<std::string> installer_download_urls();

// Runs NeoForge's installer in client mode under `java` (working folder downloads/neoforge-install
// of the user data), through the routes of the launcher's own requests to the installer's hosts
// (java_proxy_options_for), and succeeds when it exits with 0 and the loader's version file
// exists. Writes launcher_profiles.json when missing and one log line about the outcome.
Result<void> run_neoforge_installer(const std::filesystem::path& install, const std::filesystem::path& java,
                                    std::stop_token stop = {});

}  // namespace orlune::platform
