/*
 * Turns each message into state changes on App and the Task the runner starts next. update
 * dispatches on the message variant and hands window events, app events, snapshots and play
 * results to helpers. It answers user actions with background jobs whose result messages come back
 * through update later. Notices and nudges share app.generation, and each expiry timer clears its
 * item only while the generation still matches, so a newer one outlives the old timer. Flags such
 * as signing_in and choosing_install_path are set when a job starts and cleared by its reply.
 */
#include "app/update.hpp"

#include <fmt/format.h>

#include "app/notice.hpp"
#include "app/qa.hpp"
#include "common/utf8.hpp"
#include "config/config.hpp"
#include "developer/developer_accounts.hpp"
#include "updater/update_state.hpp"

namespace orlune::app {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

using events::ProgressState;

constexpr std::string_view SIGN_IN_FIRST = "먼저 오른쪽 위에서 Microsoft 로그인을 완료해 주세요.";
constexpr std::string_view NO_DEVELOPER_ACCESS = "개발 서버 실행 권한이 없는 계정입니다.";
constexpr std::string_view PREPARING = "준비 중…";

// Developer access needs a signed-in account whose id is in the developer list; with no account it
// is false.
bool developer_now(const App& app) {
  return app.signed_in && app.account && developer::is_developer_account(app.account->id);
}

Task window_action(const App& app, WindowActionKind kind) {
  // Until Opened has given a window id there is nothing to act on, so the action becomes an empty
  // task.
  if (!app.window_id) return {};
  return window_task(kind, *app.window_id);
}

// A new size from the window: stored, and the backdrop follows it.
void take_window_size(App& app, ui::Size size) {
  if (size == app.window_size) return;
  app.window_size = size;
  rebuild_backdrop(app);
}

Task on_window_event(App& app, const WindowEvent& message, MonotonicTime now) {
  return std::visit(Overloaded{
                        [&](const ui::window::Opened& opened) -> Task {
                          // The id comes from the message, not the event, and Opened also supplies
                          // the first size.
                          app.window_id = message.window;
                          take_window_size(app, opened.size);
                          return {};
                        },
                        [&](const ui::window::Resized& resized) -> Task {
                          take_window_size(app, resized.size);
                          return {};
                        },
                        [&](const ui::window::Focused&) -> Task {
                          Task task = background_task(jobs::PrefetchDeveloperAccounts{});
                          // Developer accounts are prefetched on every focus. The refresh needs
                          // strictly more than 30 seconds, so a focus exactly 30 seconds after
                          // last_refresh refreshes nothing.
                          if (now - app.last_refresh > REFRESH_INTERVAL_S) {
                            task = batch_tasks(std::move(task), refresh_game_state(app, now));
                          }
                          return task;
                        },
                        [](const auto&) -> Task { return {}; },
                    },
                    message.event);
}

Task on_snapshot(App& app, const tasks::LauncherSnapshot& snapshot, MonotonicTime now) {
  app.loaded = true;
  app.memory_gb = snapshot.settings.memory_gb;
  app.shaders = shader_switch(snapshot.shaders);
  // With no saved install path, the snapshot's install_dir is shown but install_path_set stays
  // false, which later makes Play ask for a folder unless the game is ready.
  app.install_path_set = snapshot.settings.install_path.has_value();
  app.install_path = snapshot.settings.install_path ? *snapshot.settings.install_path : snapshot.install_dir;
  set_login(app, snapshot.account);
  app.developer = snapshot.developer;
  app.game_status = snapshot.game_status;
  app.last_refresh = now;
  app.updater = updater::updater_state();
  // With a QA folder set, the snapshot is what starts the QA run.
  if (app.qa_folder) return qa_start_task();
  return {};
}

Task on_progress(App& app, const events::Progress& progress, MonotonicTime now) {
  switch (progress.state) {
    case ProgressState::Working:
    case ProgressState::Done:
      app.status_note.clear();
      // An empty progress text shows a placeholder. Done leaves busy as it was; only Working sets
      // it.
      app.progress_text = progress.text.empty() ? std::string("준비 중") : progress.text;
      app.progress_percent = progress.percent;
      if (progress.state == ProgressState::Working) app.busy = true;
      return {};
    case ProgressState::Running:
      // Once the game runs, busy is cleared and game_running takes over, which also holds off
      // refresh_game_state.
      app.game_status.game_running = true;
      app.busy = false;
      app.progress_text.reset();
      return {};
    case ProgressState::Idle: {
      app.game_status.game_running = false;
      app.busy = false;
      app.progress_text.reset();
      Task notice;
      // The idle text becomes a notice unless it is empty or GAME_EXIT_TEXT. Since busy and
      // game_running are now false, refresh_game_state does start the update check and game
      // status.
      if (!progress.text.empty() && progress.text != GAME_EXIT_TEXT) notice = show_notice(app, progress.text);
      return batch_tasks(std::move(notice), refresh_game_state(app, now));
    }
  }
  return {};
}

Task on_updater(App& app, const updater::UpdateState& state) {
  Task task;
  // A failure shows a notice only when its message differs from the last one, so repeated checks
  // failing the same way notify once. Checking keeps the remembered error and any other status
  // forgets it, so the same failure after a success is shown again.
  if (state.status == updater::UpdateStatus::Failed && state.message) {
    if (app.last_update_error != state.message)
      task = show_notice(app, friendly_fetch_error(*state.message, ""));
    app.last_update_error = state.message;
  } else if (state.status != updater::UpdateStatus::Checking) {
    app.last_update_error.reset();
  }
  app.updater = state;
  return task;
}

Task on_event(App& app, const events::AppEvent& event, MonotonicTime now) {
  return std::visit(Overloaded{
                        [&](const events::Progress& progress) { return on_progress(app, progress, now); },
                        [&](const events::Updater& updater) { return on_updater(app, updater.state); },
                        [&](const events::DeveloperAccountsChanged&) -> Task {
                          // Recomputed from the current account because the developer list
                          // changed.
                          app.developer = developer_now(app);
                          return {};
                        },
                        [&](const events::GameWindow& window) -> Task {
                          // Hidden on hide; on show the window is both restored and focused in one
                          // batched task.
                          if (!window.show) return window_action(app, WindowActionKind::SetHidden);
                          return batch_tasks(window_action(app, WindowActionKind::SetWindowed),
                                             window_action(app, WindowActionKind::Focus));
                        },
                    },
                    event);
}

Task on_play(App& app, bool development) {
  if (!app.signed_in) {
    // The nudge takes its own generation, so NudgeExpired clears it after NUDGE_MS only if no
    // later nudge replaced it.
    std::uint64_t highlight = ++app.generation;
    app.nudge = highlight;
    Task notice = show_notice_str(app, SIGN_IN_FIRST);
    return batch_tasks(std::move(notice), timer_task(NUDGE_MS, NudgeExpired{highlight}));
  }
  if (development && !app.developer) return show_notice_str(app, NO_DEVELOPER_ACCESS);
  app.busy = true;
  // Example: a ready game or a development run shows PREPARING and sends no install_request, so
  // the job launches. A missing client gives action_word, which becomes the job's install_request
  // and the label on_play_finished uses for failure texts.
  if (development || app.game_status.ready) {
    app.action_label.reset();
    app.status_text = PREPARING;
  } else {
    std::string word = action_word(app.game_status);
    app.status_text = fmt::format("{} 중…", word);
    app.action_label = std::move(word);
  }
  app.status_note.clear();
  // A folder is asked for only when none is saved and the game is not ready.
  return background_task(
      jobs::Play{app.action_label, !app.install_path_set && !app.game_status.ready, development});
}

Task on_install_path_chosen(App& app, Result<std::optional<tasks::ChosenFolder>>& change) {
  // A failure is shown with a fallback text; on success the shader switch is read again for the
  // new folder.
  if (!change)
    return show_notice(app, friendly_fetch_error(change.error(), "설치 경로를 변경하지 못했습니다."));
  if (!*change) return {};  // cancelled
  app.install_path_set = true;
  app.install_path = (*change)->folder;
  app.game_status = (*change)->status;
  return batch_tasks(show_notice_str(app, "게임 설치 경로를 저장했습니다."),
                     background_task(jobs::ReadShaders{}));
}

Task on_play_finished(App& app, tasks::PlayResult& result) {
  // The label is taken and cleared first, so the next run starts without it and the failure texts
  // below know whether an action word was set.
  std::optional<std::string> word = std::exchange(app.action_label, std::nullopt);
  if (result.chosen_folder) {
    app.install_path_set = true;
    app.install_path = result.chosen_folder->folder;
    app.game_status = result.chosen_folder->status;
  }
  // An account returned by the play job replaces the login and developer access is recomputed from
  // it.
  if (result.account) {
    set_login(app, std::move(*result.account));
    app.developer = developer_now(app);
  }
  Task notice = std::visit(
      Overloaded{
          [&](tasks::Failed& failed) -> Task {
            // With a word, the note and the fallback name it; without one they use the fixed
            // texts.
            app.status_note = word ? fmt::format("{} 실패", *word) : std::string("실행 실패");
            std::string fallback = word ? fmt::format("게임 {}에 실패했습니다.", *word)
                                        : std::string("게임 실행에 실패했습니다.");
            return show_notice(app, friendly_fetch_error(failed.text, fallback));
          },
          [&](tasks::NoFolder&) { return show_notice_str(app, "게임을 설치할 폴더를 선택해 주세요."); },
          [&](tasks::Installed& installed) -> Task {
            app.game_status = std::move(installed.status);
            return {};
          },
          [](tasks::Launched&) -> Task { return {}; },
      },
      result.outcome);
  // While the game runs, its own idle event ends the busy state.
  if (!app.game_status.game_running) {
    app.busy = false;
    app.progress_text.reset();
  }
  return notice;
}

}  // namespace

