// The content panels: path fitting, badge and main-button rules, title size, settings rows,
// progress row, and a rendered frame of each panel.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/panels.hpp"
#include "ui/icon.hpp"
#include "view_support.hpp"

namespace orlune::app {
namespace {

using test::sends;
using test::ViewHarness;

// Concatenates n copies of s to build paths of a known character count.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Panels, PathFitsItsBox) {
  // path_room(1120) is 402 and path_room(1040) is 362, so each pixel of window width adds half a
  // pixel of room.
  EXPECT_FLOAT_EQ(path_room(1120), 402);
  EXPECT_FLOAT_EQ(path_room(1040), 362);
  struct Case {
    float window;
    std::string path;
    std::string shown;
  };
  // A path that fits is shown whole; otherwise it keeps the longest prefix that fits beside the
  // ellipsis, so 52 or 60 letters both become 50 plus the ellipsis at room 402. A syllable
  // measures about twice a letter (23 fit in 362, 51 letters in 402). Very small rooms give only
  // the ellipsis, and an empty path stays empty at 1120 but becomes the ellipsis at 168.
  const std::vector<Case> cases = {
      {1120, repeat("a", 51), repeat("a", 51)},
      {1120, repeat("a", 52), repeat("a", 50) + "…"},
      {1120, repeat("a", 60), repeat("a", 50) + "…"},
      {1040, repeat("가", 30), repeat("가", 22) + "…"},
      {1040, repeat("가", 23), repeat("가", 23)},
      {1040, repeat("가", 24), repeat("가", 22) + "…"},
      {1040, "C:/게임/" + repeat("a", 40), "C:/게임/" + repeat("a", 37) + "…"},
      {300, "C:/x", "…"},
      {1120, "", ""},
      {168, "", "…"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_path(c.path, path_room(c.window)), c.shown) << c.window << " " << c.path;
  }
}

TEST(Panels, PathBoxText) {
  App a = test::sample_app();
  a.settings_open = true;
  // With no path, the box text depends on loaded: a waiting text before the settings are read, and
  // a prompt to pick a folder once they are.
  a.install_path.reset();
  a.loaded = false;
  EXPECT_EQ(path_box_text(a), "확인 중");
  a.loaded = true;
  EXPECT_EQ(path_box_text(a), "설치 경로를 선택해 주세요.");
  // A 73-character path appears cut with the ellipsis, and the choose button beside it sends
  // ChooseInstallPath.
  a.install_path = "/home/player/" + repeat("a", 60);
  ViewHarness v(a);
  EXPECT_TRUE(v.shows("/home/player/" + repeat("a", 37) + "…"));
  EXPECT_TRUE(sends<ChooseInstallPath>(v.message_of("경로 선택")));
}

TEST(Panels, BadgeRules) {
  struct Case {
    const char* name;
    std::function<void(App&)> set;
    std::string text;
    ui::Color dot;
  };
  // The cases give the precedence. Any progress text comes first, even an empty one, then not
  // loaded, then running, then a status note, then ready, update needed and install needed.
  // Several cases also set a lower-ranked state to show that the higher one wins.
  const std::vector<Case> cases = {
      {"progress",
       [](App& a) {
         a.progress_text = "다운로드 중";
         a.game_status.game_running = true;
       },
       "다운로드 중", ui::ACCENT_SOFT},
      {"empty progress", [](App& a) { a.progress_text = ""; }, "", ui::ACCENT_SOFT},
      {"not loaded",
       [](App& a) {
         a.loaded = false;
         a.game_status.game_running = true;
       },
       "확인 중", ui::WHITE.alpha(0.52f)},
      {"running",
       [](App& a) {
         a.game_status.game_running = true;
         a.status_note = "x";
       },
       "게임 실행 중", ui::ONLINE_GREEN},
      {"note", [](App& a) { a.status_note = "설치 실패"; }, "설치 실패", ui::ATTENTION_AMBER},
      {"ready", [](App&) {}, "최신 상태", ui::ONLINE_GREEN},
      {"update",
       [](App& a) {
         a.game_status.ready = false;
         a.game_status.up_to_date = false;
       },
       "업데이트 필요", ui::ATTENTION_AMBER},
      {"install", [](App& a) { a.game_status = {}; }, "설치 필요", ui::ATTENTION_AMBER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App a = test::sample_app();
    c.set(a);
    Badge b = status_badge(a);
    EXPECT_EQ(b.text, c.text);
    EXPECT_EQ(b.dot, c.dot);
    // An empty badge text cannot be looked up in the view, so only non-empty texts are checked as
    // shown.
    if (!c.text.empty()) {
      EXPECT_TRUE(ViewHarness(a).shows(c.text));
    }
  }
}

TEST(Panels, MainButtonRules) {
  struct Case {
    const char* name;
    std::function<void(App&)> set;
    std::string label;
    bool disabled;
  };
  // Running disables the button and, once loaded, shows the running label. Busy disables it and
  // uses status_text as the label. Not loaded alone leaves the play word pressable, and a
  // signed-out user gets the sign-in label, also pressable.
  const std::vector<Case> cases = {
      {"running",
       [](App& a) {
         a.game_status.game_running = true;
         a.busy = true;
       },
       "실행 중", true},
      {"running, not loaded",
       [](App& a) {
         a.game_status.game_running = true;
         a.loaded = false;
       },
       "게임 실행", true},
      {"not loaded", [](App& a) { a.loaded = false; }, "게임 실행", false},
      {"not loaded, busy",
       [](App& a) {
         a.loaded = false;
         a.busy = true;
       },
       "게임 실행", true},
      {"busy",
       [](App& a) {
         a.busy = true;
         a.status_text = "설치 준비 중";
       },
       "설치 준비 중", true},
      {"busy with the play word",
       [](App& a) {
         a.busy = true;
         a.status_text = "게임 실행";
       },
       "게임 실행", true},
      {"ready", [](App&) {}, "게임 실행", false},
      {"update",
       [](App& a) {
         a.game_status.ready = false;
         a.game_status.up_to_date = false;
       },
       "업데이트", false},
      {"install", [](App& a) { a.game_status = {}; }, "설치", false},
      {"signed out",
       [](App& a) {
         a.signed_in = false;
         a.account.reset();
       },
       "Microsoft 로그인 필요", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs with and without developer mode: the main button must not change, and only
    // developer mode adds the development-server button, which shares the main button's disabled
    // state.
    for (bool developer : {false, true}) {
      App a = test::sample_app();
      a.developer = developer;
      c.set(a);
      MainButton m = main_button(a);
      EXPECT_EQ(m.label, c.label);
      EXPECT_EQ(m.disabled, c.disabled);
      ViewHarness v(a);
      auto press = v.press_of(c.label);
      ASSERT_TRUE(press.has_value());
      // Whatever the label, the button is at least 172 wide and exactly 54 high.
      EXPECT_GE(press->second.width, 172);
      EXPECT_EQ(press->second.height, 54);
      auto sent = v.message_of(c.label);
      // A disabled button is still laid out, so press_of finds it, but it carries no message.
      EXPECT_EQ(sent.has_value(), !c.disabled);
      if (sent) {
        EXPECT_FALSE(std::get<Play>(*sent).development);
      }
      // The Play icon stands before the label only for the play word.
      bool with_icon = false;
      // Looks for an Icon widget inside the button's rectangle and wholly to the left of the label
      // text.
      for (const auto& f : v.widgets()) {
        const ui::Rect& b = press->second;
        with_icon |= dynamic_cast<const ui::Icon*>(f.widget) != nullptr && b.x <= f.bounds.x &&
                     f.bounds.x + f.bounds.width <= v.text_bounds(c.label)->x && b.y <= f.bounds.y &&
                     f.bounds.y + f.bounds.height <= b.y + b.height;
      }
      EXPECT_EQ(with_icon, c.label == "게임 실행");
      EXPECT_EQ(v.shows("개발 서버 실행"), developer);
      if (developer) {
        auto dev = v.message_of("개발 서버 실행");
        EXPECT_EQ(dev.has_value(), !c.disabled);
        if (dev) {
          EXPECT_TRUE(std::get<Play>(*dev).development);
        }
      }
    }
  }
}

TEST(Panels, TitleSizeFollowsTheWindowHeight) {
  // The title size steps from 70 to 78 once the height passes 700.
  EXPECT_EQ(title_size(700), 70);
  EXPECT_EQ(title_size(701), 78);
  // One text per character, 0.98 of the size high.
  ViewHarness low(test::sample_app({1120, 700}));
  EXPECT_NEAR(low.text_bounds("O")->height, 70 * 0.98, 0.01);
  ViewHarness high(test::sample_app({1120, 701}));
  EXPECT_NEAR(high.text_bounds("O")->height, 78 * 0.98, 0.01);
  EXPECT_TRUE(high.shows("N"));
  EXPECT_FALSE(high.shows("ORLUNE ONLINE"));
}

TEST(Panels, ProgressRow) {
  // Renders the play panel at `percent` and returns the widths of every 6-high widget, passing the
  // shown texts out through `shown`.
  auto fills = [](int percent, std::vector<std::string>* shown) {
    App a = test::sample_app();
    a.progress_text = "받는 중";
    a.progress_percent = static_cast<std::uint8_t>(percent);
    ViewHarness v(a);
    *shown = v.texts();
    // The track is 420 - 12 - 38 wide; what is 6 high: the track, and its row with the fill when there is
    // one.
    std::vector<float> widths;
    for (const auto& f : v.widgets()) {
      if (f.bounds.height == 6 && f.bounds.width > 0) widths.push_back(f.bounds.width);
    }
    return widths;
  };
  std::vector<std::string> shown;
  // At 0 only the track is 6 high. At 30 the fill row joins it, and the fill is 370 × 0.3 = 111.
  // 250 is drawn full at 370 and labeled 100%, so the percent is clamped.
  EXPECT_EQ(fills(0, &shown), (std::vector<float>{370})) << "the track alone";
  EXPECT_NE(std::find(shown.begin(), shown.end(), "0%"), shown.end());
  EXPECT_EQ(fills(30, &shown), (std::vector<float>{370, 370, 111}));
  EXPECT_EQ(fills(250, &shown), (std::vector<float>{370, 370, 370}));
  EXPECT_NE(std::find(shown.begin(), shown.end(), "100%"), shown.end());

  // With no progress text, the row and its 0% label are absent.
  App idle = test::sample_app();
  EXPECT_FALSE(ViewHarness(idle).shows("0%"));
}

TEST(Panels, SettingsRows) {
  App a = test::sample_app();
  a.settings_open = true;
  a.memory_gb = 6;
  ViewHarness v(a);
  EXPECT_TRUE(v.shows("설"));
  EXPECT_TRUE(v.shows("정"));
  EXPECT_TRUE(v.shows("0.3.0"));
  EXPECT_TRUE(v.shows("6 GB"));
  // Each memory choice, 4, 6 and 8, sends SetMemory carrying that same number.
  for (std::uint32_t gb : {4u, 6u, 8u}) {
    auto m = v.message_of(std::to_string(gb) + " GB");
    ASSERT_TRUE(sends<SetMemory>(m));
    EXPECT_EQ(std::get<SetMemory>(*m).gb, gb);
  }
  // Before the shader setting is read: the enabled word, a disabled button.
  EXPECT_TRUE(v.shows("켜짐"));
  EXPECT_FALSE(v.message_of("끄기").has_value());
  ASSERT_TRUE(v.press_of("끄기").has_value());
  // With this value the view shows the off word and an enabled turn-on button that sends
  // ToggleShaders.
  a.shaders = {true, false};
  ViewHarness known(a);
  EXPECT_TRUE(known.shows("꺼짐"));
  EXPECT_TRUE(sends<ToggleShaders>(known.message_of("켜기")));
  // Both copy buttons.
  int copies = 0;
  for (const auto& f : known.widgets()) {
    const auto* p = dynamic_cast<const ui::Press*>(f.widget);
    // Only presses that carry a message are counted, and only if it is a CopyServerAddress or
    // CopyLog.
    if (p && p->message()) {
      const auto m = std::any_cast<Message>(*p->message());
      copies += std::holds_alternative<CopyServerAddress>(m) || std::holds_alternative<CopyLog>(m) ? 1 : 0;
    }
  }
  EXPECT_EQ(copies, 2);
  // The two cards share the width: (1120 - 72 - 80 - 16) / 2 each.
  auto memory = known.text_bounds("게임 메모리");
  auto install = known.text_bounds("게임 설치 위치");
  // Each card is (1120 − 72 − 80 − 16) / 2 = 476 wide, so the second card starts one card plus the
  // 16 gap to the right.
  EXPECT_NEAR(install->x - memory->x, 476 + 16, 0.01);
}

// A few pixels the looks fix: the selected tab's accent and the main button's accent area.
TEST(Panels, RenderedFrames) {
  // The accent colour of the selected tab and the main button, expected in both light and dark
  // backdrops.
  const QColor accent(47, 123, 246);
  for (bool settings : {false, true}) {
    for (bool dark : {false, true}) {
      SCOPED_TRACE(settings);
      SCOPED_TRACE(dark);
      App a = test::sample_app();
      a.settings_open = settings;
      a.backdrop = ui::render_backdrop(1120, 720, dark);
      ViewHarness v(a);
      QImage f = v.h.frame(ui::WINDOW_BACKGROUND);
      // The tabs' accent sits at x 16: y 110 for the play tab and 162 for settings, so the other
      // tab's pixel must differ.
      EXPECT_EQ(test::pixel(f, 16, settings ? 162 : 110), accent) << "selected tab";
      EXPECT_NE(test::pixel(f, 16, settings ? 110 : 162), accent) << "the other tab";
      if (!settings) {
        auto button = v.press_of("게임 실행");
        ASSERT_TRUE(button.has_value());
        // 8 pixels in and 27 down, halfway through the 54-high button, lies in its accent area.
        EXPECT_EQ(test::pixel(f, button->second.x + 8, button->second.y + 27), accent);
      }
    }
  }
}

}  // namespace
}  // namespace orlune::app
