// The pack archive's override files, written into the install folder.
#pragma once
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "client/marker.hpp"
#include "common/result.hpp"

namespace orlune::client {

// The archive's folders whose files belong in the install folder, tried in this order.
inline constexpr std::array<std::string_view, 2> OVERRIDE_FOLDERS = {"overrides/", "client-overrides/"};

// The install-relative names of the archive's override files, in archive order; writes nothing.
Result<std::vector<std::string>> mrpack_override_names_blocking(const std::filesystem::path& archive);

// Writes the archive's override files under the install folder, entry by entry in archive order,
// and returns one record per written file that is not user-kept.
Result<std::vector<ManagedFile>> extract_mrpack_overrides_blocking(const std::filesystem::path& archive,
                                                                   const std::filesystem::path& install_dir);

}  // namespace orlune::client
