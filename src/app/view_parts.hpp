// The small builders that the main view and both content panels share.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/message.hpp"
#include "ui/geometry.hpp"
#include "ui/icon.hpp"
#include "ui/press.hpp"
#include "ui/text.hpp"
#include "ui/widget.hpp"

namespace orlune::app {

// A press's message: the application's message carried inside the widget layer's.
inline ui::Message send(Message message) {
  return ui::Message(std::move(message));
}

// Pretendard at a size and weight, line height 1.3 unless given.
ui::Text label(std::string text, float size, ui::Weight weight);

// One Black text per character, the letter spacing between them.
ui::Element heading(std::string_view text, float size, float letter_spacing, float line_height);
// A 36-high title line with the control at its right end, then 16 of space.
ui::Element section(std::string title, ui::Element control);
// Label, clipped value and optional control in a 56-high row; with a line above, 55 high under a
// 1-unit hairline.
ui::Element setting_row(std::string label_text, std::string value, ui::Element control, bool line_above);
// A 36-high glass card button; none disables it.
ui::Press action_button(std::string label_text, std::optional<Message> message);
// A footer link: a 16-unit icon and its label, opening the wiki or the home page.
ui::Press link_button(ui::IconKind kind, std::string label_text, bool home);
// An 8 x 8 dot.
ui::Element status_dot(ui::Color colour);
// One of the three memory choices, selected when it is the current one.
ui::Press memory_option_button(std::uint32_t current_gb, std::uint32_t option_gb);

// The characters (Unicode scalar values) of a UTF-8 text, each as its own UTF-8 text; invalid
// bytes become U+FFFD.
std::vector<std::string> characters(std::string_view text);

}  // namespace orlune::app
