#include "tasks/install_folder.hpp"

#include <fmt/format.h>

#include <atomic>
#include <system_error>

#include "events/log.hpp"
#include "game/install.hpp"
#include "os/os.hpp"
#include "folders/folders.hpp"
#include "settings/settings.hpp"
#include "tasks/facilities.hpp"

namespace orlune::tasks {

namespace fs = std::filesystem;

namespace {

constexpr fs::perms ANY_WRITE = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

// The refusal while the game runs (tested first) or an install holds the folder.
std::optional<std::string> refusal() {
  if (game::GAME_RUNNING.load()) return std::string(CHANGE_REFUSED_WHILE_RUNNING);
  if (game::INSTALLING.load()) return std::string(CHANGE_REFUSED_WHILE_INSTALLING);
  return std::nullopt;
}

fs::path absolute_or_same(const fs::path& dir) {
  return os::full_path(dir).value_or(dir);
}

// The folder button and a first Play ask through the same picker: while one is open a second
// question opens no other dialog and is taken as cancelled.
std::atomic<bool> PICKER_OPEN{false};

std::optional<fs::path> pick_alone(const fs::path& start) {
  if (PICKER_OPEN.exchange(true)) return std::nullopt;
  struct Shut {
    ~Shut() { PICKER_OPEN = false; }
  } shut;
  return pick_folder(INSTALL_FOLDER_PICKER_TITLE, start);
}

}  // namespace

Result<void> ensure_install_dir(const fs::path& dir) {
  auto unusable = [&] {
    return fail(
        fmt::format("설치 폴더를 만들거나 사용할 수 없습니다. 다른 폴더를 선택해 주세요.\n{}", dir.string()));
  };
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return unusable();
  fs::file_status status = fs::status(dir, error);
  if (error || !fs::is_directory(status)) return unusable();
  // The read-only attribute's POSIX form: no write bit at all. Nothing is written to find out.
  if ((status.permissions() & ANY_WRITE) == fs::perms::none) return unusable();
  return {};
}

Result<std::optional<ChosenFolder>> change_install_path(std::stop_token stop) {
  if (auto refused = refusal()) return fail(*refused);
  settings::Settings current = settings::load_settings();
  fs::path start = absolute_or_same(current.install_path.value_or(folders::user_data_dir() / "game"));
  if (auto usable = ensure_install_dir(start); !usable) return fail(usable.error());

  auto picked = pick_alone(start);
  if (!picked) return std::optional<ChosenFolder>{};
  fs::path chosen = absolute_or_same(*picked);
  // Before the folder is made: Windows would refuse the game's deepest files only during the install.
  if (auto refused = game::long_install_path_refusal(chosen)) return fail(*refused);
  if (auto usable = ensure_install_dir(chosen); !usable) return fail(usable.error());
  // An install or a game may have started while the picker was open.
  if (auto refused = refusal()) return fail(*refused);

  settings::SettingsPatch patch;
  patch.install_path = chosen;
  if (auto saved = settings::update_settings(patch); !saved) return fail(saved.error());
  folders::set_install_path(chosen);
  events::write_log(events::LOG_INFO, fmt::format("게임 설치 경로 변경 · {}", chosen.string()));
  return std::optional<ChosenFolder>{ChosenFolder{chosen, game::read_game_status(stop)}};
}

}  // namespace orlune::tasks
