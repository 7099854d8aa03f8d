#include "tasks/facilities.hpp"

#include <mutex>

namespace orlune::tasks {

namespace {

std::mutex FACILITIES_LOCK;
FolderPicker FOLDER_PICKER;
Clipboard CLIPBOARD;

}  // namespace

void set_folder_picker(FolderPicker picker) {
  std::lock_guard lock(FACILITIES_LOCK);
  FOLDER_PICKER = std::move(picker);
}

void set_clipboard(Clipboard clipboard) {
  std::lock_guard lock(FACILITIES_LOCK);
  CLIPBOARD = std::move(clipboard);
}

std::optional<std::filesystem::path> pick_folder(std::string_view title,
                                                 const std::filesystem::path& start_dir) {
  FolderPicker picker;
  {
    std::lock_guard lock(FACILITIES_LOCK);
    picker = FOLDER_PICKER;
  }
  // The lock is not held while the player looks at the dialog.
  return picker ? picker(title, start_dir) : std::nullopt;
}

bool copy_to_clipboard(std::string_view text) {
  Clipboard clipboard;
  {
    std::lock_guard lock(FACILITIES_LOCK);
    clipboard = CLIPBOARD;
  }
  return clipboard && clipboard(text);
}

}  // namespace orlune::tasks
