#include "folders/folders.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "os/message_box.hpp"
#include "os/os.hpp"

namespace orlune::folders {

namespace fs = std::filesystem;

namespace {

std::shared_mutex INSTALL_PATH_LOCK;
std::optional<fs::path> INSTALL_PATH_OVERRIDE;

// Nothing of the launcher can work without the folder. The Windows program has no console, so the
// text shows in a message box there too; once, however many threads ask, and before the end.
[[noreturn]] void no_user_data_folder() {
  static std::once_flag reported;
  std::call_once(reported, [] {
    std::fputs("ORLUNE Launcher: no usable user-data folder\n", stderr);
    std::fflush(stderr);
    os::show_error_message("ORLUNE Launcher", "no usable user-data folder");
  });
  std::abort();
}

}  // namespace

fs::path user_data_dir() {
  if (const char* value = std::getenv("ORLUNE_USER_DATA")) return os::path_from_utf8(value);
  if (auto roaming = os::roaming_app_data_dir()) return *roaming / "orlune-launcher";
  // A shared temporary folder: only a private folder of ours will do.
  if (auto dir = os::private_temp_subdir("orlune-launcher")) return *dir;
  no_user_data_folder();
}

fs::path game_dir() {
  {
    std::shared_lock lock(INSTALL_PATH_LOCK);
    if (INSTALL_PATH_OVERRIDE) return *INSTALL_PATH_OVERRIDE;
  }
  return user_data_dir() / "game";
}

void set_install_path(const std::optional<fs::path>& path) {
  std::optional<fs::path> value;
  if (path) value = os::full_path(*path).value_or(*path);
  std::unique_lock lock(INSTALL_PATH_LOCK);
  INSTALL_PATH_OVERRIDE = std::move(value);
}

}  // namespace orlune::folders
