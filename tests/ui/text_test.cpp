// Embedded fonts: the four Pretendard weights, Hangul on screen, the stand-in for Consolas.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>

#include "os/os.hpp"
#include "ui/assets.hpp"
#include "ui/container.hpp"
#include "ui/flex.hpp"
#include "ui/text.hpp"
#include "ui_support.hpp"

namespace orlune::ui {
namespace {

// Counts every pixel whose grey level is above zero, that is, every non-black pixel, as a measure
// of how much a frame drew.
int ink(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) n += qGray(image.pixel(x, y)) > 0 ? 1 : 0;
  }
  return n;
}

TEST(Fonts, EveryEmbeddedFileIsThere) {
  test::qt_app();
  // Exact byte sizes of the four embedded font files. An unknown path yields an empty array
  // instead of failing.
  EXPECT_EQ(embedded(FONT_REGULAR).size(), 1574352);
  EXPECT_EQ(embedded(FONT_BOLD).size(), 1576660);
  EXPECT_EQ(embedded(FONT_EXTRA_BOLD).size(), 1568512);
  EXPECT_EQ(embedded(FONT_BLACK).size(), 1559552);
  EXPECT_FALSE(embedded(WINDOW_ICON).isEmpty());
  EXPECT_FALSE(embedded(LOGO).isEmpty());
  EXPECT_TRUE(embedded("no/such/file").isEmpty());
  EXPECT_TRUE(load_fonts());
}

TEST(Fonts, HangulIsDrawnInEachOfTheFourWeights) {
  int previous_ink = 0;
  // The weights are in ascending order, so each face must cover more pixels than the one before
  // it. The numbers are Qt's weight scale.
  for (auto [weight, expected] : {std::pair{Weight::Regular, 400}, std::pair{Weight::Bold, 700},
                                  std::pair{Weight::ExtraBold, 800}, std::pair{Weight::Black, 900}}) {
    test::Harness h(text("게임 실행 준비 중").size(24).font({"Pretendard", weight}).color(WHITE), {300, 60});
    QFontInfo info(qfont({"Pretendard", weight}, 24));
    // The face's own family where it has one (see embedded_face_family).
    EXPECT_EQ(info.family(), embedded_face_family(QStringLiteral("Pretendard"), expected));
    EXPECT_TRUE(info.family().startsWith(QStringLiteral("Pretendard")));
    EXPECT_EQ(info.weight(), expected);
    EXPECT_EQ(info.pixelSize(), 24);
    int drawn = ink(h.frame());
    EXPECT_GT(drawn, previous_ink) << "heavier faces cover more pixels";
    previous_ink = drawn;
  }
}

TEST(Fonts, DefaultsApplyWhereATextSetsNone) {
  test::qt_app();
  // set_text_defaults changes what every text without its own font gets, so the test resets the
  // defaults before it ends. A bold 20 line is 26 high.
  set_text_defaults({{"Pretendard", Weight::Bold}, 20});
  test::Harness h(text("가"));
  EXPECT_NEAR(h.layout().bounds().height, 26, 1e-3);
  reset_text_defaults_for_test();
  EXPECT_EQ(text_defaults().size, 16);
}

TEST(Fonts, ConsolasFallsBackToAMonospaceFaceOfTheSameAdvance) {
  test::qt_app();
  QFont f = qfont({"Consolas", Weight::Semibold}, 13);
  QFontInfo info(f);
  // Consolas resolves to whatever consolas_face names, and that face must be fixed pitch.
  EXPECT_EQ(info.family().toStdString(), consolas_face());
  EXPECT_TRUE(info.fixedPitch());
  if (os::under_wine()) {
    GTEST_SKIP() << "Wine has no Consolas, and its stand-in " << info.family().toStdString()
                 << " has whole-pixel advances under Wine's font engine";
  }
  // The path box counts 7.826 units per narrow character at size 13.
  EXPECT_NEAR(QFontMetricsF(f).horizontalAdvance(QLatin1Char('a')), 7.826, 0.05);
}

TEST(Fonts, TextTakesTheInheritedColourUnlessItSetsOne) {
  // The text sets no colour of its own, so it inherits the container's red.
  test::Harness inherited(container(text("가가가").size(30)).style([] {
    Style s;
    s.text_color = Color::rgb8(255, 0, 0);
    return s;
  }),
                          {200, 60});
  QImage f = inherited.frame();
  int red = 0, green = 0;
  for (int y = 0; y < f.height(); ++y) {
    for (int x = 0; x < f.width(); ++x) {
      QColor c = f.pixelColor(x, y);
      // Reddish pixels have a strong red and little green. A strong green part would show text
      // drawn white or green instead of inheriting the red.
      red += c.red() > 128 && c.green() < 64 ? 1 : 0;
      green += c.green() > 128 ? 1 : 0;
    }
  }
  EXPECT_GT(red, 50);
  EXPECT_EQ(green, 0);
}

}  // namespace
}  // namespace orlune::ui
