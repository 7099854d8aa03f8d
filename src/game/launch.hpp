// The launch flow: sign-in, access and folder checks, authorisation, then the game start.
#pragma once
#include <stop_token>
#include <string_view>

#include "common/result.hpp"

namespace orlune::game {

// Labels of the two launch targets in log lines.
inline constexpr std::string_view GAME_LAUNCH_LABEL = "게임";
inline constexpr std::string_view DEVELOPMENT_LAUNCH_LABEL = "개발 서버";

inline constexpr std::string_view NOT_SIGNED_IN_TEXT = "먼저 Microsoft 로그인을 완료해 주세요.";
inline constexpr std::string_view NO_DEVELOPER_ACCESS_TEXT = "개발 서버 실행 권한이 없는 계정입니다.";
inline constexpr std::string_view NO_INSTALL_FOLDER_TEXT = "게임 설치 경로를 먼저 선택해 주세요.";
inline constexpr std::string_view NO_TOKEN_CACHE_TEXT = "Microsoft 로그인이 필요합니다.";

// Checks the saved login, the development-server access and the install folder, authorises the
// launch (the stored Minecraft token while valid, else a renewal; the profile on every launch) and
// starts the game joined to the community or the development server. A failed authorisation keeps
// or deletes the stored login by its kind. Every failure is one ERROR entry and its text.
Result<void> launch_game(bool developer, std::stop_token stop = {});

}  // namespace orlune::game
