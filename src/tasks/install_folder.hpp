// The player's choice of the install folder through the native folder picker.
#pragma once
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string_view>

#include "common/result.hpp"
#include "game/status.hpp"

namespace orlune::tasks {

inline constexpr std::string_view INSTALL_FOLDER_PICKER_TITLE = "ORLUNE 게임 설치 폴더 선택";
inline constexpr std::string_view CHANGE_REFUSED_WHILE_RUNNING =
    "게임 실행 중에는 설치 경로를 변경할 수 없습니다.";
inline constexpr std::string_view CHANGE_REFUSED_WHILE_INSTALLING =
    "게임을 설치하는 동안에는 설치 경로를 변경할 수 없습니다.";

// Creates the folder with its parents and checks that it is a folder that is not read-only (on
// POSIX: one with a write bit); the one text naming the folder otherwise.
Result<void> ensure_install_dir(const std::filesystem::path& dir);

// A chosen folder (absolute) and the game status read for it afterwards.
struct ChosenFolder {
  std::filesystem::path folder;
  game::GameStatus status;

  bool operator==(const ChosenFolder&) const = default;
};

// Refused while the game runs or an install is under way, checked before the picker and again after
// the choice; nullopt when the player cancelled. On success the folder is saved, the override points
// at it and one INFO line names it. Blocks until the player has answered the picker.
Result<std::optional<ChosenFolder>> change_install_path(std::stop_token stop = {});

}  // namespace orlune::tasks
