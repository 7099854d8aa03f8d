// The program's whole life: the start-up routine, the one window, then the hand-over to a staged
// launcher update. main calls run_program and nothing else.
#pragma once
#include <string_view>

#include "ui/host.hpp"

namespace orlune::app {

inline constexpr std::string_view LAUNCHER_TITLE = "ORLUNE Launcher";

// Pretendard 16, its four faces loaded Regular, Bold, ExtraBold, Black.
ui::ApplicationSettings launcher_application_settings();

// 1120 x 720, at least 1040 x 672, no upper limit, centred, without a frame, resizable, with the
// embedded icon (none when it can't be decoded).
ui::WindowSettings launcher_window_settings();

// Hands the system proxy's lines to the launcher's log as warnings: the OS layer lies below the log.
void install_system_proxy_log();

// Runs the start-up, the window until it ends, then the hand-over; the exit code: 0, or 1 after
// "Error: ..." on standard error and in the log when the window could not run, its text shown in a
// message box too on Windows.
int run_program();

}  // namespace orlune::app
