// The check of the archive targets: an extraction leaves nothing outside its destination.
#pragma once
#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace orlune::fuzz {

// Breaks when the folder holds anything but `archive` and `destination`, or a link below the
// destination points out of it.
void check_contained(const std::filesystem::path& folder, const std::filesystem::path& archive,
                     const std::filesystem::path& destination);

// Writes the bytes as an archive into a fresh folder, extracts it beside itself and checks that.
void extract_contained(std::string_view bytes, const char* archive_name,
                       Result<void> (*extract)(const std::filesystem::path& archive,
                                               const std::filesystem::path& destination));

}  // namespace orlune::fuzz
