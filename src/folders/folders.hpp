// The launcher's folders: its own user-data folder and the game's install folder.
#pragma once
#include <filesystem>
#include <optional>

namespace orlune::folders {

// The launcher's own folder: $ORLUNE_USER_DATA verbatim when set, else <roaming app data>/orlune-launcher,
// else <temp>/orlune-launcher. Resolved anew on every call; creates nothing (but the private temp fallback).
std::filesystem::path user_data_dir();

// The install folder: the override when set, else <user data>/game. Creates nothing.
std::filesystem::path game_dir();

// Sets (absolute form, or the path unchanged when it has none) or clears the install-folder override.
void set_install_path(const std::optional<std::filesystem::path>& path);

}  // namespace orlune::folders
