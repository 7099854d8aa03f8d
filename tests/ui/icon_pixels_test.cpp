// The icons' pixels: on Linux against Qt Svg's drawing of the same SVG documents, and everywhere
// against coverage figures measured once, so that a build whose drawing differs (the Windows one)
// shows it.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/icon.hpp"
#include "ui_support.hpp"

#if ORLUNE_TEST_QT_SVG
#include <QSvgRenderer>
#endif

namespace orlune::ui {
namespace {

const char* icon_name(IconKind kind) {
  static const char* const NAMES[] = {"Home", "Sliders", "Users", "Minus", "Close", "Play", "Book", "Globe"};
  return NAMES[static_cast<int>(kind)];
}

#if ORLUNE_TEST_QT_SVG

// The icon drawn by the launcher's own code, untinted: black with its coverage as alpha.
QImage drawn(const VectorSource& source, int px) {
  auto shape = VectorShape::build(source);
  if (!shape) {
    ADD_FAILURE() << shape.error();
    return {};
  }
  return ShapeHandle::from_shape(std::move(*shape)).raster(px, px, std::nullopt).copy();
}

// The mean over the pixels of the alpha difference, in 0..255.
double mean_alpha_difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 255;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) sum += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y)));
  }
  return sum / (a.width() * a.height());
}

int max_alpha_difference(const QImage& a, const QImage& b) {
  int most = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x)
      most = std::max(most, std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))));
  }
  return most;
}

// The sum of the alphas over 255: the pixels' worth of coverage.
double coverage(const QImage& image) {
  double sum = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) sum += qAlpha(image.pixel(x, y)) / 255.0;
  }
  return sum;
}

QImage qt_svg_drawn(const std::string& document, int px) {
  QSvgRenderer renderer(QByteArray::fromStdString(document));
  EXPECT_TRUE(renderer.isValid()) << document;
  QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  renderer.render(&p, QRectF(0, 0, px, px));
  p.end();
  return image;
}

// The data with the sweep flag of its first arc turned over; empty when it has no arc. The icons
// write an arc's first five arguments apart with spaces ("a1 1 0 0 1-1 1").
std::string first_sweep_flipped(std::string_view data) {
  const std::size_t arc = data.find_first_of("aA");
  if (arc == std::string_view::npos) return {};
  std::string out(data);
  std::size_t i = arc + 1;
  for (int argument = 0; argument < 4; ++argument) {
    while (out[i] == ' ') ++i;
    while (out[i] != ' ') ++i;
  }
  while (out[i] == ' ') ++i;
  EXPECT_TRUE(out[i] == '0' || out[i] == '1') << data;
  out[i] = out[i] == '0' ? '1' : '0';
  return out;
}

// Measured with Debian's Qt 6.4.2 and Qt Svg 6.4.2: 0 for all sixteen drawings, pixel for pixel the
// same (Qt Svg too turns arcs into quarter-turn Béziers and circles into Qt's ellipse curves). The
// bound leaves room for rounding, a tenth of a level per pixel on average (40 pixels of 400 a level
// off at 20 px), and lies well below what one arc turned the other way costs: 0.35 for a corner of
// Home, 0.46 for Play's, up to 21 for Users (the next test).
constexpr double QT_SVG_BOUND = 0.1;

TEST(IconPixels, MatchQtSvgDrawingTheSameDocuments) {
  test::qt_app();
  for (IconKind kind : ICON_KINDS) {
    for (int px : {20, 40}) {
      SCOPED_TRACE(std::string(icon_name(kind)) + " at " + std::to_string(px));
      const QImage ours = drawn(icon_source(kind), px);
      const QImage reference = qt_svg_drawn(icon_document(kind), px);
      EXPECT_GT(coverage(reference), px) << "Qt Svg drew the document";
      const double difference = mean_alpha_difference(ours, reference);
      std::printf("%-8s %2d px: mean alpha difference %.4f, at most %d\n", icon_name(kind), px, difference,
                  max_alpha_difference(ours, reference));
      EXPECT_LT(difference, QT_SVG_BOUND);
    }
  }
}

TEST(IconPixels, AnArcTurnedTheOtherWayFailsTheComparison) {
  test::qt_app();
  int arcs = 0;
  for (IconKind kind : ICON_KINDS) {
    VectorSource source = icon_source(kind);
    std::vector<std::string> kept;  // the elements' data live as long as the source
    kept.reserve(source.elements.size());
    bool flipped = false;
    for (VectorElement& e : source.elements) {
      auto* path = std::get_if<PathElement>(&e);
      if (path == nullptr || flipped) continue;
      std::string changed = first_sweep_flipped(path->data);
      if (changed.empty()) continue;
      kept.push_back(std::move(changed));
      path->data = kept.back();
      flipped = true;
    }
    if (!flipped) continue;
    ++arcs;
    for (int px : {20, 40}) {
      SCOPED_TRACE(std::string(icon_name(kind)) + " at " + std::to_string(px));
      const double difference =
          mean_alpha_difference(drawn(source, px), qt_svg_drawn(icon_document(kind), px));
      std::printf("%-8s %2d px: first arc flipped, mean alpha difference %.3f\n", icon_name(kind), px,
                  difference);
      EXPECT_GT(difference, QT_SVG_BOUND);
    }
  }
  EXPECT_EQ(arcs, 5) << "Home, Users, Play, Book and Globe have arcs";
}

