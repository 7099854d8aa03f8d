#include "app/entry.hpp"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/boot.hpp"
#include "events/log.hpp"
#include "os/message_box.hpp"
#include "os/system_proxy.hpp"
#include "tasks/startup.hpp"
#include "ui/assets.hpp"
#include "updater/installer.hpp"

namespace orlune::app {

namespace {

QtMessageHandler PREVIOUS_HANDLER = nullptr;

// Standard error and the log where they can be written, and a message box on Windows, where the
// program has no console: the window that would have shown it is not there.
void report_failure(const std::string& text) {
  std::fprintf(stderr, "Error: %s\n", text.c_str());
  std::fflush(stderr);
  events::write_log(events::LOG_ERROR, "Error: " + text);
  os::show_error_message(LAUNCHER_TITLE, text);
}

// Qt ends the process after a fatal message; the hand-over and the exit code must still happen.
void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    if (PREVIOUS_HANDLER != nullptr) PREVIOUS_HANDLER(type, context, text);
    return;
  }
  report_failure(text.toStdString());
  updater::install_staged_update_at_exit();
  std::_Exit(1);
}

}  // namespace

ui::ApplicationSettings launcher_application_settings() {
  ui::ApplicationSettings settings;
  settings.default_font = ui::Font{"Pretendard", ui::Weight::Regular};
  settings.default_text_size = 16;
  return settings;
}

ui::WindowSettings launcher_window_settings() {
  ui::WindowSettings settings;
  settings.title = std::string(LAUNCHER_TITLE);
  settings.size = {1120, 720};
  settings.min_size = ui::Size{1040, 672};
  settings.max_size.reset();
  settings.decorations = false;
  settings.resizable = true;
  settings.centered = true;
  settings.accept_file_drops = true;
  settings.icon = ui::ImageHandle::from_encoded(ui::embedded(ui::WINDOW_ICON), "PNG");
  settings.drop_shadow = true;
  settings.rounded_corners = true;
  settings.skip_taskbar = false;
  return settings;
}

void install_system_proxy_log() {
  os::set_system_proxy_log([](std::string_view line) { events::write_log(events::LOG_WARN, line); });
}

int run_program() {
  install_system_proxy_log();
  tasks::initialize_launcher();
  PREVIOUS_HANDLER = qInstallMessageHandler(on_qt_message);
  Result<void> ran = run_launcher_app(launcher_application_settings(), launcher_window_settings,
                                      std::string(LAUNCHER_TITLE));
  qInstallMessageHandler(PREVIOUS_HANDLER);
  updater::install_staged_update_at_exit();
  if (!ran) {
    report_failure(ran.error());
    return 1;
  }
  return 0;
}

}  // namespace orlune::app
