/*
 * Sends pick_folder to a picker that tests install, else to system::pick_folder. The installed
 * picker sits in one global under a mutex; pick_folder copies it under the lock and calls it
 * unlocked, so an open dialog blocks no setter.
 */
#include "os/folder_picker.hpp"

#include <mutex>

#include "os/system_forms.hpp"

namespace orlune::os {

namespace {

std::mutex PICKER_LOCK;
FolderPicker FOLDER_PICKER;

}  // namespace

Result<std::optional<std::filesystem::path>> pick_folder(std::string_view title,
                                                         const std::filesystem::path& start_folder) {
  FolderPicker picker;
  {
    std::lock_guard lock(PICKER_LOCK);
    picker = FOLDER_PICKER;
  }
  return picker ? picker(title, start_folder) : system::pick_folder(title, start_folder);
}

void set_folder_picker_for_test(FolderPicker picker) {
  std::lock_guard lock(PICKER_LOCK);
  FOLDER_PICKER = std::move(picker);
}

void reset_folder_picker_for_test() {
  set_folder_picker_for_test(nullptr);
}

}  // namespace orlune::os
