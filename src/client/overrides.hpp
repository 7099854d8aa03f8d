// src/client/overrides.hpp
#pragma once
#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

#include "client/marker.hpp"
#include "common/result.hpp"

namespace orlune::client {

// Files that are the player's once they exist: the pack may create them but never replaces or
// records them. Compared as exact texts.
inline constexpr std::array<std::string_view, 3> USER_KEPT_FILES = {"options.txt", "servers.dat",
                                                                    "config/iris.properties"};

// The archive's folders whose files belong in the install folder, tried in this order.
inline constexpr std::array<std::string_view, 2> OVERRIDE_FOLDERS = {"overrides/", "client-overrides/"};

// Whether the path is exactly one of USER_KEPT_FILES.
bool is_user_kept(std::string_view path);

// Writes the archive's override files under the install folder, entry by entry in archive order,
// and returns one record per written file that is not user-kept.
Result<std::vector<ManagedFile>> extract_mrpack_overrides_blocking(const std::filesystem::path& archive,
                                                                   const std::filesystem::path& install_dir);

}  // namespace orlune::client