#else

TEST(IconPixels, MatchQtSvgDrawingTheSameDocuments) {
  GTEST_SKIP() << "built without Qt Svg, the reference (Linux only)";
}

#endif

// The eight icons as the launcher draws them, in white on black at the sizes its views give them,
// cut into 4 x 4 cells; each cell's coverage in pixels (the sum of the alphas over 255).
struct RowIcon {
  IconKind kind;
  int side;
  std::array<double, 16> cells;
};

// Measured with Qt 6.4.2's raster engine on Linux; the Windows build draws with the same engine.
// clang-format off
const RowIcon ROW[] = {
    {IconKind::Home, 20, {0.000, 6.345, 6.353, 0.000, 7.278, 4.122, 4.122, 7.263, 7.980, 7.933, 8.067, 7.980, 7.153, 7.933, 7.933, 7.153}},
    {IconKind::Sliders, 20, {1.827, 4.000, 8.298, 1.827, 3.655, 12.298, 12.302, 3.655, 3.655, 12.302, 10.871, 5.004, 1.827, 4.000, 6.871, 3.176}},
    {IconKind::Users, 20, {0.376, 7.486, 3.980, 0.553, 3.788, 10.953, 8.769, 4.451, 6.102, 8.624, 7.306, 6.486, 3.714, 0.000, 3.714, 3.624}},
    {IconKind::Minus, 15, {0.000, 0.000, 0.000, 0.000, 1.498, 4.376, 4.376, 0.404, 0.106, 0.376, 0.376, 0.012, 0.000, 0.000, 0.000, 0.000}},
    {IconKind::Close, 15, {0.624, 0.357, 0.980, 0.000, 0.357, 6.820, 5.459, 0.000, 0.980, 5.459, 5.722, 0.000, 0.000, 0.000, 0.000, 0.000}},
    {IconKind::Play, 18, {0.000, 6.369, 0.396, 0.000, 0.000, 15.012, 15.561, 2.157, 0.000, 18.686, 15.945, 2.153, 0.000, 2.682, 0.000, 0.000}},
    {IconKind::Book, 16, {3.396, 5.145, 5.145, 3.427, 5.082, 0.000, 0.000, 5.082, 5.620, 2.573, 2.573, 5.224, 5.467, 7.655, 7.655, 4.286}},
    {IconKind::Globe, 16, {0.737, 7.388, 7.384, 0.729, 6.361, 7.216, 7.212, 6.365, 6.361, 7.216, 7.216, 6.365, 0.733, 7.392, 7.392, 0.729}},
};
// clang-format on
constexpr double CELL_TOLERANCE = 0.05;

TEST(IconPixels, TheIconRowKeepsItsCoverage) {
  Row icons;
  float width = 0;
  for (const RowIcon& r : ROW) {
    icons.push(icon(r.kind, static_cast<float>(r.side)));
    width += static_cast<float>(r.side);
  }
  test::Harness h(std::move(icons), {width + 4, 24});
  const QImage frame = h.frame();
  std::string measured;
  for (std::size_t i = 0; i < std::size(ROW); ++i) {
    const RowIcon& r = ROW[i];
    SCOPED_TRACE(icon_name(r.kind));
    const Rect b = h.layout().child(i).bounds();
    ASSERT_EQ(b.width, static_cast<float>(r.side));
    const int x0 = static_cast<int>(b.x), y0 = static_cast<int>(b.y);
    std::array<double, 16> cells{};
    for (int y = 0; y < r.side; ++y) {
      for (int x = 0; x < r.side; ++x) {
        const QRgb p = frame.pixel(x0 + x, y0 + y);
        cells[static_cast<std::size_t>((y * 4 / r.side) * 4 + x * 4 / r.side)] += qRed(p) / 255.0;
      }
    }
    char line[512];
    int n = std::snprintf(line, sizeof line, "    {IconKind::%s, %d, {", icon_name(r.kind), r.side);
    for (std::size_t c = 0; c < 16; ++c) {
      n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%s%.3f", c ? ", " : "",
                         cells[c]);
      EXPECT_NEAR(cells[c], r.cells[c], CELL_TOLERANCE) << "cell " << c;
    }
    measured += std::string(line) + "}},\n";
  }
  if (HasFailure()) std::printf("measured:\n%s", measured.c_str());
  // Nothing drawn outside the icons' boxes.
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      if (y >= 20 || x >= static_cast<int>(width)) {
        EXPECT_EQ(qRed(frame.pixel(x, y)), 0) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace orlune::ui
