// Unpacking of the Java runtime's .tar.gz archives, kept inside the destination folder.
#pragma once
#include <filesystem>

#include "common/result.hpp"

namespace orlune::archive {

// Unpacks a gzip-compressed TAR archive below the destination (created when missing), replacing
// files that are there. File modes (without set-id bits) and links that stay inside are kept; an
// entry that would leave the destination, a link pointing out of it, or a write through a link
// fails the extraction, and entries written before it stay. Devices and pipes are skipped.
Result<void> extract_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& destination);

}  // namespace orlune::archive
