// Glass sampling by the bilinear rule, its cache, and the drawn panel.
#include <gtest/gtest.h>

#include "ui/container.hpp"
#include "ui/flex.hpp"
#include "ui/glass.hpp"
#include "ui_support.hpp"

namespace orlune::ui {
namespace {

// A 280 x 180 backdrop (a 1120 x 720 window) whose pixel (x, y) is (x % 256, y, (x + 2y) % 256, 255),
// or one colour everywhere.
std::shared_ptr<BackdropImage> backdrop_of(std::uint32_t w, std::uint32_t h, bool gradient,
                                           std::uint64_t id = 7) {
  auto b = std::make_shared<BackdropImage>();
  b->width = w;
  b->height = h;
  b->id = id;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      if (gradient) {
        b->pixels.insert(b->pixels.end(), {static_cast<std::uint8_t>(x % 256), static_cast<std::uint8_t>(y),
                                           static_cast<std::uint8_t>((x + 2 * y) % 256), 255});
      } else {
        b->pixels.insert(b->pixels.end(), {200, 40, 90, 255});
      }
    }
  }
  return b;
}

std::array<int, 4> px(const RgbaImage& img, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(Glass, SamplesTheBackdropCentreToCentre) {
  auto g = backdrop_of(280, 180, true);
  // 8 x 8 at the origin: 2 x 2 samples at backdrop positions 0 and 1 exactly.
  RgbaImage a = sample_glass(*g, {0, 0, 8, 8});
  ASSERT_EQ(a.width, 2u);
  ASSERT_EQ(a.height, 2u);
  EXPECT_EQ(px(a, 0, 0), (std::array<int, 4>{0, 0, 0, 255}));
  EXPECT_EQ(px(a, 1, 1), (std::array<int, 4>{1, 1, 3, 255}));
  EXPECT_EQ(px(a, 1, 0), (std::array<int, 4>{1, 0, 1, 255}));
  // At x 42: halfway between columns 10 and 11 (red 10.5 rounds away from zero to 11).
  RgbaImage b = sample_glass(*g, {42, 0, 8, 8});
  EXPECT_EQ(px(b, 0, 0), (std::array<int, 4>{11, 0, 11, 255}));
  // One unit down, a quarter of a row: 0.25 of row 1 over row 0 (green 0.25 rounds to 0, blue
  // 0.5 rounds to 1).
  RgbaImage c = sample_glass(*g, {0, 1, 8, 8});
  EXPECT_EQ(px(c, 0, 0), (std::array<int, 4>{0, 0, 1, 255}));

  auto u = backdrop_of(280, 180, false);
  RgbaImage d = sample_glass(*u, {13.3f, 7.7f, 301, 97});
  EXPECT_EQ(d.width, 75u);
  EXPECT_EQ(d.height, 24u);
  for (std::size_t i = 0; i < d.pixels.size(); i += 4) {
    ASSERT_EQ(d.pixels[i], 200);
    ASSERT_EQ(d.pixels[i + 1], 40);
    ASSERT_EQ(d.pixels[i + 2], 90);
    ASSERT_EQ(d.pixels[i + 3], 255);
  }
}

TEST(Glass, EdgesRepeatAndTinyPanelsGetOneSample) {
  auto g = backdrop_of(280, 180, true);
  // Beyond the right and bottom edge: the last column and row.
  RgbaImage a = sample_glass(*g, {1112, 712, 16, 16});
  EXPECT_EQ(px(a, 3, 3), (std::array<int, 4>{279 % 256, 179, (279 + 358) % 256, 255}));
  // Left of and above the backdrop: the first.
  RgbaImage b = sample_glass(*g, {-40, -40, 8, 8});
  EXPECT_EQ(px(b, 0, 0), (std::array<int, 4>{0, 0, 0, 255}));
  for (Rect r : {Rect{0, 0, 2, 2}, Rect{0, 0, 1, 1}, Rect{5, 5, 0, 0}}) {
    RgbaImage t = sample_glass(*g, r);
    EXPECT_EQ(t.width, 1u) << r.width;
    EXPECT_EQ(t.height, 1u) << r.width;
  }
}

const GlassCache& cache_of(test::Harness& h) {
  return h.ui.tree().state_as<GlassCache>();
}

TEST(Glass, SamplesOnlyWhenTheBoundsOrTheBackdropChange) {
  auto g = backdrop_of(280, 180, false, 1);
  auto view = [](std::shared_ptr<const BackdropImage> b, float w) { return glass(space(w, 40), 0, b); };
  test::Harness h(view(g, 40), {400, 300});
  EXPECT_FALSE(cache_of(h).image.has_value());
  h.frame();
  ASSERT_TRUE(cache_of(h).image.has_value());
  const std::uint64_t first = cache_of(h).image->id();
  EXPECT_EQ(cache_of(h).backdrop_id, 1u);
  EXPECT_EQ(cache_of(h).bounds, (Rect{0, 0, 40, 40}));
  h.frame();
  h.ui.rebuild(view(g, 40), {400, 300});
  h.frame();
  EXPECT_EQ(cache_of(h).image->id(), first) << "same bounds, same backdrop";

  // Same pixels under a new id.
  auto again = std::make_shared<BackdropImage>(*g);
  again->id = 2;
  h.ui.rebuild(view(again, 40), {400, 300});
  h.frame();
  const std::uint64_t second = cache_of(h).image->id();
  EXPECT_NE(second, first);
  EXPECT_EQ(cache_of(h).backdrop_id, 2u);

  h.ui.rebuild(view(again, 40.5f), {400, 300});
  h.frame();
  EXPECT_NE(cache_of(h).image->id(), second) << "a fraction of a unit wider";
}

TEST(Glass, DrawsTheSamplesUnderItsContent) {
  auto g = backdrop_of(100, 75, false);
  const Color green = Color::rgb8(0, 255, 0);
  test::Harness h(
      row(space(20, 20),
          glass(column(container(space(10, 10)).style(solid_fill_style(green)), space(10, 10)), 0, g)),
      {400, 300});
  QImage f = h.frame();
  EXPECT_EQ(test::pixel(f, 25, 5), QColor(0, 255, 0)) << "the content over the glass";
  EXPECT_EQ(test::pixel(f, 25, 15), QColor(200, 40, 90)) << "the glass beside the content";
  EXPECT_EQ(test::pixel(f, 5, 5), QColor(0, 0, 0)) << "nothing left of it";
}

TEST(Glass, PanelIsTheCardOnGlass) {
  auto g = backdrop_of(280, 180, false);
  test::Harness h(column(glass_panel(g, space(100, 30))).width(500), {500, 300});
  const Rect card = h.layout().child(0).bounds();
  EXPECT_EQ(card, (Rect{0, 0, 500, 74})) << "fills the width; follows the content's height plus 2 x 22";
  QImage f = h.frame();
  // Inside: the backdrop lightened by white .09.
  QColor inside = test::pixel(f, 250, 37);
  EXPECT_NEAR(inside.red(), 200 + (255 - 200) * 0.09, 2);
  EXPECT_NEAR(inside.green(), 40 + (255 - 40) * 0.09, 2);
}

}  // namespace
}  // namespace orlune::ui
