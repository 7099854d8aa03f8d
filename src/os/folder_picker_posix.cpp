#include "os/folder_picker.hpp"

namespace orlune::os {

// No system picker here: the player is taken to have cancelled.
Result<std::optional<std::filesystem::path>> pick_folder(std::string_view, const std::filesystem::path&,
                                                         std::uintptr_t) {
  return std::optional<std::filesystem::path>();
}

}  // namespace orlune::os
