/*
 * Builds Task values: each helper wraps one Unit in a one-element task, batch_tasks joins two
 * tasks' units in order, and job_kind_name maps a Job to its name by the variant's index.
 */
#include "app/task.hpp"

#include <array>
#include <iterator>
#include <string_view>

namespace orlune::app {

namespace {

// In the order of Job's alternatives.
constexpr std::array<std::string_view, std::variant_size_v<Job>> JOB_NAMES = {
    "RefreshLauncherState",
    "FetchServerStatus",
    "UpdateCheck",
    "GameState",
    "PrefetchDeveloperAccounts",
    "MicrosoftSignIn",
    "MicrosoftSignOut",
    "SaveSettings",
    "ChooseInstallFolder",
    "CopyLog",
    "ReadShaders",
    "ToggleShaders",
    "Play",
    "InstallLauncherUpdate",
    "OpenLink",
    "ReopenLoginPage",
};
// The array is sized by the variant, so too many names fail to compile and too few leave the last
// entry empty, which this check rejects.
static_assert(!JOB_NAMES.back().empty(), "every job needs its name");

}  // namespace

std::string_view job_kind_name(const Job& job) {
  return JOB_NAMES[job.index()];
}

Task batch_tasks(Task first, Task second) {
  // Example: first {A} and second {B, C} give {A, B, C}; an empty first is replaced by second
  // whole.
  if (first.empty()) return second;
  first.units.insert(first.units.end(), std::make_move_iterator(second.units.begin()),
                     std::make_move_iterator(second.units.end()));
  return first;
}

Task background_task(Job job, std::chrono::milliseconds delay) {
  return Task{{Background{std::move(job), delay}}};
}

Task timer_task(std::chrono::milliseconds duration, Message message) {
  return Task{{Timer{duration, std::move(message)}}};
}

Task window_task(WindowActionKind kind, ui::WindowId window) {
  return Task{{WindowAction{kind, window}}};
}

Task exit_task() {
  return Task{{WindowAction{WindowActionKind::Exit, 0}}};
}

Task copy_text_task(std::string text) {
  return Task{{CopyText{std::move(text)}}};
}

}  // namespace orlune::app
