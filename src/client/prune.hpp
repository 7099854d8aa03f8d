// Removal of the pack's own mod archives that a newer release no longer lists.
#pragma once
#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

#include "client/marker.hpp"

namespace orlune::client {

// Name prefixes (lower case) of the mod archives that belong to the pack, in test order.
inline constexpr std::array<std::string_view, 3> PACK_MOD_PREFIXES = {"pixelmon-server-korean-",
                                                                      "orlune-online-", "distanthorizons-"};

// Removes from <install>/mods every plain file whose lower-cased name has a pack prefix and the
// ".jar" suffix and that the installed files do not list. Never fails; leaves everything else.
void prune_stale_pack_mods(const std::filesystem::path& install_dir,
                           const std::vector<ManagedFile>& installed);

}  // namespace orlune::client
