/*
 * Drives the screenshot sequence: the play panel, its shot, the settings panel, its shot, then
 * exit. Each step without a shot arranges the panel and asks the runner for a picture, and the
 * runner answers with a QaStep that carries it.
 */
#include "app/qa.hpp"

#include <QImage>
#include <QString>
#include <cstring>
#include <system_error>

#include "app/update.hpp"

namespace orlune::app {

Task qa_start_task() {
  return timer_task(QA_START_DELAY_MS, QaStep{false, std::nullopt});
}

bool write_screenshot_png(const ui::Screenshot& shot, const std::filesystem::path& file) {
  std::uint64_t pixels = static_cast<std::uint64_t>(shot.width) * shot.height;
  // The overflow test comes before pixels * 4. A 1280×720 shot needs at least 3,686,400 bytes; any
  // extra bytes are ignored.
  if (pixels > UINT64_MAX / 4 || shot.rgba.size() < pixels * 4) return false;
  if (shot.width == 0 || shot.height == 0) return false;
  QImage image(static_cast<int>(shot.width), static_cast<int>(shot.height), QImage::Format_RGBA8888);
  if (image.isNull()) return false;
  std::size_t row = static_cast<std::size_t>(shot.width) * 4;
  for (std::uint32_t y = 0; y < shot.height; ++y) {
    std::memcpy(image.scanLine(static_cast<int>(y)), shot.rgba.data() + y * row, row);
  }
  return image.save(QString::fromStdString(file.string()), "PNG");
}

Task qa_step(App& app, QaStep step) {
  if (!app.qa_folder || !app.window_id) return {};
  if (!step.shot) {
    app.settings_open = step.settings;
    rebuild_backdrop(app);
    return Task{{Screenshot{QA_SETTLE_DELAY_MS, *app.window_id, step.settings}}};
  }
  std::error_code ignored;
  std::filesystem::create_directories(*app.qa_folder, ignored);
  // The write's result is not checked, so an empty or unwritable shot still moves the sequence on.
  write_screenshot_png(*step.shot, *app.qa_folder / (step.settings ? "settings.png" : "play.png"));
  if (step.settings) return exit_task();
  return qa_step(app, QaStep{true, std::nullopt});
}

}  // namespace orlune::app
