/*
 * Builds the window's whole element tree from App on each view call and keeps no state of its own.
 * A stack layers the backdrop, a row of side bar and main column (top bar, view_panel, footer),
 * and, only while app.notice is set, a notice on top. Presses send messages such as SignIn,
 * SignOut, ToggleSettings, DragWindow and InstallUpdate. No view changes App; update does that.
 */
#include "app/main_view.hpp"

#include <fmt/format.h>
#include <QString>

#include "app/panels.hpp"
#include "app/view_parts.hpp"
#include "ui/backdrop.hpp"
#include "ui/container.hpp"
#include "ui/flex.hpp"
#include "ui/glass.hpp"
#include "ui/icon.hpp"
#include "ui/image.hpp"
#include "ui/mouse_area.hpp"
#include "ui/style.hpp"

namespace orlune::app {

using namespace orlune::ui;

// Takes the first element of characters(name); an empty name gives the empty text.
std::string avatar_initial(std::string_view name) {
  const std::vector<std::string> chars = characters(name);
  if (chars.empty()) return {};
  const std::string& first = chars.front();
  // A lone ASCII lower-case letter is raised directly, so "steve" gives "S".
  if (first.size() == 1 && first[0] >= 'a' && first[0] <= 'z')
    return std::string(1, static_cast<char>(first[0] - 'a' + 'A'));
  const QString q = QString::fromStdString(first);
  // Any other first character whose first code point is above 0xB4 goes through QString::toUpper.
  // The rest, such as digits or ASCII capitals, are returned as they are.
  if (q.toUcs4().front() > 0xB4) return q.toUpper().toStdString();
  return first;
}

std::string server_status_label(const status::ServerStatus& s) {
  switch (s.kind) {
    case status::ServerStatusKind::Checking:
      return "상태 확인 중";
    case status::ServerStatusKind::Unavailable:
      return "상태 확인 불가";
    case status::ServerStatusKind::Offline:
      return "서버 오프라인";
    case status::ServerStatusKind::Online:
      // For example, 12 players of 100 give "12 / 100명 접속".
      return fmt::format("{} / {}명 접속", s.players, s.max_players);
  }
  // Reached only when kind holds none of the four listed values.
  return {};
}

namespace {

Text status_text(std::string text) {
  return label(std::move(text), 14, Weight::ExtraBold).line_height(LineHeight::relative(1.25f));
}

// An online status shows two lines: a small dimmed "서버 온라인" with a green dot, then the count.
// Every other kind shows one line with its dot.
Element status_block(const status::ServerStatus& s) {
  using status::ServerStatusKind;
  if (s.kind == ServerStatusKind::Online) {
    return column(row(status_dot(ONLINE_GREEN), label("서버 온라인", 11, Weight::Bold)
                                                    .color(WHITE.alpha(0.52f))
                                                    .line_height(LineHeight::relative(1.25f)))
                      .spacing(6)
                      .align(Alignment::Center),
                  row(status_text(server_status_label(s))).spacing(8));
  }
  // The dot is red only for Offline; Checking and Unavailable get the dimmed white.
  const Color dot = s.kind == ServerStatusKind::Offline ? OFFLINE_RED : WHITE.alpha(0.52f);
  return column(
      row(status_dot(dot), status_text(server_status_label(s))).spacing(8).align(Alignment::Center));
}

Element status_chip(const App& app) {
  return glass(container(row(icon(IconKind::Users, 20), status_block(app.server_status))
                             .spacing(11)
                             .align(Alignment::Center))
                   .height(46)
                   .padding({0, 16, 0, 13})
                   .align_y(Alignment::Center)
                   .style(status_chip_style()),
               13, app.backdrop);
}

// A 7 x 7 filled block; four of them in two rows of two form the sign-in mark.
Element square(Color colour) {
  return container(Element()).width(7).height(7).style(solid_fill_style(colour));
}

Element account_area(const App& app) {
  if (app.signed_in) {
    // signed_in with no account still draws, with an empty name and therefore an empty initial.
    const std::string name = app.account ? app.account->name : std::string();
    Element sign_out =
        press(label("로그아웃", 12, Weight::Bold)).on_press(send(SignOut{})).style(sign_out_style);
    Element avatar = container(label(avatar_initial(name), 17, Weight::Black))
                         .width(42)
                         .height(42)
                         .center()
                         .style(avatar_style());
    return row(column(label(name, 15, Weight::ExtraBold), std::move(sign_out)).align(Alignment::End),
               std::move(avatar))
        .spacing(12)
        .align(Alignment::Center);
  }
  // The ring and the button style both follow whether a highlight generation is set, not its
  // value.
  const bool nudge = app.nudge.has_value();
  Element mark = column(row(square(MICROSOFT_RED), square(MICROSOFT_GREEN)).spacing(2),
                        row(square(MICROSOFT_BLUE), square(MICROSOFT_YELLOW)).spacing(2))
                     .spacing(2);
  Element button =
      press(row(std::move(mark),
                label(app.signing_in ? "로그인 창 다시 열기" : "Microsoft 로그인", 14, Weight::ExtraBold))
                .spacing(10)
                .align(Alignment::Center))
          .height(46)
          .padding({0, 18, 0, 14})
          .on_press(send(SignIn{}))
          .style([nudge](PressStatus s) { return chip_button_style(nudge, s); });
  return container(glass(std::move(button), 13, app.backdrop))
      .padding(Padding::all(3))
      .style(nudge_ring_style(nudge));
}

Element window_controls(const App& app) {
  // The controls' last padding value is 10 when signed in and 7 otherwise.
  return container(row(icon_button(IconKind::Minus, send(MinimizeWindow{})),
                       icon_button(IconKind::Close, send(CloseWindow{})))
                       .spacing(2))
      .padding({0, 0, 0, app.signed_in ? 10.0f : 7.0f});
}

Element top_bar(const App& app) {
  // The window has no frame, so a press on the bar sends DragWindow to move it.
  return mouse_area(
             container(row(status_chip(app), horizontal_space(), account_area(app), window_controls(app))
                           .spacing(12)
                           .align(Alignment::Center))
                 .width(Length::fill())
                 .height(76)
                 .padding({0, 22, 0, 40})
                 .align_y(Alignment::Center))
      .on_press(send(DragWindow{}));
}

Element side_bar(const App& app) {
  // Each tab is marked active when settings_open matches the value its press sends.
  Element tabs = column(tab_button(!app.settings_open, IconKind::Home, "플레이", send(ToggleSettings{false})),
                        tab_button(app.settings_open, IconKind::Sliders, "설정", send(ToggleSettings{true})))
                     .spacing(8);
  Element bar = column(image(app.logo).width(40).height(40), vertical_space(30), std::move(tabs))
                    .width(71)
                    .height(Length::fill())
                    .padding({18, 0, 18, 0})
                    .align(Alignment::Center);
  Element divider = container(Element()).width(1).height(Length::fill()).style(divider_style());
  return mouse_area(glass(container(row(std::move(bar), std::move(divider)))
                              .height(Length::fill())
                              .style(side_bar_style()),
                          0, app.backdrop))
      .on_press(send(DragWindow{}));
}

// The update line shows only while the launcher update downloads (with its percent) or is ready;
// the links are pushed to the right by the space after it.
Element footer(const App& app) {
  Row r;
  const updater::UpdateStatus s = app.updater.status;
  if (s == updater::UpdateStatus::Downloading || s == updater::UpdateStatus::Ready) {
    std::string text = s == updater::UpdateStatus::Ready
                           ? std::string("런처 업데이트")
                           : fmt::format("런처 업데이트 받는 중 {}%", app.updater.progress);
    r.push(row(status_dot(ATTENTION_AMBER), label(std::move(text), 13, Weight::ExtraBold))
               .spacing(9)
               .align(Alignment::Center));
  }
  // The restart button appears only once the update is Ready.
  if (s == updater::UpdateStatus::Ready) r.push(action_button("재시작하여 업데이트", InstallUpdate{}));
  r.push(horizontal_space())
      .push(link_button(IconKind::Book, "공식 위키", false))
      .push(link_button(IconKind::Globe, "홈페이지", true))
      .spacing(12)
      .align(Alignment::Center);
  return container(std::move(r))
      .width(Length::fill())
      .height(60)
      .padding({0, 28, 6, 40})
      .align_y(Alignment::Center);
}

Element notice_layer(const std::string& notice, float window_width) {
  return container(container(label(notice, 14, Weight::ExtraBold))
                       .padding({12, 18, 12, 18})
                       .max_width(std::max(0.0f, window_width - 160))
                       .style(notice_style()))
      .width(Length::fill())
      .height(Length::fill())
      .padding({0, 0, 72, 0})
      .align_x(Alignment::Center)
      .align_y(Alignment::End);
}

}  // namespace

Element view(const App& app) {
  Stack root;
  // Pushed first, so the backdrop is drawn beneath everything else; settings_open selects the dark
  // backdrop.
  root.push(backdrop(app.settings_open));
  root.push(
      row(side_bar(app),
          column(top_bar(app), view_panel(app), footer(app)).width(Length::fill()).height(Length::fill()))
          .width(Length::fill())
          .height(Length::fill()));
  if (app.notice) root.push(notice_layer(app.notice->second, app.window_size.width));
  return root;
}

}  // namespace orlune::app
