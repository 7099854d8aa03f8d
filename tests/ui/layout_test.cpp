// Layout of rows, columns, containers and stacks with the length rules the views use.
#include <gtest/gtest.h>

#include "ui/container.hpp"
#include "ui/flex.hpp"
#include "ui/text.hpp"
#include "ui_support.hpp"

namespace orlune::ui {
namespace {

using test::Harness;
using test::Rigid;

// Compares each of the four fields within 1e-3 and labels the assertion, so a failure names the
// field that is off rather than just the rectangle.
void expect_rect(const Rect& r, float x, float y, float w, float h) {
  EXPECT_NEAR(r.x, x, 1e-3) << "x";
  EXPECT_NEAR(r.y, y, 1e-3) << "y";
  EXPECT_NEAR(r.width, w, 1e-3) << "width";
  EXPECT_NEAR(r.height, h, 1e-3) << "height";
}

// Inner width is 600 - 2 x 20 = 560. The fixed 100, the shrinking container's 50 and three gaps of
// 10 leave 380, which the fill child (one share) and the portion-2 child split 1 : 2 as 380/3 and
// 760/3.
TEST(Layout, RowSharesTheRestByPortionsAfterFixedAndShrinkChildren) {
  Harness h(
      row(space(100, 20), space(Length::fill(), 30), space(Length::portion(2), 10), container(space(50, 40)))
          .spacing(10)
          .padding(Padding::all(20))
          .width(600));
  Layout root = h.layout();
  // Height 80 is the tallest child, 40, plus 20 of padding above and below.
  expect_rect(root.bounds(), 0, 0, 600, 80);
  ASSERT_EQ(root.child_count(), 4u);
  expect_rect(root.child(0).bounds(), 20, 20, 100, 20);
  expect_rect(root.child(1).bounds(), 130, 20, 380.0f / 3, 30);
  expect_rect(root.child(2).bounds(), 130 + 380.0f / 3 + 10, 20, 760.0f / 3, 10);
  // x 530 = 20 + 100 + 10 + 380/3 + 10 + 760/3 + 10, so the last child sits right against the
  // right padding.
  expect_rect(root.child(3).bounds(), 530, 20, 50, 40);
}

TEST(Layout, ColumnCentresOnTheCrossAxisAndStretchesFillChildren) {
  Harness h(column(space(100, 10), space(Length::fill(), 20), space(60, Length::fill()))
                .spacing(5)
                .align(Alignment::Center)
                .width(300)
                .height(200));
  Layout root = h.layout();
  expect_rect(root.bounds(), 0, 0, 300, 200);
  // Centred across: (300 - 100) / 2 = 100. The next child starts at y 15, which is 10 tall plus 5
  // of spacing.
  expect_rect(root.child(0).bounds(), 100, 0, 100, 10);
  expect_rect(root.child(1).bounds(), 0, 15, 300, 20);
  // The filling child takes what the others and the spacing leave: 200 - 10 - 20 - 2 x 5.
  expect_rect(root.child(2).bounds(), 120, 40, 60, 160);
}

// With a shrinking width the column takes its widest fixed child, 80, and the fill container
// stretches to that width instead of to the space offered.
TEST(Layout, ShrinkingCrossAxisStretchesFillChildrenToTheWidest) {
  Harness h(column(space(80, 10), container(space(20, 10)).width(Length::fill()).style(divider_style()))
                .width(Length::shrink()));
  Layout root = h.layout();
  // Height 20 is 10 + 10, since the column sets no spacing.
  expect_rect(root.bounds(), 0, 0, 80, 20);
  expect_rect(root.child(1).bounds(), 0, 10, 80, 10);
}

// A fill child in a shrinking row has no leftover width to take, so it falls back to the 40 of its
// content.
TEST(Layout, FillInsideAShrinkingRowTakesItsContentSize) {
  Harness h(row(container(space(40, 10)).width(Length::fill())).width(Length::shrink()));
  expect_rect(h.layout().bounds(), 0, 0, 40, 10);
  expect_rect(h.layout().child(0).bounds(), 0, 0, 40, 10);
}

TEST(Layout, FillChildMakesItsFlexFillAndVoidChildrenAreLeftOut) {
  // The first and third spaces each have a zero side. They are dropped from the items, and the one
  // fill child alone makes the row's width fill.
  Row r = row(space(0, 10), space(Length::fill(), 10), space(20, 0));
  EXPECT_EQ(r.size().width, Length::fill());
  EXPECT_EQ(r.items().size(), 1u);
  Harness h(std::move(r), {500, 100});
  // Filling the 500-wide harness, and 10 high from the only kept child.
  expect_rect(h.layout().bounds(), 0, 0, 500, 10);
}

TEST(Layout, ContainerAlignsInsidePaddingAndCapsAtItsMaximum) {
  // Padding is given as top, right, bottom, left: 10, 20, 30, 40. The fill width is capped at 400,
  // so 340 x 160 remains inside, which puts the centred 100 x 40 content at (160, 70).
  Harness h(container(space(100, 40))
                .padding({10, 20, 30, 40})
                .width(Length::fill())
                .height(200)
                .max_width(400)
                .center(),
            {1000, 500});
  Layout root = h.layout();
  expect_rect(root.bounds(), 0, 0, 400, 200);
  // Inner room 340 x 160 from (40, 10); the content is centred in it.
  expect_rect(root.child(0).bounds(), 40 + 120, 10 + 60, 100, 40);
}

TEST(Layout, PaddingGivesWayToContentTopBeforeBottomLeftBeforeRight) {
  // The content needs 100 x 50 of the 120 x 80 box. Across, only 20 is left, and the left side
  // takes all of it while the right gets 0. Down, 30 is left and goes to the top.
  Harness h(container(Rigid({100, 50})).padding(Padding::all(30)).width(120).height(80));
  Layout root = h.layout();
  expect_rect(root.bounds(), 0, 0, 120, 80);
  expect_rect(root.child(0).bounds(), 20, 30, 100, 50);
}

TEST(Layout, ContainerFollowsTheFillOfItsContent) {
  // A fill or any portion in the content makes the container fill. Fixed content leaves it
  // shrinking.
  EXPECT_EQ(container(space(Length::fill(), 10)).size().width, Length::fill());
  EXPECT_EQ(container(space(Length::portion(3), 10)).size().width, Length::fill());
  EXPECT_EQ(container(space(30, 10)).size().width, Length::shrink());
}

TEST(Layout, StackLaysLaterLayersInsideTheFirst) {
  // The first layer sets the stack's size, 300 x 100. The second layer is laid out in that same
  // area, and its content is centred at (300 - 50) / 2 = 125 and (100 - 20) / 2 = 40.
  Harness h(stack(space(Length::fill(), Length::fill()),
                  container(space(50, 20)).center().width(Length::fill()).height(Length::fill())),
            {300, 100});
  Layout root = h.layout();
  expect_rect(root.child(0).bounds(), 0, 0, 300, 100);
  expect_rect(root.child(1).bounds(), 0, 0, 300, 100);
  expect_rect(root.child(1).child(0).bounds(), 125, 40, 50, 20);
}

TEST(Layout, LimitsApplyLengths) {
  // Minimum 10 x 0, maximum 200 x 100.
  Limits l({10, 0}, {200, 100});
  // A fixed 500 is clamped down to the maximum 200. A fixed 5 cannot go below the minimum 10.
  EXPECT_EQ(l.width(Length::fixed(500)).max().width, 200);
  EXPECT_EQ(l.width(Length::fixed(5)).min().width, 10);
  EXPECT_TRUE(l.width(Length::shrink()).compress_x());
  // Fill resolves to the maximum width, 200, and shrink to the intrinsic height, 50. Once the
  // width itself is set to shrink, fill also resolves to the intrinsic 50.
  EXPECT_EQ(l.resolve(Length::fill(), Length::shrink(), {50, 50}), (Size{200, 50}));
  EXPECT_EQ(l.width(Length::shrink()).resolve(Length::fill(), Length::shrink(), {50, 50}), (Size{50, 50}));
  EXPECT_EQ(l.min_width(300).min().width, 200);  // never above the maximum
  // Shrinking subtracts the size from the maximum, clamped at zero: 200 - 250 gives 0 and 100 - 20
  // gives 80.
  EXPECT_EQ(l.shrink(Size{250, 20}).max(), (Size{0, 80}));
}

TEST(Layout, TextTakesItsLineHeightPerLine) {
  Harness h(column(text("가나다").size(20), text("가나다").size(20).line_height(LineHeight::units(30)),
                   text("가나다 라마바 사아자 차카타 파하").size(20).width(60)));
  Layout root = h.layout();
  // At size 20 the default line height gives 26 per line. LineHeight::units sets it outright to
  // 30.
  EXPECT_NEAR(root.child(0).bounds().height, 26, 1e-3);
  EXPECT_GT(root.child(0).bounds().width, 40);
  EXPECT_NEAR(root.child(1).bounds().height, 30, 1e-3);
  const float wrapped = root.child(2).bounds().height;
  EXPECT_GE(wrapped, 52);
  // The text wrapped at width 60 must take at least two lines and a whole number of 26-unit lines.
  EXPECT_NEAR(std::fmod(wrapped, 26.0f), 0, 1e-3);
  EXPECT_EQ(root.child(2).bounds().width, 60);
}

}  // namespace
}  // namespace orlune::ui
