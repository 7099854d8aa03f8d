// The palette and every style function, per status and captured value.
#include <gtest/gtest.h>

#include "ui/style.hpp"

namespace orlune::ui {
namespace {

// White at the given alpha, to keep the table rows short.
constexpr Color W(float a) {
  return WHITE.alpha(a);
}

// One expected style: optional background and text colour, border width and colour, and a single
// corner radius.
struct Row {
  const char* name;
  Style style;
  std::optional<Color> background;
  std::optional<Color> text;
  float border_width;
  Color border;
  float radius;
};

// Every style must also have the default shadow, snapping on and the same radius on all four
// corners.
void check(const Row& r) {
  SCOPED_TRACE(r.name);
  EXPECT_EQ(r.style.background, r.background);
  EXPECT_EQ(r.style.text_color, r.text);
  EXPECT_EQ(r.style.border_width, r.border_width);
  // Rows without a border leave the colour as {}, so it is checked only when there is a width.
  if (r.border_width > 0) {
    EXPECT_EQ(r.style.border_color, r.border);
  }
  EXPECT_EQ(r.style.border_radius, Radius::all(r.radius));
  EXPECT_EQ(r.style.shadow, Shadow{});
  EXPECT_TRUE(r.style.snap);
}

TEST(Style, Palette) {
  // Exact RGB values of the palette, so any change to a named colour shows here.
  EXPECT_EQ(ACCENT, Color::rgb8(47, 123, 246));
  EXPECT_EQ(ACCENT_HOVER, Color::rgb8(52, 135, 255));
  EXPECT_EQ(ACCENT_SOFT, Color::rgb8(156, 195, 255));
  EXPECT_EQ(NIGHT, Color::rgb8(8, 10, 18));
  EXPECT_EQ(WINDOW_BACKGROUND, Color::rgb8(11, 13, 20));
  EXPECT_EQ(ONLINE_GREEN, Color::rgb8(61, 220, 132));
  EXPECT_EQ(OFFLINE_RED, Color::rgb8(255, 90, 100));
  EXPECT_EQ(ATTENTION_AMBER, Color::rgb8(255, 176, 32));
}

TEST(Style, ContainerStyles) {
  const Color pink = Color::rgb8(255, 0, 128);
  // Pink is a marked colour that shows tinted_style_r4 and solid_fill_style use their argument
  // unchanged. The nudge ring keeps its 3-wide border in both states and only switches the colour
  // between a faint accent and transparent black.
  for (const Row& r : {
           Row{"glass_panel", glass_panel_style(), W(.09f), WHITE, 1, W(.13f), 18},
           Row{"status_chip", status_chip_style(), W(.09f), WHITE, 1, W(.13f), 13},
           Row{"badge", badge_style(), W(.09f), WHITE, 1, W(.13f), 10},
           Row{"notice", notice_style(), NIGHT.alpha(.9f), std::nullopt, 1, W(.13f), 12},
           Row{"tooltip", tooltip_style(), NIGHT.alpha(.92f), std::nullopt, 0, {}, 8},
           Row{"side_bar", side_bar_style(), NIGHT.alpha(.5f), std::nullopt, 0, {}, 0},
           Row{"divider", divider_style(), W(.07f), std::nullopt, 0, {}, 0},
           Row{"hairline", hairline_style(), W(.13f), std::nullopt, 0, {}, 0},
           Row{"path_box", path_box_style(), BLACK.alpha(.34f), std::nullopt, 0, {}, 12},
           Row{"memory_pill", memory_pill_style(), ACCENT.alpha(.2f), std::nullopt, 0, {}, 9},
           Row{"avatar", avatar_style(), ACCENT, std::nullopt, 0, {}, 21},
           Row{"progress_fill", progress_fill_style(), ACCENT, std::nullopt, 0, {}, 999},
           Row{"pill_faint", pill_style_faint(), W(.16f), std::nullopt, 0, {}, 999},
           Row{"tinted_r4", tinted_style_r4(pink), pink, std::nullopt, 0, {}, 4},
           Row{"solid_fill", solid_fill_style(pink), pink, std::nullopt, 0, {}, 0},
           Row{"nudge_on", nudge_ring_style(true), std::nullopt, std::nullopt, 3, ACCENT.alpha(.2f), 16},
           Row{"nudge_off", nudge_ring_style(false), std::nullopt, std::nullopt, 3, TRANSPARENT_BLACK, 16},
       }) {
    check(r);
  }
}

TEST(Style, PressStylesByStatus) {
  using S = PressStatus;
  for (const Row& r : {
           // The disabled primary scales both background and text alpha by .62. The secondary
           // applies .62 to its background and border alphas as well, and the card applies .55 the
           // same way.
           Row{"primary active", primary_button_style(S::Active), ACCENT, WHITE, 0, {}, 15},
           Row{"primary hovered", primary_button_style(S::Hovered), ACCENT_HOVER, WHITE, 0, {}, 15},
           Row{"primary disabled", primary_button_style(S::Disabled), ACCENT.alpha(.62f), W(.62f), 0, {}, 15},
           Row{"secondary active", secondary_button_style(S::Active), W(.09f), WHITE, 1, W(.13f), 15},
           Row{"secondary hovered", secondary_button_style(S::Hovered), W(.15f), WHITE, 1, W(.13f), 15},
           Row{"secondary disabled", secondary_button_style(S::Disabled), W(.09f * .62f), W(.62f), 1,
               W(.13f * .62f), 15},
           Row{"card active", glass_card_style(S::Active), W(.09f), WHITE, 1, W(.13f), 10},
           Row{"card hovered", glass_card_style(S::Hovered), W(.15f), WHITE, 1, W(.13f), 10},
           Row{"card disabled", glass_card_style(S::Disabled), W(.09f * .55f), W(.55f), 1, W(.13f * .55f),
               10},
           Row{"chip active", chip_button_style(false, S::Active), W(.09f), WHITE, 1, W(.13f), 13},
           Row{"chip hovered", chip_button_style(false, S::Hovered), W(.15f), WHITE, 1, W(.13f), 13},
           Row{"chip disabled", chip_button_style(false, S::Disabled), W(.09f), WHITE, 1, W(.13f), 13},
           Row{"chip nudged", chip_button_style(true, S::Active), W(.09f), WHITE, 1, ACCENT, 13},
           Row{"memory selected", memory_option_style(true, S::Active), ACCENT, WHITE, 1, ACCENT, 12},
           Row{"memory selected hovered", memory_option_style(true, S::Hovered), ACCENT, WHITE, 1, ACCENT,
               12},
           Row{"memory selected disabled", memory_option_style(true, S::Disabled), ACCENT, WHITE, 1, ACCENT,
               12},
           Row{"memory active", memory_option_style(false, S::Active), std::nullopt, W(.74f), 1, W(.13f), 12},
           Row{"memory hovered", memory_option_style(false, S::Hovered), W(.09f), W(.74f), 1, W(.13f), 12},
           Row{"memory disabled", memory_option_style(false, S::Disabled), std::nullopt, W(.74f), 1, W(.13f),
               12},
           Row{"tab selected", tab_button_style(true, S::Active), ACCENT, WHITE, 0, {}, 13},
           Row{"tab selected hovered", tab_button_style(true, S::Hovered), ACCENT, WHITE, 0, {}, 13},
           Row{"tab active", tab_button_style(false, S::Active), std::nullopt, W(.52f), 0, {}, 13},
           Row{"tab hovered", tab_button_style(false, S::Hovered), W(.09f), WHITE, 0, {}, 13},
           Row{"tab disabled", tab_button_style(false, S::Disabled), std::nullopt, W(.52f), 0, {}, 13},
           Row{"link active", link_button_style(S::Active), std::nullopt, W(.74f), 0, {}, 9},
           Row{"link hovered", link_button_style(S::Hovered), W(.09f), WHITE, 0, {}, 9},
           Row{"link disabled", link_button_style(S::Disabled), std::nullopt, W(.74f), 0, {}, 9},
           Row{"icon active", icon_button_style(S::Active), std::nullopt, W(.52f), 0, {}, 9},
           Row{"icon hovered", icon_button_style(S::Hovered), W(.09f), WHITE, 0, {}, 9},
           Row{"icon disabled", icon_button_style(S::Disabled), std::nullopt, W(.52f), 0, {}, 9},
           Row{"sign out active", sign_out_style(S::Active), std::nullopt, W(.52f), 0, {}, 0},
           Row{"sign out hovered", sign_out_style(S::Hovered), std::nullopt, WHITE, 0, {}, 0},
           Row{"sign out disabled", sign_out_style(S::Disabled), std::nullopt, W(.52f), 0, {}, 0},
       }) {
    check(r);
  }
}

TEST(Style, PressStatusNumbers) {
  // Pins the enum's order: Active 0, Hovered 1, Disabled 2.
  EXPECT_EQ(static_cast<int>(PressStatus::Active), 0);
  EXPECT_EQ(static_cast<int>(PressStatus::Hovered), 1);
  EXPECT_EQ(static_cast<int>(PressStatus::Disabled), 2);
}

}  // namespace
}  // namespace orlune::ui
