// Icons drawn in every kind and tinted by the press around them; the buttons built from them; the
// equal-width row.
#include <gtest/gtest.h>

#include "ui/container.hpp"
#include "ui/icon.hpp"
#include "ui_support.hpp"

namespace orlune::ui {
namespace {

using test::Harness;

// Counts pixels whose qGray value is above zero, so any colour drawn on the black background
// counts, whatever its tint.
int lit_pixels(const QImage& f) {
  int n = 0;
  for (int y = 0; y < f.height(); ++y)
    for (int x = 0; x < f.width(); ++x) n += qGray(f.pixel(x, y)) > 0 ? 1 : 0;
  return n;
}

// Each kind is drawn at 15 and 20 units. It must light more pixels than its side length, and a
// 10-wide strip starting one past its side must stay dark.
TEST(Icon, EveryKindRendersAtBothSizes) {
  for (IconKind k : ICON_KINDS) {
    for (float side : {15.0f, 20.0f}) {
      SCOPED_TRACE(static_cast<int>(k));
      Harness h(row(icon(k, side)), {40, 40});
      EXPECT_EQ(h.layout().child(0).bounds(), (Rect{0, 0, side, side}));
      QImage f = h.frame();
      EXPECT_GT(lit_pixels(f), side) << "drawn";
      EXPECT_EQ(lit_pixels(f.copy(static_cast<int>(side) + 1, 0, 10, 40)), 0) << "inside its box";
    }
  }
  // icon_shape returns a reference to one shared handle per kind, so equal addresses mean the same
  // handle.
  EXPECT_NE(&icon_shape(IconKind::Home), &icon_shape(IconKind::Globe));
  EXPECT_EQ(&icon_shape(IconKind::Play), &icon_shape(IconKind::Play)) << "one handle per kind";
  EXPECT_EQ(icon_shape(IconKind::Home).size(), (Size{24, 24})) << "a 24 x 24 view box";
}

TEST(Icon, ItsDocumentIsTheSameDrawing) {
  EXPECT_EQ(
      icon_document(IconKind::Users),
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" )"
      R"(stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round"><circle cx="9" cy="8" r="3.5"/>)"
      R"(<path d="M2.5 20a6.5 6.5 0 0 1 13 0M16 4.6a3.5 3.5 0 0 1 0 6.8M18 14.2a6.5 6.5 0 0 1 3.5 5.8"/></svg>)");
  EXPECT_EQ(
      icon_document(IconKind::Play),
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="#000" stroke="none">)"
      R"(<path d="M7 4.5v15a1 1 0 0 0 1.5.86l12.5-7.5a1 1 0 0 0 0-1.72L8.5 3.64A1 1 0 0 0 7 4.5z"/></svg>)");
}

// The harness renders at scale 2.0, giving an 80-wide frame. Its red channel must match, within
// one level, the alpha of the icon rasterised directly at 40 px in white.
TEST(Icon, DrawnAtTheDevicePixelSize) {
  // At twice the pixels the 20-unit icon is rasterised at 40 px, not stretched from 20.
  Harness h(row(icon(IconKind::Close, 20)), {40, 40});
  const QImage sharp = h.ui.render(BLACK, {}, 2.0);
  ASSERT_EQ(sharp.width(), 80);
  const QImage& raster = icon_shape(IconKind::Close).raster(40, 40, WHITE);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x)
      ASSERT_NEAR(qRed(sharp.pixel(x, y)), qAlpha(raster.pixel(x, y)), 1) << x << "," << y;
  }
}

TEST(Icon, TakesTheTextColourOfThePressAroundIt) {
  auto colours = [](PressStatus s) {
    Style st;
    // A press with no on_press is Disabled, as the first harness shows by drawing red. One with a
    // message takes the half-transparent green.
    st.text_color = s == PressStatus::Disabled ? Color::rgb8(255, 0, 0) : Color::rgb8(0, 255, 0, 0.5f);
    return st;
  };
  // The Play triangle covers the middle of its box.
  Harness off(row(press(icon(IconKind::Play, 20)).style(colours)), {40, 40});
  EXPECT_EQ(test::pixel(off.frame(), 10, 10), QColor(255, 0, 0));
  Harness on(row(press(icon(IconKind::Play, 20)).style(colours).on_press(std::string("go"))), {40, 40});
  // 50% green over black gives about 255 * 0.5 = 128.
  QColor half = test::pixel(on.frame(), 10, 10);
  EXPECT_EQ(half.red(), 0);
  EXPECT_NEAR(half.green(), 128, 2) << "the colour's alpha is the opacity";
}

TEST(Icon, Buttons) {
  Harness h(row(icon_button(IconKind::Close, std::string("close")),
                tab_button(true, IconKind::Home, "플레이", std::string("tab"))),
            {400, 200});
  // The icon button is 34 x 34 and the tab button is 44 x 44, placed at x 34 so it ends at 78.
  EXPECT_EQ(h.layout().child(0).bounds(), (Rect{0, 0, 34, 34}));
  EXPECT_EQ(h.layout().child(1).bounds(), (Rect{34, 0, 44, 44}));
  // A selected tab is filled with the accent.
  const QColor accent = QColor(47, 123, 246);
  EXPECT_EQ(test::pixel(h.frame(), 37, 22), accent);
  // Its label shows to the right while hovered: gap 10 and tooltip padding 5 put the box at 93.
  EXPECT_EQ(test::pixel(h.frame(), 96, 22), QColor(0, 0, 0));
  // (56, 22) lies inside the tab, which makes the tooltip appear.
  h.send(CursorMoved{{56, 22}});
  QImage f = h.frame();
  EXPECT_NE(test::pixel(f, 96, 22), QColor(0, 0, 0)) << "the tooltip box";
  EXPECT_EQ(test::pixel(f, 90, 22), QColor(0, 0, 0)) << "the tooltip padding draws nothing";
  h.send(ButtonPressed{MouseButton::Left});
  // The release completes the click and returns the tab's message.
  std::vector<Message> sent = h.send(ButtonReleased{MouseButton::Left});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::any_cast<std::string>(sent[0]), "tab");
}

TEST(EqualRow, SharesTheWidthAndTakesTheTallestHeight) {
  // With a width of 600 and spacing 16, each child gets (600 - 16) / 2 = 292 units, and the second
  // starts at 292 + 16 = 308. Both take the tallest height, 50.
  Harness two(equal_row(space(Length::fill(), 30), space(Length::fill(), 50)).spacing(16), {600, 400});
  const Layout r = two.layout();
  EXPECT_EQ(r.bounds(), (Rect{0, 0, 600, 50}));
  EXPECT_EQ(r.child(0).bounds(), (Rect{0, 0, 292, 50}));
  EXPECT_EQ(r.child(1).bounds(), (Rect{308, 0, 292, 50}));

  Harness one(equal_row(space(Length::fill(), 10)), {600, 400});
  EXPECT_EQ(one.layout().child(0).bounds(), (Rect{0, 0, 600, 10}));

  // Spacing larger than the width clamps each child's width to 0, and the second child still sits
  // at 0 + 700.
  Harness crowded(equal_row(space(Length::fill(), 10), space(Length::fill(), 10)).spacing(700), {600, 400});
  EXPECT_EQ(crowded.layout().child(0).bounds().width, 0);
  EXPECT_EQ(crowded.layout().child(1).bounds().x, 700);
}

}  // namespace
}  // namespace orlune::ui
