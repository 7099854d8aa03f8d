/*
 * Writes the launcher's own files beside their targets and renames them over, turning an error
 * code into "<path>: <text>".
 */
#include "os/whole_file.hpp"

#include <fmt/format.h>

#include "os/os.hpp"

namespace orlune::os {

namespace fs = std::filesystem;

Result<void> write_file_atomic(const fs::path& file, std::string_view bytes, unsigned mode) {
  if (std::error_code error = write_beside_and_rename(file, bytes, mode, false))
    return fail(fmt::format("{}: {}", path_to_utf8(file), error_text(error)));
  return {};
}

}  // namespace orlune::os
