#include "updater/leftovers.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/utf8.hpp"
#include "folders/folders.hpp"
#include "updater/seams.hpp"
#include "updater/update_check.hpp"

namespace orlune::updater {

namespace fs = std::filesystem;

namespace {

// A folder (links followed) goes with everything inside; remove_all drops a link itself, never
// what it points to. Anything else is removed as a file.
void remove_entry(const fs::path& path) {
  std::error_code error;
  if (fs::is_directory(fs::status(path, error))) {
    fs::remove_all(path, error);
  } else {
    fs::remove(path, error);
  }
}

}  // namespace

bool is_stale_installer_name(std::string_view name) {
  if (name.starts_with("staged-") || name.starts_with("install-")) return true;
  if (!name.starts_with("ORLUNE-Launcher-")) return false;
  return name.ends_with(".zip") || name.ends_with(".exe") || name.ends_with(".part");
}

void clean_update_leftovers() {
  std::error_code error;
  if (auto local = updater_seams().local_app_data_dir()) {
    fs::remove_all(*local / OLD_UPDATER_FOLDER, error);
  }

  const fs::path user_data = folders::user_data_dir();
  for (std::string_view name : LEGACY_PROFILE_ENTRIES) remove_entry(user_data / name);

  // Names first, removals after, so removing never disturbs the listing.
  std::vector<fs::path> stale;
  fs::directory_iterator entry(updates_dir(), error);
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
    fs::path path = entry->path();
    if (is_stale_installer_name(common::to_valid_utf8(path.filename().string()))) stale.push_back(path);
  }
  for (const fs::path& path : stale) remove_entry(path);
}

}  // namespace orlune::updater
