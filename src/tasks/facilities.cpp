/*
 * Keeps the window's folder picker and clipboard in two seams whose factories give empty
 * functions; the setters replace them, and each caller copies the current function out before
 * calling it.
 */
#include "tasks/facilities.hpp"

namespace orlune::tasks {

common::Seam<FolderPicker> FOLDER_PICKER([] { return FolderPicker(); });
common::Seam<Clipboard> CLIPBOARD([] { return Clipboard(); });

void set_folder_picker(FolderPicker picker) {
  FOLDER_PICKER.replace(std::move(picker));
}

void set_clipboard(Clipboard clipboard) {
  CLIPBOARD.replace(std::move(clipboard));
}

std::optional<std::filesystem::path> pick_folder(std::string_view title,
                                                 const std::filesystem::path& start_dir) {
  // A copy: no lock is held while the player looks at the dialog.
  FolderPicker picker = FOLDER_PICKER.get();
  // An empty picker, none installed yet, answers as cancelled.
  return picker ? picker(title, start_dir) : std::nullopt;
}

bool copy_to_clipboard(std::string_view text) {
  Clipboard clipboard = CLIPBOARD.get();
  // An empty clipboard is never called.
  return clipboard && clipboard(text);
}

}  // namespace orlune::tasks
