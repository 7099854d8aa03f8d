// Colours and box styles shared by every widget.
#pragma once
#include <cstdint>
#include <optional>

#include "ui/geometry.hpp"
#include "ui/renderer.hpp"

namespace orlune::ui {

// The one record every box and press draws from.
struct Style {
  std::optional<Color> text_color;  // none keeps the inherited colour
  std::optional<Color> background;  // none draws no fill
  Color border_color;
  float border_width = 0;
  Radius border_radius;
  Shadow shadow;
  bool snap = false;

  bool operator==(const Style&) const = default;
  // The box this style draws over bounds.
  Quad quad(const Rect& bounds) const {
    return {bounds, background, border_color, border_width, border_radius, shadow, snap};
  }
  bool draws_box() const { return background.has_value() || border_width > 0 || shadow.color.a > 0; }
};

// What a press tells its style: the cursor over it, or no message to send.
enum class PressStatus : std::uint8_t { Active = 0, Hovered = 1, Disabled = 2 };

inline constexpr Color ACCENT = Color::rgb8(47, 123, 246);
inline constexpr Color ACCENT_HOVER = Color::rgb8(52, 135, 255);
inline constexpr Color ACCENT_SOFT = Color::rgb8(156, 195, 255);
inline constexpr Color NIGHT = Color::rgb8(8, 10, 18);
inline constexpr Color WINDOW_BACKGROUND = Color::rgb8(11, 13, 20);
inline constexpr Color ONLINE_GREEN = Color::rgb8(61, 220, 132);
inline constexpr Color OFFLINE_RED = Color::rgb8(255, 90, 100);
inline constexpr Color ATTENTION_AMBER = Color::rgb8(255, 176, 32);
// The four squares of the signed-out sign-in button: top-left, top-right, bottom-left, bottom-right.
inline constexpr Color MICROSOFT_RED = Color::rgb8(242, 80, 34);
inline constexpr Color MICROSOFT_GREEN = Color::rgb8(127, 186, 0);
inline constexpr Color MICROSOFT_BLUE = Color::rgb8(0, 164, 239);
inline constexpr Color MICROSOFT_YELLOW = Color::rgb8(255, 185, 0);

// Container styles.
Style glass_panel_style();
Style status_chip_style();
Style badge_style();
Style notice_style();
Style tooltip_style();
Style side_bar_style();
Style divider_style();
Style hairline_style();
Style path_box_style();
Style memory_pill_style();
Style avatar_style();
Style progress_fill_style();
Style pill_style_faint();
Style tinted_style_r4(Color colour);
Style solid_fill_style(Color colour);
Style nudge_ring_style(bool nudge);

// Press styles, chosen by the press's current status.
Style primary_button_style(PressStatus status);
Style secondary_button_style(PressStatus status);
Style glass_card_style(PressStatus status);
Style chip_button_style(bool nudge, PressStatus status);
Style memory_option_style(bool selected, PressStatus status);
Style tab_button_style(bool selected, PressStatus status);
Style link_button_style(PressStatus status);
Style icon_button_style(PressStatus status);
Style sign_out_style(PressStatus status);

}  // namespace orlune::ui