std::string action_word(const game::GameStatus& status) {
  return !status.installed_version || status.up_to_date ? "설치" : "업데이트";
}

Task show_notice(App& app, std::string text) {
  // An empty box for seconds says nothing to the player.
  if (common::trim_white_space(text).empty()) return {};
  // Each notice takes a new generation, so the timer of an earlier notice finds a different one
  // and leaves this notice up.
  std::uint64_t generation = ++app.generation;
  std::chrono::milliseconds duration = notice_duration(text);
  app.notice.emplace(generation, std::move(text));
  return timer_task(duration, NoticeExpired{generation});
}

Task show_notice_str(App& app, std::string_view text) {
  return show_notice(app, std::string(text));
}

Task refresh_game_state(App& app, MonotonicTime now) {
  // Nothing is refreshed during a job or while the game runs, and last_refresh is then left alone,
  // so the next focus tries again.
  if (app.busy || app.game_status.game_running) return {};
  app.last_refresh = now;
  return batch_tasks(background_task(jobs::UpdateCheck{}), background_task(jobs::GameState{}));
}

void rebuild_backdrop(App& app) {
  app.backdrop = ui::render_backdrop(app.window_size.width, app.window_size.height, app.settings_open);
}

Task update(App& app, Message message) {
  // Reads steady_clock, the monotonic clock that last_refresh is compared against.
  return update(app, std::move(message), std::chrono::steady_clock::now());
}

