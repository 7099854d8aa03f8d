// The one place where the window's state changes: every message goes through update on the
// window's thread, which returns the task that the runner starts.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/message.hpp"
#include "app/task.hpp"

namespace orlune::app {

inline constexpr std::chrono::milliseconds NUDGE_MS{1400};
// On focus the game status and the update check are refreshed only when strictly more has passed.
inline constexpr std::chrono::seconds REFRESH_INTERVAL_S{30};
inline constexpr std::chrono::milliseconds UPDATE_CHECK_DELAY_MS{1500};
inline constexpr std::chrono::milliseconds QA_START_DELAY_MS{1800};
inline constexpr std::chrono::milliseconds QA_SETTLE_DELAY_MS{700};

inline constexpr std::string_view GAME_EXIT_TEXT = "게임 종료";

// Handles one message at `now` (a monotonic reading); every effect that takes time is in the task.
Task update(App& app, Message message, MonotonicTime now);
// The same at the current time.
Task update(App& app, Message message);

// Shows the text with a new generation and returns its timer; a blank text shows nothing.
Task show_notice(App& app, std::string text);
Task show_notice_str(App& app, std::string_view text);

// The update check and the game status, unless busy or the game runs; sets last_refresh then.
Task refresh_game_state(App& app, MonotonicTime now);

// A new backdrop for window_size and settings_open.
void rebuild_backdrop(App& app);

// "설치" when no client is installed or it is up to date (the runtime or loader is missing), else
// "업데이트".
std::string action_word(const game::GameStatus& status);

}  // namespace orlune::app
