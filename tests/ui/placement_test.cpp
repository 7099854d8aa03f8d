// The window's opening geometry over the screens players have: laptops at their default scale, a
// small screen, a large one, taskbars on other edges and a monitor left of the primary one.
#include "ui/placement.hpp"

#include <gtest/gtest.h>

namespace orlune::ui {
namespace {

constexpr Size INITIAL{1120, 720};
constexpr Size MINIMUM{1040, 672};

TEST(Placement, TheWindowOpensWhollyInsideTheAvailableArea) {
  // Logical units as Qt gives them: the physical size divided by the scale, a 48-pixel taskbar
  // (40 on the small screen) the same way.
  struct Case {
    const char* name;
    Rect whole;
    Rect available;
    Rect expected;
  };
  const Case cases[] = {
      {"1920x1080 100 %", {0, 0, 1920, 1080}, {0, 0, 1920, 1032}, {400, 180, 1120, 720}},
      {"1920x1080 125 %", {0, 0, 1536, 864}, {0, 0, 1536, 826}, {208, 72, 1120, 720}},
      // The whole-area centre would reach 32 units under the taskbar.
      {"1920x1080 150 %", {0, 0, 1280, 720}, {0, 0, 1280, 688}, {80, 0, 1120, 688}},
      // Not even the minimum height fits: the top edge stays reachable.
      {"1920x1080 175 %", {0, 0, 1097, 617}, {0, 0, 1097, 590}, {0, 0, 1097, 672}},
      {"1366x768 100 %", {0, 0, 1366, 768}, {0, 0, 1366, 728}, {123, 4, 1120, 720}},
      {"2560x1440 150 %", {0, 0, 1707, 960}, {0, 0, 1707, 928}, {293, 120, 1120, 720}},
      {"taskbar on the left", {0, 0, 1366, 768}, {62, 0, 1304, 768}, {123, 24, 1120, 720}},
      {"taskbar on the left, too narrow", {0, 0, 1152, 864}, {62, 0, 1090, 864}, {62, 72, 1090, 720}},
      {"taskbar at the top", {0, 0, 1366, 768}, {0, 40, 1366, 728}, {123, 44, 1120, 720}},
      {"monitor left of the primary",
       {-1920, 0, 1920, 1080},
       {-1920, 0, 1920, 1032},
       {-1520, 180, 1120, 720}},
      {"monitor left of the primary 150 %",
       {-1280, 0, 1280, 720},
       {-1280, 0, 1280, 688},
       {-1200, 0, 1120, 688}},
      {"monitor above and left",
       {-1366, -768, 1366, 768},
       {-1366, -768, 1366, 728},
       {-1243, -764, 1120, 720}},
      // Too narrow for the minimum: centred across, its top at the top.
      {"1024x768 100 %", {0, 0, 1024, 768}, {0, 0, 1024, 728}, {-8, 0, 1040, 720}},
      {"800x600 100 %", {0, 0, 800, 600}, {0, 0, 800, 560}, {-120, 0, 1040, 672}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(opening_geometry(c.available, c.whole, INITIAL, MINIMUM), c.expected) << c.name;
  }
}

TEST(Placement, AWindowWithoutRoomToShrinkKeepsItsSize) {
  // The minimum is the size itself, as for a window that cannot be resized.
  EXPECT_EQ(opening_geometry({0, 0, 1280, 688}, {0, 0, 1280, 720}, {400, 300}, {400, 300}),
            (Rect{440, 210, 400, 300}));
  EXPECT_EQ(opening_geometry({0, 0, 1280, 688}, {0, 0, 1280, 720}, INITIAL, INITIAL),
            (Rect{80, 0, 1120, 720}));
}

}  // namespace
}  // namespace orlune::ui
