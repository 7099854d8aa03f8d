/*
 * Builds the Style records used by containers and presses from three helpers: base sets a uniform
 * radius and pixel snapping, boxed fills in colours and border, and filled makes a box with no
 * border or text colour. Container styles take no status. Press styles map a PressStatus to
 * colours, and Active falls through to each function's default or final branch. Most colours are
 * white at a small alpha or the accent, so the boxes read as tints over whatever lies beneath.
 */
#include "ui/style.hpp"

namespace orlune::ui {

namespace {

Color white(float a) {
  return WHITE.alpha(a);
}

// Every style starts from zero and snaps to whole pixels.
Style base(float radius) {
  Style s;
  s.border_radius = Radius::all(radius);
  s.snap = true;
  return s;
}

// A missing text colour keeps the inherited one, and a missing background draws no fill. The
// border colour only shows when border_width is above zero, since fill_quad skips zero-width or
// fully transparent borders.
Style boxed(std::optional<Color> background, std::optional<Color> text, float border_width, Color border,
            float radius) {
  Style s = base(radius);
  s.background = background;
  s.text_color = text;
  s.border_width = border_width;
  s.border_color = border;
  return s;
}

Style filled(Color background, float radius) {
  return boxed(background, std::nullopt, 0, {}, radius);
}

// Secondary and glass-card buttons: one factor k dims every alpha while disabled.
Style dimmed_card(PressStatus status, float disabled_k, float radius) {
  // For a disabled secondary button, k is 0.62: fill 0.09 × 0.62 ≈ 0.056, text 0.62, and border
  // 0.13 × 0.62 ≈ 0.081. A disabled press never reports Hovered, so it keeps the 0.09 base fill.
  float k = status == PressStatus::Disabled ? disabled_k : 1.0f;
  float fill = status == PressStatus::Hovered ? 0.15f : 0.09f;
  return boxed(white(fill * k), white(k), 1, white(0.13f * k), radius);
}

}  // namespace

Style glass_panel_style() {
  return boxed(white(0.09f), WHITE, 1, white(0.13f), 18);
}
Style status_chip_style() {
  return boxed(white(0.09f), WHITE, 1, white(0.13f), 13);
}
Style badge_style() {
  return boxed(white(0.09f), WHITE, 1, white(0.13f), 10);
}
Style notice_style() {
  return boxed(NIGHT.alpha(0.9f), std::nullopt, 1, white(0.13f), 12);
}
Style tooltip_style() {
  return filled(NIGHT.alpha(0.92f), 8);
}
Style side_bar_style() {
  return filled(NIGHT.alpha(0.5f), 0);
}
Style divider_style() {
  return filled(white(0.07f), 0);
}
Style hairline_style() {
  return filled(white(0.13f), 0);
}
Style path_box_style() {
  return filled(BLACK.alpha(0.34f), 12);
}
Style memory_pill_style() {
  return filled(ACCENT.alpha(0.2f), 9);
}
Style avatar_style() {
  return filled(ACCENT, 21);
}
Style progress_fill_style() {
  // A radius of 999 is clamped by the renderer to half the shorter side, giving round pill ends:
  // on a 6-pixel-tall bar the corners become 3.
  return filled(ACCENT, 999);
}
Style pill_style_faint() {
  return filled(white(0.16f), 999);
}
Style tinted_style_r4(Color colour) {
  return filled(colour, 4);
}
Style solid_fill_style(Color colour) {
  return filled(colour, 0);
}

// The border width stays 3 either way and only its colour changes, so turning the nudge on or off
// never changes the box's edges.
Style nudge_ring_style(bool nudge) {
  return boxed(std::nullopt, std::nullopt, 3, nudge ? ACCENT.alpha(0.2f) : TRANSPARENT_BLACK, 16);
}

// Disabled keeps the same shape and shows the accent and the text at 0.62 alpha.
Style primary_button_style(PressStatus status) {
  switch (status) {
    case PressStatus::Hovered:
      return boxed(ACCENT_HOVER, WHITE, 0, {}, 15);
    case PressStatus::Disabled:
      return boxed(ACCENT.alpha(0.62f), white(0.62f), 0, {}, 15);
    default:
      return boxed(ACCENT, WHITE, 0, {}, 15);
  }
}

Style secondary_button_style(PressStatus status) {
  return dimmed_card(status, 0.62f, 15);
}
Style glass_card_style(PressStatus status) {
  return dimmed_card(status, 0.55f, 10);
}

Style chip_button_style(bool nudge, PressStatus status) {
  float fill = status == PressStatus::Hovered ? 0.15f : 0.09f;
  return boxed(white(fill), WHITE, 1, nudge ? ACCENT : white(0.13f), 13);
}

// Selection wins over hovering, so a selected option looks the same whatever the cursor does.
Style memory_option_style(bool selected, PressStatus status) {
  if (selected) return boxed(ACCENT, WHITE, 1, ACCENT, 12);
  if (status == PressStatus::Hovered) return boxed(white(0.09f), white(0.74f), 1, white(0.13f), 12);
  return boxed(std::nullopt, white(0.74f), 1, white(0.13f), 12);
}

Style tab_button_style(bool selected, PressStatus status) {
  if (selected) return boxed(ACCENT, WHITE, 0, {}, 13);
  if (status == PressStatus::Hovered) return boxed(white(0.09f), WHITE, 0, {}, 13);
  return boxed(std::nullopt, white(0.52f), 0, {}, 13);
}

Style link_button_style(PressStatus status) {
  if (status == PressStatus::Hovered) return boxed(white(0.09f), WHITE, 0, {}, 9);
  return boxed(std::nullopt, white(0.74f), 0, {}, 9);
}

Style icon_button_style(PressStatus status) {
  if (status == PressStatus::Hovered) return boxed(white(0.09f), WHITE, 0, {}, 9);
  return boxed(std::nullopt, white(0.52f), 0, {}, 9);
}

// With no background and radius 0, only the text colour reacts to hovering.
Style sign_out_style(PressStatus status) {
  return boxed(std::nullopt, status == PressStatus::Hovered ? WHITE : white(0.52f), 0, {}, 0);
}

}  // namespace orlune::ui
