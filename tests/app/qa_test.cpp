// The screenshot mode's steps: panel, settle, picture, next panel, end.
#include "app/qa.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include "app/update.hpp"
#include "app_support.hpp"
#include "support/guards.hpp"
#include "ui/ui_support.hpp"

namespace orlune::app {
namespace {

namespace fs = std::filesystem;
using test::describe;
using test::Lines;

// Builds a width × height RGBA picture, opaque white except that each pixel's red byte is `red`,
// which is why a saved PNG reads back as (red, 255, 255, 255).
ui::Screenshot shot(std::uint32_t width, std::uint32_t height, std::uint8_t red) {
  ui::Screenshot s;
  s.width = width;
  s.height = height;
  s.rgba.resize(std::size_t(width) * height * 4, 255);
  for (std::size_t i = 0; i < s.rgba.size(); i += 4) s.rgba[i] = red;
  return s;
}

class Qa : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qt_app();
    // A window id is required: without one a step does nothing.
    app.window_id = 5;
  }
  // Sends one QaStep through update and returns the tasks it produced, described as lines.
  Lines step(bool settings, std::optional<ui::Screenshot> picture = std::nullopt) {
    return describe(update(app, QaStep{settings, std::move(picture)}));
  }
  App app;
};

TEST_F(Qa, ThePlayPanelThenTheSettingsPanelAreSavedAndTheApplicationEnds) {
  app.qa_folder = test::sandbox_root() / "shots" / "new";
  app.settings_open = true;  // opened by hand before the first step
  // The first step has no picture: it closes settings, draws a backdrop and asks for a shot of
  // window 5 after 700 ms. The flag in the request tells the next step which panel the picture
  // shows.
  EXPECT_EQ(step(false), Lines{"screenshot 5 after 700 settings=false"});
  EXPECT_FALSE(app.settings_open);
  ASSERT_TRUE(app.backdrop);
  std::uint64_t play_backdrop = app.backdrop->id;

  // Receiving the play picture saves play.png, opens settings with a new backdrop and requests the
  // settings shot; the settings picture then ends with exit.
  EXPECT_EQ(step(false, shot(3, 2, 10)), Lines{"screenshot 5 after 700 settings=true"});
  EXPECT_TRUE(app.settings_open);
  EXPECT_NE(app.backdrop->id, play_backdrop);
  QImage play(QString::fromStdString((*app.qa_folder / "play.png").string()));
  ASSERT_FALSE(play.isNull());
  EXPECT_EQ(play.size(), QSize(3, 2));
  EXPECT_EQ(play.pixelColor(2, 1), QColor(10, 255, 255, 255));

  EXPECT_EQ(step(true, shot(2, 2, 20)), Lines{"exit"});
  QImage settings(QString::fromStdString((*app.qa_folder / "settings.png").string()));
  EXPECT_EQ(settings.pixelColor(0, 0), QColor(20, 255, 255, 255));
}

TEST_F(Qa, WithoutAFolderOrAWindowNothingHappens) {
  EXPECT_EQ(step(false), Lines{});
  EXPECT_EQ(step(true, shot(1, 1, 0)), Lines{});
  app.qa_folder = test::sandbox_root();
  app.window_id.reset();
  EXPECT_EQ(step(false), Lines{});
  EXPECT_FALSE(fs::exists(test::sandbox_root() / "play.png"));
}

TEST_F(Qa, AnEmptyFolderMeansTheCurrentOneAndAnUnwritableOneStillEnds) {
  // An empty folder path makes the picture go into the current directory.
  app.qa_folder = fs::path();
  step(false, shot(1, 1, 0));
  EXPECT_TRUE(fs::exists(fs::current_path() / "play.png"));

  test::write_file(test::sandbox_root() / "blocked", "a file, not a folder");
  // A file sitting where the folder should be makes the save fail, yet the steps still advance and
  // end.
  app.qa_folder = test::sandbox_root() / "blocked";
  EXPECT_EQ(step(false, shot(1, 1, 0)), Lines{"screenshot 5 after 700 settings=true"});
  EXPECT_EQ(step(true, shot(1, 1, 0)), Lines{"exit"});
}

TEST_F(Qa, AShotWithTooFewBytesWritesNoFile) {
  fs::path file = test::sandbox_root() / "x.png";
  ui::Screenshot small = shot(4, 4, 0);
  small.rgba.pop_back();
  EXPECT_FALSE(write_screenshot_png(small, file));
  ui::Screenshot huge{{1, 2, 3, 4}, UINT32_MAX, UINT32_MAX};  // the byte count overflows
  // Both a short buffer and an overflowing size must be refused before any file is created.
  EXPECT_FALSE(write_screenshot_png(huge, file));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(write_screenshot_png(shot(4, 4, 0), file));
}

}  // namespace
}  // namespace orlune::app
