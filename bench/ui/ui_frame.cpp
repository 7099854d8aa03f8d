// Frame time of a tree the size of the main view, drawn offscreen: the backdrop, ten glass-like
// panels and forty texts at 1120 x 720, 200 frames. Also the time of render_backdrop and the
// process's peak resident memory. Usage: bench_ui_frame [frame.png]
#include <sys/resource.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/backdrop.hpp"
#include "ui/container.hpp"
#include "ui/flex.hpp"
#include "ui/host.hpp"
#include "ui/image.hpp"
#include "ui/style.hpp"
#include "ui/text.hpp"
#include "ui/user_interface.hpp"

using namespace orlune::ui;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Takes a copy, so the caller's order is kept. For 200 values it returns index 100, the upper of
// the two middle values. It needs a non-empty vector, and every caller passes 30 or 200 values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The glass image fills the stack behind the padded four-line text column, and the whole panel has
// a fixed width.
Element panel(const ImageHandle& glass, int index, float width) {
  Column body;
  body.push(text("게임 상태 " + std::to_string(index)).size(18).weight(Weight::ExtraBold))
      .push(text("ORLUNE ONLINE · 서버 온라인").size(13).color(WHITE.alpha(0.74f)))
      .push(text("12 / 100명 접속").size(14).weight(Weight::Bold))
      .push(text("최신 상태").size(13).weight(Weight::Regular).color(ACCENT_SOFT))
      .spacing(6);
  return stack(image(glass).width(Length::fill()).height(Length::fill()).radius(18),
               container(std::move(body))
                   .padding(Padding::all(22))
                   .width(Length::fill())
                   .style(glass_panel_style()))
      .width(width);
}

// Five rows of two panels give ten panels of four texts each, forty texts in all, beside a 71-wide
// side bar over the backdrop.
Element main_view(const ImageHandle& glass) {
  Column content;
  for (int r = 0; r < 5; ++r) {
    content.push(row(panel(glass, r * 2, 480), panel(glass, r * 2 + 1, 480)).spacing(16));
  }
  content.spacing(12).padding({14, 40, 8, 40});
  Element side = container(space(71, Length::fill())).height(Length::fill()).style(side_bar_style());
  return stack(backdrop(false),
               row(std::move(side), std::move(content)).width(Length::fill()).height(Length::fill()));
}

}  // namespace

int main(int argc, char** argv) {
  // This must be set before QApplication is constructed, so that the offscreen platform is chosen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  apply_application_settings({});

  std::vector<double> backdrop_ms;
  std::shared_ptr<const BackdropImage> rendered;
  load_backdrop();
  // The 30 runs alternate the third argument. The last run (i = 29) passes true, and its image is
  // the one used as glass.
  for (int i = 0; i < 30; ++i) {
    auto t = Clock::now();
    rendered = render_backdrop(1120, 720, i % 2 == 1);
    backdrop_ms.push_back(ms_since(t));
  }
  const ImageHandle glass =
      ImageHandle::from_rgba(rendered->width, rendered->height, rendered->pixels.data());

  UserInterface ui;
  const Size window{1120, 720};
  auto t0 = Clock::now();
  // The first build and layout are timed on their own, apart from the later rebuilds.
  ui.rebuild(main_view(glass), window);
  const double first_build = ms_since(t0);

  QImage frame(1120, 720, QImage::Format_ARGB32_Premultiplied);
  const QColor background = to_qcolor(WINDOW_BACKGROUND);
  std::vector<double> draw_ms, full_ms;
  // Only drawing is timed here, with the tree built once above.
  for (int i = 0; i < 200; ++i) {
    auto t = Clock::now();
    {
      // The painter ends at the closing brace, so painting is finished before the time is taken.
      QPainter p(&frame);
      p.fillRect(frame.rect(), background);
      ui.draw(p, {});
    }
    draw_ms.push_back(ms_since(t));
  }
  // Each frame builds a new tree, lays it out and draws it.
  for (int i = 0; i < 200; ++i) {
    auto t = Clock::now();
    ui.rebuild(main_view(glass), window);
    {
      QPainter p(&frame);
      p.fillRect(frame.rect(), background);
      ui.draw(p, {});
    }
    full_ms.push_back(ms_since(t));
  }
  // The image saved is the last frame of the rebuild loop.
  if (argc > 1) frame.save(QString::fromLocal8Bit(argv[1]));

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("render_backdrop 1120x720: median %.2f ms (30 runs)\n", median(backdrop_ms));
  std::printf("first view build and layout: %.2f ms\n", first_build);
  std::printf("frame draw: median %.2f ms, max %.2f ms (200 frames)\n", median(draw_ms),
              *std::max_element(draw_ms.begin(), draw_ms.end()));
  std::printf("view rebuild + layout + draw: median %.2f ms (200 frames)\n", median(full_ms));
  // On Linux, ru_maxrss is in KiB, so dividing by 1024 gives MB.
  std::printf("peak resident memory: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
