// What earlier launcher generations left behind, removed once the feed offers nothing newer.
#pragma once
#include <array>
#include <string_view>

namespace orlune::updater {

// Entries of an earlier generation's browser profile in the user-data folder, in removal order.
// "Local State" and auth-cache belong to the sign-in and are never among them.
inline constexpr std::array<std::string_view, 21> LEGACY_PROFILE_ENTRIES = {
    "Cache",
    "Code Cache",
    "GPUCache",
    "DawnGraphiteCache",
    "DawnWebGPUCache",
    "Dictionaries",
    "Shared Dictionary",
    "Local Storage",
    "Session Storage",
    "blob_storage",
    "DIPS",
    "Network",
    "Network Persistent State",
    "Preferences",
    "Cookies",
    "Cookies-journal",
    "Trust Tokens",
    "Trust Tokens-journal",
    "Crashpad",
    "declarative_performance_observer.db",
    "declarative_performance_observer.db-journal",
};

// The earlier updater's folder in the local application-data folder.
inline constexpr std::string_view OLD_UPDATER_FOLDER = "orlune-launcher-updater";

// Names in the updates folder that earlier installers and downloads used (case-sensitive).
bool is_stale_installer_name(std::string_view name);

// Removes the old updater folder, the legacy profile entries and the stale installers; links are
// removed as links. Every failure is ignored.
void clean_update_leftovers();

}  // namespace orlune::updater
