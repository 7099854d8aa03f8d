/*
 * Builds the play panel: a status badge, the title and the play buttons, with a progress bar while
 * a task reports progress. status_badge and main_button pick their text from the App state by a
 * fixed order of checks, and the element builders below turn those choices into widgets. Every
 * enabled button here sends Play, whatever its label says.
 */
#include <fmt/format.h>
#include <algorithm>

#include "app/panels.hpp"
#include "app/view_parts.hpp"
#include "ui/container.hpp"
#include "ui/flex.hpp"
#include "ui/glass.hpp"
#include "ui/icon.hpp"
#include "ui/style.hpp"

namespace orlune::app {

using namespace orlune::ui;

namespace {

constexpr std::string_view PLAY_LABEL = "게임 실행";

}  // namespace

// An installed version that isn't up to date gives the update word; with no installed version the
// install word is given, even when up_to_date is false.
std::string install_word(const game::GameStatus& status) {
  return status.installed_version && !status.up_to_date ? "업데이트" : "설치";
}

// The first match wins: progress text, then not loaded, running, a status note, then ready. For
// example, an installed, outdated pack that isn't ready shows "업데이트 필요".
Badge status_badge(const App& app) {
  if (app.progress_text) return {*app.progress_text, ACCENT_SOFT};
  if (!app.loaded) return {"확인 중", WHITE.alpha(0.52f)};
  if (app.game_status.game_running) return {"게임 실행 중", ONLINE_GREEN};
  if (!app.status_note.empty()) return {app.status_note, ATTENTION_AMBER};
  if (app.game_status.ready) return {"최신 상태", ONLINE_GREEN};
  return {install_word(app.game_status) + " 필요", ATTENTION_AMBER};
}

// A running game outranks loading and busy. While busy after load, the label is the status text.
// Signed out, loaded and idle, the button shows the sign-in line but stays enabled.
MainButton main_button(const App& app) {
  const bool running = app.game_status.game_running;
  if (running && app.loaded) return {"실행 중", true};
  if (running) return {std::string(PLAY_LABEL), true};
  if (!app.loaded) return {std::string(PLAY_LABEL), app.busy};
  if (app.busy) return {app.status_text, true};
  if (app.signed_in && app.game_status.ready) return {std::string(PLAY_LABEL), false};
  if (app.signed_in) return {install_word(app.game_status), false};
  return {"Microsoft 로그인 필요", false};
}

float title_size(float window_height) {
  return window_height > 700 ? 78.0f : 70.0f;
}

namespace {

Element badge(const App& app) {
  Badge b = status_badge(app);
  return glass(container(row(status_dot(b.dot), label(std::move(b.text), 13, Weight::ExtraBold))
                             .spacing(9)
                             .align(Alignment::Center))
                   .height(34)
                   .padding({0, 14, 0, 12})
                   .align_y(Alignment::Center)
                   .style(badge_style()),
               10, app.backdrop);
}

Element buttons(const App& app) {
  const MainButton main = main_button(app);
  auto action = [&](bool development) {
    return main.disabled ? std::nullopt : std::optional<ui::Message>(send(Play{development}));
  };
  Row content;
  // The play icon appears only beside the play label, including the disabled label shown while
  // running before load.
  if (main.label == PLAY_LABEL) content.push(icon(IconKind::Play, 18));
  content.push(label(main.label, 16, Weight::ExtraBold)).spacing(10).align(Alignment::Center);
  Row r;
  r.push(press(std::move(content))
             .min_width(172)
             .height(54)
             .padding({0, 26, 0, 22})
             .on_press_maybe(action(false))
             .style(primary_button_style));
  // The development button shares the main button's disabled state and sends Play with development
  // set.
  if (app.developer) {
    r.push(glass(press(label("개발 서버 실행", 16, Weight::ExtraBold))
                     .height(54)
                     .padding({0, 26, 0, 22})
                     .on_press_maybe(action(true))
                     .style(secondary_button_style),
                 15, app.backdrop));
  }
  return r.spacing(12);
}

Element progress_row(const App& app) {
  // The fill and space portions add up to 100: at 37 percent the fill takes 37 and the space 63. A
  // part of size zero is left out.
  const auto p = static_cast<std::uint16_t>(std::min<int>(app.progress_percent, 100));
  Row bar;
  if (p > 0) {
    bar.push(container(Element()).width(Length::portion(p)).height(6).style(progress_fill_style()));
  }
  if (p < 100) bar.push(horizontal_space(Length::portion(static_cast<std::uint16_t>(100 - p))));
  return row(container(std::move(bar)).width(Length::fill()).height(6).style(pill_style_faint()),
             container(label(fmt::format("{}%", p), 13, Weight::ExtraBold)).width(38).align_x(Alignment::End))
      .width(420)
      .spacing(12)
      .align(Alignment::Center);
}

}  // namespace

Element play_panel(const App& app) {
  // Letter spacing scales with the size: 78 gives -2.73.
  const float s = title_size(app.window_size.height);
  Column c;
  c.push(badge(app))
      .push(vertical_space(20))
      .push(heading("ORLUNE ONLINE", s, s * -0.035f, 0.98f))
      .push(vertical_space(34))
      .push(buttons(app));
  if (app.progress_text) c.push(vertical_space(22)).push(progress_row(app));
  return container(std::move(c))
      .width(Length::fill())
      .height(Length::fill())
      .padding({0, 40, 26, 40})
      .align_y(Alignment::Center);
}

}  // namespace orlune::app
