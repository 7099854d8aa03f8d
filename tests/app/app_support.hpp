// Readable names of the window's jobs and messages, for test expectations and failure output.
#pragma once
#include <fmt/format.h>

#include <string>
#include <vector>

#include "app/message.hpp"
#include "app/task.hpp"

namespace orlune::test {

// Adds to the kind name the fields tests need to tell jobs apart. A Play job with no install
// request ends in " - need_folder=false developer=false".
inline std::string job_name(const app::Job& job) {
  std::string name(app::job_kind_name(job));
  if (const auto* save = std::get_if<app::jobs::SaveSettings>(&job))
    name += fmt::format(" {}", save->memory_gb);
  if (const auto* toggle = std::get_if<app::jobs::ToggleShaders>(&job)) name += toggle->on ? " on" : " off";
  if (const auto* link = std::get_if<app::jobs::OpenLink>(&job)) name += " " + link->address;
  if (const auto* play = std::get_if<app::jobs::Play>(&job)) {
    name += fmt::format(" {} need_folder={} developer={}", play->install_request.value_or("-"),
                        play->need_folder, play->developer);
  }
  return name;
}

// Only three message kinds have names; any other shows its variant index, e.g. "message 4".
inline std::string message_name(const app::Message& message) {
  if (const auto* m = std::get_if<app::NoticeExpired>(&message))
    return fmt::format("NoticeExpired {}", m->generation);
  if (const auto* m = std::get_if<app::NudgeExpired>(&message))
    return fmt::format("NudgeExpired {}", m->generation);
  if (const auto* m = std::get_if<app::QaStep>(&message)) {
    return fmt::format("QaStep settings={} shot={}", m->settings, m->shot.has_value());
  }
  return fmt::format("message {}", message.index());
}

inline std::string action_name(app::WindowActionKind kind) {
  static const char* const NAMES[] = {"Drag",      "Minimize", "Close", "SetWindowed",
                                      "SetHidden", "Focus",    "Exit"};
  // Indexed by the enum's value, so NAMES must follow WindowActionKind's order, and every kind
  // needs an entry.
  return NAMES[static_cast<int>(kind)];
}

// One line per unit, so that a table can say what a task holds.
inline std::vector<std::string> describe(const app::Task& task) {
  std::vector<std::string> lines;
  // A unit of any kind not tested below adds no line.
  for (const app::Unit& unit : task.units) {
    if (const auto* b = std::get_if<app::Background>(&unit)) {
      // A zero delay leaves out "after": "job RefreshLauncherState", but "job UpdateCheck after
      // 1500" in the delay's own unit.
      lines.push_back(b->delay.count() ? fmt::format("job {} after {}", job_name(b->job), b->delay.count())
                                       : "job " + job_name(b->job));
    } else if (const auto* t = std::get_if<app::Timer>(&unit)) {
      lines.push_back(fmt::format("timer {} {}", t->duration.count(), message_name(t->message)));
    } else if (const auto* a = std::get_if<app::WindowAction>(&unit)) {
      // Exit names no window, so its line is only "exit".
      lines.push_back(a->kind == app::WindowActionKind::Exit
                          ? "exit"
                          : fmt::format("{} {}", action_name(a->kind), a->window));
    } else if (const auto* s = std::get_if<app::Screenshot>(&unit)) {
      lines.push_back(
          fmt::format("screenshot {} after {} settings={}", s->window, s->settle.count(), s->settings));
    } else if (const auto* c = std::get_if<app::CopyText>(&unit)) {
      lines.push_back("copy " + c->text);
    }
  }
  return lines;
}

using Lines = std::vector<std::string>;

}  // namespace orlune::test
