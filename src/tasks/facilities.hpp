// Facilities that only the window can provide (its toolkit's dialogs and clipboard work on its own
// thread). The window installs them at boot; the launcher's tasks call them from their workers.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "common/seam.hpp"

namespace orlune::tasks {

// Shows the native folder picker with the title, opening in start_dir, and blocks the calling worker
// until the player chose a folder (returned) or cancelled (nullopt). The window keeps drawing meanwhile.
using FolderPicker = std::function<std::optional<std::filesystem::path>(
    std::string_view title, const std::filesystem::path& start_dir)>;

// Puts the text on the system clipboard as Unicode text; false when that failed.
using Clipboard = std::function<bool(std::string_view text)>;

// The installed facilities: none until the window (or a test) installs them.
extern common::Seam<FolderPicker> FOLDER_PICKER;
extern common::Seam<Clipboard> CLIPBOARD;

// Installs the picker; without one every question ends as cancelled.
void set_folder_picker(FolderPicker picker);

// Installs the clipboard; without one nothing is copied.
void set_clipboard(Clipboard clipboard);

// Asks the installed picker; nullopt when none is installed or the player cancelled.
std::optional<std::filesystem::path> pick_folder(std::string_view title,
                                                 const std::filesystem::path& start_dir);

// Hands the text to the installed clipboard; false when none is installed or it failed.
bool copy_to_clipboard(std::string_view text);

}  // namespace orlune::tasks
