// The system's folder picker, where the player chooses the install folder.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.hpp"

#ifdef _WIN32
#include <functional>

#include "common/seam.hpp"

struct IFileOpenDialog;
#endif

namespace orlune::os {

// Shows the picker with this title, opening in the start folder, and waits for the player: the
// chosen folder, nullopt when cancelled, or the system's error text. `owner` is the native window
// (QWidget::winId()) that the dialog belongs to: it stays in front of it and keeps it disabled
// while open; 0 for none. Windows: IFileOpenDialog with FOS_PICKFOLDERS. The POSIX build has no
// system picker: it is cancelled at once. The window hands this to the launcher as its folder
// picker (tasks/facilities.hpp).
Result<std::optional<std::filesystem::path>> pick_folder(std::string_view title,
                                                         const std::filesystem::path& start_folder,
                                                         std::uintptr_t owner = 0);

#ifdef _WIN32
// The step that shows the prepared dialog, owned by `owner` (0: none), and waits for the player:
// IModalWindow::Show's HRESULT. Tests replace it to see what reaches the dialog with nobody to
// answer it.
using FolderDialogShow = std::function<long(IFileOpenDialog& dialog, std::uintptr_t owner)>;
extern common::Seam<FolderDialogShow> FOLDER_DIALOG_SHOW;
#endif

}  // namespace orlune::os
