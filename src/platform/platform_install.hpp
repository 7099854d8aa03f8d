// The Minecraft + NeoForge install step of a launch, and its marker.
#pragma once
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/download.hpp"
#include "platform/neoforge_installer.hpp"

namespace orlune::platform {

inline constexpr std::string_view MINECRAFT_VERSION = "1.21.1";

// Attempts of the manifest request and of the bootstrap archive download.
inline constexpr int PLATFORM_DOWNLOAD_ATTEMPTS = 3;

// The marker of a finished platform install, in the install folder.
inline constexpr std::string_view PLATFORM_MARKER_FILE = ".orlune-platform.json";

// "neoforge-bootstrap-21.1.249.zip", on the launcher host under platform/ and in downloads/.
std::string bootstrap_archive_name();

// The marker's bytes: installedAt, loaderId, minecraft, neoforge, pretty with two spaces.
std::string platform_marker_text(std::string_view installed_at, std::string_view loader_id = {});

// The loader id when the marker names 1.21.1 and 21.1.249 and both version files exist; a loaderId
// that is not a plain id means not installed. Only reads.
std::optional<std::string> installed_platform(const std::filesystem::path& install);

// Unpacks the ZIP archive below the destination, replacing files; refuses entries that leave it.
Result<void> extract_zip_blocking(std::filesystem::path archive, std::filesystem::path destination);

// Installs Minecraft 1.21.1 and NeoForge 21.1.249 into the install folder; gives the loader id. Behind
// a valid marker it checks the installed files ("게임 파일 확인 중") and repairs what is damaged or
// missing: those files are fetched again, the loader's installer runs again only for files that it
// alone makes. Emits the Platform progress events; writes the marker last.
Result<std::string> ensure_platform_installed(const std::filesystem::path& install,
                                              const std::filesystem::path& java, std::stop_token stop = {});

}  // namespace orlune::platform
