// Frame time of the real main view for a signed-in player with the game ready and the server
// online, drawn offscreen at 1120 x 720 and at 2560 x 1440, 200 frames each. Also the time of
// render_backdrop and the process's peak resident memory (on Windows the peak working set). On
// Windows it draws with the windows plugin's fonts, as the launcher does, so it needs a display.
// Usage: bench_ui_frame [frame.png]
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/main_view.hpp"
#include "app/view_support.hpp"
#include "process_memory.hpp"
#include "ui/assets.hpp"
#include "ui/backdrop.hpp"
#include "ui/host.hpp"
#include "ui/style.hpp"
#include "ui/user_interface.hpp"

using namespace orlune;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void draw(ui::UserInterface& ui, QImage& frame) {
  QPainter p(&frame);
  p.fillRect(frame.rect(), ui::to_qcolor(ui::WINDOW_BACKGROUND));
  ui.draw(p, {});
}

void measure(ui::Size window, const char* png) {
  const app::App a = test::sample_app(window);
  ui::UserInterface ui;
  auto t0 = Clock::now();
  ui.rebuild(app::view(a), window);
  QImage frame(static_cast<int>(window.width), static_cast<int>(window.height),
               QImage::Format_ARGB32_Premultiplied);
  draw(ui, frame);
  const double first = ms_since(t0);

  std::vector<double> draw_ms, full_ms;
  for (int i = 0; i < 200; ++i) {
    auto t = Clock::now();
    draw(ui, frame);
    draw_ms.push_back(ms_since(t));
  }
  for (int i = 0; i < 200; ++i) {
    auto t = Clock::now();
    ui.rebuild(app::view(a), window);
    ui.dispatch(ui::RedrawRequested{});
    draw(ui, frame);
    full_ms.push_back(ms_since(t));
  }
  if (png != nullptr) frame.save(QString::fromLocal8Bit(png));
  std::printf("%.0fx%.0f first frame (view, layout, glass sampling, draw): %.2f ms\n", window.width,
              window.height, first);
  std::printf("%.0fx%.0f frame draw: median %.2f ms, max %.2f ms (200 frames)\n", window.width, window.height,
              median(draw_ms), *std::max_element(draw_ms.begin(), draw_ms.end()));
  std::printf(
      "%.0fx%.0f full frame (view rebuild, layout, redraw event, draw): median %.2f ms, max %.2f ms\n",
      window.width, window.height, median(full_ms), *std::max_element(full_ms.begin(), full_ms.end()));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", bench::QT_PLATFORM);
  test::qt_app();
  ui::apply_application_settings({});

  std::vector<double> backdrop_ms;
  ui::load_backdrop();
  for (int i = 0; i < 30; ++i) {
    auto t = Clock::now();
    ui::render_backdrop(1120, 720, i % 2 == 1);
    backdrop_ms.push_back(ms_since(t));
  }
  std::printf("render_backdrop 1120x720: median %.2f ms (30 runs)\n", median(backdrop_ms));
  measure({1120, 720}, argc > 1 ? argv[1] : nullptr);
  std::printf("peak resident memory after 1120x720: %.1f MB\n", bench::peak_resident_mb());
  measure({2560, 1440}, nullptr);
  std::printf("peak resident memory after 2560x1440: %.1f MB\n", bench::peak_resident_mb());
  return 0;
}