Task update(App& app, Message message, MonotonicTime now) {
  return std::visit(
      Overloaded{
          [&](WindowEvent& m) { return on_window_event(app, m, now); },
          [&](SnapshotLoaded& m) { return on_snapshot(app, *m.snapshot, now); },
          [&](ServerStatusLoaded& m) -> Task {
            app.server_status = m.status;
            return {};
          },
          [&](Event& m) { return on_event(app, m.event, now); },
          [&](ToggleSettings& m) -> Task {
            // The backdrop depends on settings_open, so it is rebuilt only on a real change.
            // Opening rereads the shader switch even when the panel is already open.
            if (m.open != app.settings_open) {
              app.settings_open = m.open;
              rebuild_backdrop(app);
            }
            if (m.open) return background_task(jobs::ReadShaders{});
            return {};
          },
          [&](DragWindow&) { return window_action(app, WindowActionKind::Drag); },
          [&](MinimizeWindow&) { return window_action(app, WindowActionKind::Minimize); },
          [&](CloseWindow&) { return window_action(app, WindowActionKind::Close); },
          [&](Exit&) { return exit_task(); },
          [&](OpenLink& m) -> Task {
            config::Endpoints endpoints = config::endpoints();
            // The job gets the home page or the wiki address from the configured endpoints.
            return background_task(jobs::OpenLink{m.home ? endpoints.home_page_url : endpoints.wiki_url});
          },
          [&](SignIn&) -> Task {
            // A click while a sign-in is pending reopens the login page instead of starting
            // another sign-in.
            if (app.signed_in) return {};
            if (app.signing_in) return background_task(jobs::ReopenLoginPage{});
            app.signing_in = true;
            return background_task(jobs::MicrosoftSignIn{});
          },
          [&](SignInFinished& m) -> Task {
            app.signing_in = false;
            if (!m.result)
              return show_notice(app,
                                 friendly_fetch_error(m.result.error().message, "로그인에 실패했습니다."));
            set_login(app, std::move(*m.result));
            app.developer = m.developer;
            return {};
          },
          [&](SignOut&) { return background_task(jobs::MicrosoftSignOut{}); },
          [&](SignedOut& m) {
            set_login(app, std::move(m.login));
            app.developer = m.developer;
            return show_notice_str(app, "로그아웃했습니다.");
          },
          [&](SetMemory& m) {
            app.memory_gb = m.gb;
            return background_task(jobs::SaveSettings{m.gb});
          },
          [&](MemorySaved& m) {
            // A save error is shown as it is, without friendly_fetch_error.
            if (!m.result) return show_notice(app, std::move(m.result.error()));
            return show_notice(app, fmt::format("게임 메모리를 {}GB로 저장했습니다.", *m.result));
          },
          [&](ChooseInstallPath&) -> Task {
            if (app.choosing_install_path) return {};
            app.choosing_install_path = true;
            return background_task(jobs::ChooseInstallFolder{});
          },
          [&](InstallPathChosen& m) {
            app.choosing_install_path = false;
            return on_install_path_chosen(app, m.result);
          },
          [&](CopyServerAddress&) {
            // The notice appears as soon as the copy is queued, not after the clipboard is
            // written.
            return batch_tasks(copy_text_task(config::endpoints().community_server_address),
                               show_notice_str(app, "서버 주소를 복사했습니다."));
          },
          [&](CopyLog&) { return background_task(jobs::CopyLog{}); },
          [&](Notice& m) { return show_notice(app, std::move(m.text)); },
          [&](ToggleShaders&) { return background_task(jobs::ToggleShaders{!app.shaders.on}); },
          [&](ShadersChanged& m) {
            if (!m.result) {
              return show_notice(app,
                                 friendly_fetch_error(m.result.error(), "셰이더 설정을 바꾸지 못했습니다."));
            }
            app.shaders = *m.result;
            return show_notice(app, fmt::format("셰이더를 {}습니다. 다음 게임 실행부터 적용됩니다.",
                                                app.shaders.on ? "켰" : "껐"));
          },
          [&](ShadersLoaded& m) -> Task {
            app.shaders = m.shaders;
            return {};
          },
          [&](Play& m) { return on_play(app, m.development); },
          [&](PlayFinished& m) { return on_play_finished(app, *m.result); },
          [&](GameStatusLoaded& m) -> Task {
            app.game_status = m.status;
            return {};
          },
          [&](InstallUpdate&) { return background_task(jobs::InstallLauncherUpdate{}); },
          [&](NoticeExpired& m) -> Task {
            if (app.notice && app.notice->first == m.generation) app.notice.reset();
            return {};
          },
          [&](NudgeExpired& m) -> Task {
            if (app.nudge == m.generation) app.nudge.reset();
            return {};
          },
          [&](QaStep& m) { return qa_step(app, std::move(m)); },
          [](Nothing&) -> Task { return {}; },
      },
      message);
}

}  // namespace orlune::app
