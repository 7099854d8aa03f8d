// The window's whole run: the first state, the boot tasks once the window is open, and the two
// message sources (window events and application events) into the one queue of update.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/message.hpp"
#include "app/task.hpp"
#include "common/result.hpp"
#include "ui/host.hpp"

namespace orlune::app {

inline constexpr std::string_view QA_SHOTS_VARIABLE = "ORLUNE_QA_SHOTS";

// The state before the window opens: the backdrop rendered for 1120 x 720, the update state and
// ORLUNE_QA_SHOTS read once, last_refresh at `boot`.
App initial_app(MonotonicTime boot);

// The three boot jobs started together: the launcher snapshot, the server status and the update
// check 1.5 s later.
Task boot_task();

// update, then the boot batch once `booted` is not yet set and the window-opened event has given
// the window id: the boot work starts only once the window exists.
Task update_then_boot(App& app, bool& booted, Message message, MonotonicTime now);

// Every window event as a message; none is filtered here.
std::optional<ui::Message> window_message(ui::WindowId window, const ui::WindowEvent& event);

// Runs the application until its window is closed or it exits; creates the Qt application. The
// window settings are built (the icon decoded) on a thread of their own while the fonts load and
// the backdrop is prepared, and waited for when the window is made. Fails only when the window
// system can't be used.
Result<void> run_launcher_app(const ui::ApplicationSettings& application,
                              const std::function<ui::WindowSettings()>& window, const std::string& title);

}  // namespace orlune::app
