#include "os/whole_file.hpp"

#include "os/os.hpp"

namespace orlune::os {

namespace fs = std::filesystem;

Result<void> write_file_atomic(const fs::path& file, std::string_view bytes, unsigned mode) {
  if (std::error_code error = write_beside_and_rename(file, bytes, mode, false))
    return fail(error_text(error));
  return {};
}

}  // namespace orlune::os
