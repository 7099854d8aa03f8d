// Whether the window can be opened, decided from the environment before the toolkit starts.
#include "os/display.hpp"

#include <gtest/gtest.h>

namespace orlune::os {
namespace {

// Each row gives the platform list, the X display and the Wayland display; an empty string counts
// as unset. The platform list is split on ';' and any usable entry suffices. For example,
// "wayland;xcb" with ":0" works through xcb, while offscreen and minimal need no display.
TEST(Display, TheEnvironmentDecidesWhetherAWindowCanBeOpened) {
  struct Case {
    const char* platform;
    const char* x;
    const char* wayland;
    bool usable;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},    {"", "", "", false},
      {nullptr, ":0", nullptr, true},        {nullptr, nullptr, "wayland-0", true},
      {"offscreen", nullptr, nullptr, true}, {"minimal", nullptr, nullptr, true},
      {"xcb", nullptr, "wayland-0", false},  {"xcb", ":1", nullptr, true},
      {"wayland", ":0", nullptr, false},     {"wayland-egl", nullptr, "w", true},
      {"wayland;xcb", ":0", nullptr, true},  {"xcb:nograb", nullptr, nullptr, false},
      {";;", nullptr, nullptr, false},       {"xcb;offscreen", nullptr, nullptr, true},
  };
  for (const Case& c : cases) {
    auto problem = display_unavailable_for(c.platform, c.x, c.wayland);
    EXPECT_EQ(!problem.has_value(), c.usable) << (c.platform ? c.platform : "(unset)") << " "
                                              << (c.x ? c.x : "-") << " " << (c.wayland ? c.wayland : "-");
    if (problem) {
      // Every refusal mentions DISPLAY.
      EXPECT_NE(problem->find("DISPLAY"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace orlune::os
