// The system's folder picker, where the player chooses the install folder.
#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.hpp"

namespace orlune::os {

// Shows the picker with this title, opening in the start folder, and waits for the player: the
// chosen folder, nullopt when cancelled, or the system's error text. Windows: IFileOpenDialog with
// FOS_PICKFOLDERS. The POSIX build has no system picker: it is cancelled at once. The window
// hands this to the launcher as its folder picker (launcher/facilities.hpp).
Result<std::optional<std::filesystem::path>> pick_folder(std::string_view title,
                                                         const std::filesystem::path& start_folder);

}  // namespace orlune::os
