// The content panel between the top bar and the footer: the play panel or the settings panel.
#pragma once
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "ui/geometry.hpp"
#include "ui/widget.hpp"

namespace orlune::app {

ui::Element view_panel(const App& app);
ui::Element settings_panel(const App& app);
ui::Element play_panel(const App& app);

// One narrow cell of the install-path box; characters from U+1100 on take two.
inline constexpr float PATH_CELL = 7.826f;
// The width for the path text inside the path box of a window this wide.
float path_room(float window_width);
// The path whole when it fits the room, else the longest prefix that fits with "…" after it.
std::string fit_path(std::string_view path, float room);
// What the path box shows: the fitted path, or a word while there is none.
std::string path_box_text(const App& app);

// "업데이트" when an installed pack is known and out of date, else "설치".
std::string install_word(const game::GameStatus& status);

struct Badge {
  std::string text;
  ui::Color dot;
};
Badge status_badge(const App& app);

struct MainButton {
  std::string label;
  bool disabled = false;
};
MainButton main_button(const App& app);

// The title's size: 78 above a window height of 700, else 70.
float title_size(float window_height);

}  // namespace orlune::app
