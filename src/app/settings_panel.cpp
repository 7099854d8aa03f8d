/*
 * Builds the settings panel: a memory card and an install-location card side by side, above a list
 * of setting rows. It also picks which panel view_panel shows. The install path is fitted into its
 * box by counting narrow and wide cells, with the room derived from the window width by the same
 * paddings and gaps this panel uses.
 */
#include <fmt/format.h>
#include <QString>

#include "app/panels.hpp"
#include "app/view_parts.hpp"
#include "config/config.hpp"
#include "net/http.hpp"
#include "ui/container.hpp"
#include "ui/flex.hpp"
#include "ui/glass.hpp"
#include "ui/icon.hpp"
#include "ui/style.hpp"
#include "ui/text.hpp"

namespace orlune::app {

using namespace orlune::ui;

// Example: a 1000-wide window gives (1000 − 168) × 0.5 − 74 = 342. Below 316 wide the room is
// negative.
float path_room(float window_width) {
  // The side bar with its divider, the panel's side paddings, the gap between the cards, one of
  // two cards, 2 more, the card's and the path box's side paddings.
  return std::max(0.0f, (window_width - 72 - 80 - 16) * 0.5f) - 2 - 44 - 28;
}

std::string fit_path(std::string_view path, float room) {
  const std::vector<std::string> chars = characters(path);
  auto cells = [](const std::string& c) {
    const QList<uint> s = QString::fromStdString(c).toUcs4();
    // Every code point from U+1100 up counts as two cells, whatever its script.
    return !s.isEmpty() && s.front() >= 0x1100 ? 2 : 1;
  };
  int total = 0;
  for (const auto& c : chars) total += cells(c);
  if (room >= static_cast<float>(total) * PATH_CELL) return std::string(path);
  std::string prefix;
  int taken = 0;
  for (const auto& c : chars) {
    const int next = taken + cells(c);
    // The ellipsis takes one cell. With room 40, 1 + 4 cells is 39.1 and fits, while 1 + 5 is 47.0
    // and stops, so four narrow characters remain. The loop stops at the first character that
    // overflows.
    if (PATH_CELL + static_cast<float>(next) * PATH_CELL > room) break;
    prefix += c;
    taken = next;
  }
  return prefix + "…";
}

std::string path_box_text(const App& app) {
  // Before the state is loaded there is no path, so the box shows the checking word instead of the
  // prompt.
  if (!app.install_path) return app.loaded ? "설치 경로를 선택해 주세요." : "확인 중";
  // Shown lossily where the path is not valid UTF-8.
  const std::string raw = app.install_path->string();
  const std::string shown = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())).toStdString();
  return fit_path(shown, path_room(app.window_size.width));
}

namespace {

Element memory_card(const App& app) {
  Element pill =
      container(label(fmt::format("{} GB", app.memory_gb), 13, Weight::ExtraBold).color(ACCENT_SOFT))
          .padding({5, 11, 5, 11})
          .style(memory_pill_style());
  // Offers 4, 6 and 8 GB. The pill shows memory_gb as it is, even when it is none of these.
  return glass_panel(
      app.backdrop,
      column(section("게임 메모리", std::move(pill)),
             row(memory_option_button(app.memory_gb, 4), memory_option_button(app.memory_gb, 6),
                 memory_option_button(app.memory_gb, 8))
                 .spacing(8),
             vertical_space(14),
             label("전체 메모리가 8GB라면 4GB, 16GB 이상이면 6GB를 권장합니다.", 13, Weight::Regular)
                 .line_height(LineHeight::relative(1.55f))
                 .color(WHITE.alpha(0.52f))));
}

Element install_card(const App& app) {
  Element path = container(text(path_box_text(app))
                               .font({"Consolas", Weight::Semibold})
                               .size(13)
                               .line_height(LineHeight::units(20))
                               .color(WHITE.alpha(0.74f))
                               .wrapping(Wrapping::None))
                     .width(Length::fill())
                     .height(48)
                     .padding(Padding::all(14))
                     .clip(true)
                     .style(path_box_style());
  return glass_panel(
      app.backdrop,
      column(section("게임 설치 위치", action_button("경로 선택", ChooseInstallPath{})), std::move(path)));
}

Element settings_rows(const App& app) {
  const bool on = app.shaders.on;
  std::optional<Message> toggle;
  // Until the setting is read, the button carries no message, and the row shows 켜짐 because
  // ShaderSwitch starts with on set to true.
  if (app.shaders.known) toggle = ToggleShaders{};
  return glass(container(column(setting_row("서버 주소", config::endpoints().community_server_address,
                                            action_button("복사", CopyServerAddress{}), false),
                                setting_row("셰이더", on ? "켜짐" : "꺼짐",
                                            action_button(on ? "끄기" : "켜기", std::move(toggle)), true),
                                setting_row("런처", std::string(net::LAUNCHER_VERSION), Element(), true),
                                setting_row("로그", "", action_button("복사", CopyLog{}), true)))
                   .width(Length::fill())
                   .padding({6, 22, 6, 22})
                   .style(glass_panel_style()),
               18, app.backdrop);
}

}  // namespace

Element settings_panel(const App& app) {
  // The side paddings of 40 and the card gap of 16 are the 80 and 16 in path_room, so change them
  // together.
  return container(
             column(heading("설정", 34, -1.02f, 1.1f), vertical_space(22),
                    column(equal_row(memory_card(app), install_card(app)).spacing(16), settings_rows(app))
                        .spacing(16)))
      .width(Length::fill())
      .height(Length::fill())
      .padding({14, 40, 8, 40});
}

Element view_panel(const App& app) {
  // settings_open alone picks the panel; the wrapper fills the space either way.
  return container(app.settings_open ? settings_panel(app) : play_panel(app))
      .width(Length::fill())
      .height(Length::fill());
}

}  // namespace orlune::app
