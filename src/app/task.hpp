// What update hands to the runner: a plain value describing background jobs, one-shot timers,
// window actions and clipboard texts. Nothing in it refers to the application state.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/message.hpp"
#include "ui/host.hpp"

namespace orlune::app {

// Background jobs of the window; each ends in exactly one message (see run_job).
namespace jobs {
struct RefreshLauncherState {
  bool operator==(const RefreshLauncherState&) const = default;
};
struct FetchServerStatus {
  bool operator==(const FetchServerStatus&) const = default;
};
struct UpdateCheck {
  bool operator==(const UpdateCheck&) const = default;
};
struct GameState {
  bool operator==(const GameState&) const = default;
};
struct PrefetchDeveloperAccounts {
  bool operator==(const PrefetchDeveloperAccounts&) const = default;
};
struct MicrosoftSignIn {
  bool operator==(const MicrosoftSignIn&) const = default;
};
struct MicrosoftSignOut {
  bool operator==(const MicrosoftSignOut&) const = default;
};
struct SaveSettings {
  std::uint32_t memory_gb = 6;
  bool operator==(const SaveSettings&) const = default;
};
struct ChooseInstallFolder {
  bool operator==(const ChooseInstallFolder&) const = default;
};
struct CopyLog {
  bool operator==(const CopyLog&) const = default;
};
struct ReadShaders {
  bool operator==(const ReadShaders&) const = default;
};
struct ToggleShaders {
  bool on = false;  // the switch wanted
  bool operator==(const ToggleShaders&) const = default;
};
struct Play {
  std::optional<std::string> install_request;  // "설치" or "업데이트"; none for a launch
  bool need_folder = false;
  bool developer = false;
  bool operator==(const Play&) const = default;
};
struct InstallLauncherUpdate {
  bool operator==(const InstallLauncherUpdate&) const = default;
};
// Starts the browser on the address.
struct OpenLink {
  std::string address;
  bool operator==(const OpenLink&) const = default;
};
// Opens the pending sign-in's login page again.
struct ReopenLoginPage {
  bool operator==(const ReopenLoginPage&) const = default;
};
}  // namespace jobs

using Job = std::variant<jobs::RefreshLauncherState, jobs::FetchServerStatus, jobs::UpdateCheck,
                         jobs::GameState, jobs::PrefetchDeveloperAccounts, jobs::MicrosoftSignIn,
                         jobs::MicrosoftSignOut, jobs::SaveSettings, jobs::ChooseInstallFolder, jobs::CopyLog,
                         jobs::ReadShaders, jobs::ToggleShaders, jobs::Play, jobs::InstallLauncherUpdate,
                         jobs::OpenLink, jobs::ReopenLoginPage>;

// The job's kind as the log and the tests name it: "UpdateCheck", "Play", ...
std::string_view job_kind_name(const Job& job);

// A job on the worker pool, started after `delay` (the delayed update check of the boot).
struct Background {
  Job job;
  std::chrono::milliseconds delay{0};
  bool operator==(const Background&) const = default;
};

// A one-shot timer: after `duration` the message goes into the window's queue. Never cancelled.
struct Timer {
  std::chrono::milliseconds duration{0};
  Message message;
};

enum class WindowActionKind : std::uint8_t { Drag, Minimize, Close, SetWindowed, SetHidden, Focus, Exit };

// An action of the window `window` (Exit ends the application and ignores the id).
struct WindowAction {
  WindowActionKind kind = WindowActionKind::Exit;
  ui::WindowId window = 0;
  bool operator==(const WindowAction&) const = default;
};

// After `settle`, a screenshot of the window delivered as QaStep with the settings flag.
struct Screenshot {
  std::chrono::milliseconds settle{0};
  ui::WindowId window = 0;
  bool settings = false;
  bool operator==(const Screenshot&) const = default;
};

// The text on the system clipboard, put there on the window's thread.
struct CopyText {
  std::string text;
  bool operator==(const CopyText&) const = default;
};

using Unit = std::variant<Background, Timer, WindowAction, Screenshot, CopyText>;

// Empty, or the units of work that update asks for; they run independently and their messages
// arrive in whichever order they finish.
struct Task {
  std::vector<Unit> units;

  bool empty() const { return units.empty(); }
  std::size_t size() const { return units.size(); }
};

// One task that runs both; an empty part adds nothing.
Task batch_tasks(Task first, Task second);

Task background_task(Job job, std::chrono::milliseconds delay = std::chrono::milliseconds{0});
Task timer_task(std::chrono::milliseconds duration, Message message);
Task window_task(WindowActionKind kind, ui::WindowId window);
Task exit_task();
Task copy_text_task(std::string text);

}  // namespace orlune::app
