#include "app/boot.hpp"

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>

#include "app/main_view.hpp"
#include "app/runner.hpp"
#include "app/tasks.hpp"
#include "app/update.hpp"
#include "app/window_facilities.hpp"
#include "events/events.hpp"
#include "os/display.hpp"
#include "os/os.hpp"
#include "ui/assets.hpp"
#include "ui/backdrop.hpp"
#include "updater/update_state.hpp"

namespace orlune::app {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

Task update_then_boot(App& app, bool& booted, Message message, MonotonicTime now) {
  Task task = update(app, std::move(message), now);
  if (!booted && app.window_id) {
    booted = true;
    task = batch_tasks(std::move(task), boot_task());
  }
  return task;
}

App initial_app(MonotonicTime boot) {
  App app;
  app.logo = ui::ImageHandle::from_encoded(ui::embedded(ui::LOGO), "PNG");
  app.updater = updater::updater_state();
  // Set at all, even to the empty text, turns the screenshot mode on.
  if (const char* folder = std::getenv(QA_SHOTS_VARIABLE.data())) app.qa_folder = os::path_from_utf8(folder);
  app.last_refresh = boot;
  app.backdrop = ui::render_backdrop(app.window_size.width, app.window_size.height, false);
  return app;
}

Task boot_task() {
  Task task = background_task(jobs::RefreshLauncherState{});
  task = batch_tasks(std::move(task), background_task(jobs::FetchServerStatus{}));
  return batch_tasks(std::move(task), background_task(jobs::UpdateCheck{}, UPDATE_CHECK_DELAY_MS));
}

std::optional<ui::Message> window_message(ui::WindowId window, const ui::WindowEvent& event) {
  return ui::Message(Message(WindowEvent{window, event}));
}

Result<void> run_launcher_app(const ui::ApplicationSettings& application,
                              const std::function<ui::WindowSettings()>& window, const std::string& title) {
  // Qt ends the process itself when it finds no display; this way the caller's exit path runs.
  if (auto problem = os::display_unavailable()) return fail(std::move(*problem));
  // The backdrop's picture, the longest step before the first frame and in need of no Qt plugin,
  // is decoded while Qt starts and the fonts load; the first state needs it.
  std::future<void> backdrop = std::async(std::launch::async, [] { ui::load_backdrop(); });
  static int argc = 1;
  static char name[] = "orlune-launcher";
  static char* argv[] = {name, nullptr};
  QApplication qt(argc, argv);
  // The window icon too, once Qt is there; the window needs it.
  std::future<ui::WindowSettings> settings = std::async(std::launch::async, window);
  ui::apply_application_settings(application);  // missing faces fall back to the system's
  backdrop.wait();
  // The window opens at the size the state starts with; its first frame needs this composite.
  const ui::Size opening_size = App{}.window_size;
  ui::prepare_backdrop(opening_size.width, opening_size.height, false);

  App app = initial_app(Clock::now());
  bool booted = false;
  std::unique_ptr<Runner> runner;
  ui::Program program;
  program.update = [&](ui::Message posted) {
    Message* message = std::any_cast<Message>(&posted);
    if (message == nullptr) return;
    Task task = update_then_boot(app, booted, std::move(*message), Clock::now());
    if (runner) runner->run(std::move(task));
  };
  program.view = [&] { return view(app); };
  program.window_event = window_message;
  program.title = [title] { return title; };
  program.appearance = [] { return ui::Appearance{ui::WINDOW_BACKGROUND, ui::WHITE}; };

  ui::WindowSettings window_settings = settings.get();
  window_settings.title = title;
  ui::Host host(window_settings, program);
  runner =
      std::make_unique<Runner>([poster = host.poster()](Message m) { poster(ui::Message(std::move(m))); },
                               window_control(host), run_job);
  // Handed out once per process: a second run gets no application events.
  if (auto receiver = events::take_event_receiver()) runner->forward_events(std::move(*receiver));
  install_window_facilities(host, host.native_window());
  host.show();
  QApplication::exec();
  remove_window_facilities();
  runner.reset();  // jobs still running deliver nothing more
  return {};
}

}  // namespace orlune::app
