/*
 * Small view builders shared by the panels: text labels, a per-character heading, section and
 * setting rows, and buttons whose presses send application messages wrapped for the widget layer.
 */
#include "app/view_parts.hpp"

#include <fmt/format.h>
#include <QString>

#include "ui/container.hpp"
#include "ui/flex.hpp"
#include "ui/style.hpp"

namespace orlune::app {

using namespace orlune::ui;

Text label(std::string text, float size, Weight weight) {
  return ui::text(std::move(text)).size(size).weight(weight);
}

std::vector<std::string> characters(std::string_view text) {
  // QString's UTF-16 is widened to UCS-4 so that each scalar value, surrogate pairs included,
  // becomes one entry.
  const QList<uint> scalars = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(scalars.size()));
  for (uint c : scalars) {
    const char32_t one = c;
    // Each scalar is encoded back to UTF-8 on its own; for example "AB" gives "A" and "B".
    out.push_back(QString::fromUcs4(&one, 1).toStdString());
  }
  return out;
}

Element heading(std::string_view text, float size, float letter_spacing, float line_height) {
  Row r;
  // One text per character lets the row's spacing become the gap between letters.
  for (std::string& c : characters(text)) {
    r.push(label(std::move(c), size, Weight::Black).line_height(LineHeight::relative(line_height)));
  }
  return r.spacing(letter_spacing);
}

Element section(std::string title, Element control) {
  return column(
      container(row(label(std::move(title), 18, Weight::ExtraBold), horizontal_space(), std::move(control))
                    .spacing(16)
                    .align(Alignment::Center))
          .height(36)
          .align_y(Alignment::Center),
      vertical_space(16));
}

Element setting_row(std::string label_text, std::string value, Element control, bool line_above) {
  Row r =
      row(label(std::move(label_text), 15, Weight::ExtraBold),
          container(
              label(std::move(value), 15, Weight::Bold).color(WHITE.alpha(0.74f)).wrapping(Wrapping::None))
              .width(Length::fill())
              .clip(true),
          std::move(control))
          .spacing(14)
          .align(Alignment::Center);
  // With the line the box is one unit shorter, so hairline and box together stay 56 high like a
  // row without it.
  Container box = container(std::move(r)).height(line_above ? 55 : 56).align_y(Alignment::Center);
  if (!line_above) return box;
  // The hairline is an empty container drawn entirely by its style.
  return column(container(Element()).width(Length::fill()).height(1).style(hairline_style()), std::move(box));
}

Press action_button(std::string label_text, std::optional<Message> message) {
  std::optional<ui::Message> m;
  // A missing message leaves the press without a handler.
  if (message) m = send(std::move(*message));
  return press(label(std::move(label_text), 13, Weight::ExtraBold))
      .height(36)
      .padding({0, 14, 0, 14})
      .on_press_maybe(std::move(m))
      .style(glass_card_style);
}

Press link_button(IconKind kind, std::string label_text, bool home) {
  return press(row(icon(kind, 16), label(std::move(label_text), 13, Weight::ExtraBold))
                   .spacing(7)
                   .align(Alignment::Center))
      .height(34)
      .padding({0, 10, 0, 10})
      .on_press(send(OpenLink{home}))
      .style(link_button_style);
}

Element status_dot(Color colour) {
  return container(Element()).width(8).height(8).style(tinted_style_r4(colour));
}

Press memory_option_button(std::uint32_t current_gb, std::uint32_t option_gb) {
  // The flag is captured by value so the style lambda keeps it after this call returns.
  const bool selected = current_gb == option_gb;
  return press(label(fmt::format("{} GB", option_gb), 15, Weight::ExtraBold))
      .width(Length::fill())
      .height(48)
      .on_press(send(SetMemory{option_gb}))
      .style([selected](PressStatus s) { return memory_option_style(selected, s); });
}

}  // namespace orlune::app
