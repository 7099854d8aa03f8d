// The main view's tree: status chip, account area, update banner, notice, and its controls.
#include <gtest/gtest.h>

#include "view_support.hpp"

namespace orlune::app {
namespace {

using test::sends;
using test::ViewHarness;

TEST(MainView, StatusChipPerKind) {
  using status::ServerStatusKind;
  struct Case {
    status::ServerStatus status;
    std::vector<std::string> shown;
  };
  // Each case lists the texts that must be shown; the online label is checked on its own for every
  // kind.
  for (const Case& c : {Case{{ServerStatusKind::Checking, 0, 0}, {"상태 확인 중"}},
                        Case{{ServerStatusKind::Unavailable, 0, 0}, {"상태 확인 불가"}},
                        Case{{ServerStatusKind::Offline, 0, 0}, {"서버 오프라인"}},
                        Case{{ServerStatusKind::Online, 12, 100}, {"서버 온라인", "12 / 100명 접속"}}}) {
    App a = test::sample_app();
    a.server_status = c.status;
    ViewHarness v(a);
    for (const auto& t : c.shown) EXPECT_TRUE(v.shows(t)) << t;
    // The online label must appear only for Online.
    const int online_lines = v.shows("서버 온라인") ? 1 : 0;
    EXPECT_EQ(online_lines, c.status.kind == ServerStatusKind::Online ? 1 : 0);
  }
  // Online: the small muted line stands above the count.
  ViewHarness v(test::sample_app());
  // text_bounds is dereferenced unchecked, so sample_app's status must show both lines.
  EXPECT_LT(v.text_bounds("서버 온라인")->y, v.text_bounds("12 / 100명 접속")->y);
}

TEST(MainView, UpdateBannerOnlyWhileDownloadingOrReady) {
  using updater::UpdateStatus;
  // Every status gets progress 37, so only the status decides whether the percentage line appears.
  for (UpdateStatus s :
       {UpdateStatus::NotChecked, UpdateStatus::Checking, UpdateStatus::Downloading, UpdateStatus::Ready,
        UpdateStatus::UpToDate, UpdateStatus::DevelopmentRun, UpdateStatus::Failed}) {
    SCOPED_TRACE(static_cast<int>(s));
    App a = test::sample_app();
    a.updater.status = s;
    a.updater.progress = 37;
    ViewHarness v(a);
    EXPECT_EQ(v.shows("런처 업데이트 받는 중 37%"), s == UpdateStatus::Downloading);
    // The Downloading line also begins with this title, so this check relies on shows matching a
    // whole text.
    EXPECT_EQ(v.shows("런처 업데이트"), s == UpdateStatus::Ready);
    EXPECT_EQ(v.shows("재시작하여 업데이트"), s == UpdateStatus::Ready);
    if (s == UpdateStatus::Ready) {
      EXPECT_TRUE(sends<InstallUpdate>(v.message_of("재시작하여 업데이트")));
    }
    // The links are always there.
    auto wiki = v.message_of("공식 위키");
    ASSERT_TRUE(sends<OpenLink>(wiki));
    // The wiki link sends OpenLink with home false; the homepage link sends it with home true.
    EXPECT_FALSE(std::get<OpenLink>(*wiki).home);
    EXPECT_TRUE(std::get<OpenLink>(*v.message_of("홈페이지")).home);
  }
}

TEST(MainView, AvatarInitial) {
  struct Case {
    const char* name;
    const char* initial;
  };
  // The initial is the first character's full uppercase form, which can be longer ("ß" gives
  // "SS"). "ǆ" gives the uppercase "Ǆ", not a titlecase form. Characters with no uppercase ("7",
  // "_", "ª", "한") stay as they are, and an empty name gives "".
  for (const Case& c : {Case{"steve", "S"}, Case{"Alex", "A"}, Case{"ßtraße", "SS"}, Case{"7days", "7"},
                        Case{"", ""}, Case{"_x", "_"}, Case{"élan", "É"}, Case{"µ", "Μ"}, Case{"ª", "ª"},
                        Case{"ǆemal", "Ǆ"}, Case{"한글", "한"}}) {
    EXPECT_EQ(avatar_initial(c.name), c.initial) << c.name;
  }
}

TEST(MainView, AccountArea) {
  App in = test::sample_app();
  ViewHarness v(in);
  EXPECT_TRUE(v.shows("steve"));
  EXPECT_TRUE(v.shows("S"));
  EXPECT_TRUE(sends<SignOut>(v.message_of("로그아웃")));
  EXPECT_FALSE(v.shows("Microsoft 로그인"));

  App out = test::sample_app();
  // Signed out with no account: only the sign-in button, no sign-out.
  out.signed_in = false;
  out.account.reset();
  ViewHarness o(out);
  EXPECT_TRUE(sends<SignIn>(o.message_of("Microsoft 로그인")));
  EXPECT_FALSE(o.shows("로그아웃"));
  // While signing in, the button's label changes to reopen the sign-in window, but it still sends
  // SignIn.
  out.signing_in = true;
  ViewHarness s(out);
  EXPECT_TRUE(sends<SignIn>(s.message_of("로그인 창 다시 열기")));
}

TEST(MainView, NoticeBoxIsKeptInsideTheWindow) {
  const std::string long_text(400, 'x');
  App a = test::sample_app();
  ViewHarness none(a);
  // With no notice there is no notice text at all.
  EXPECT_FALSE(none.text_bounds(long_text).has_value());
  a.notice = {{1, long_text}};
  ViewHarness v(a);
  auto t = v.text_bounds(long_text);
  ASSERT_TRUE(t.has_value());
  // The 400-character line must wrap within 1120 - 160 - 36 = 924.
  EXPECT_LE(t->width, 1120 - 160 - 36);
  EXPECT_GT(t->height, 30) << "wrapped onto several lines";
  // The box's text ends at 720 - 72 - 12 = 636.
  EXPECT_NEAR(t->y + t->height, 720 - 72 - 12, 0.01) << "above the footer";

  App narrow = test::sample_app({150, 500});
  narrow.notice = {{1, "알림"}};
  ViewHarness n(narrow);
  // In a window 150 wide, the notice text gets no width at all rather than overflowing.
  EXPECT_EQ(n.text_bounds("알림")->width, 0);
}

TEST(MainView, ControlsSendTheirMessages) {
  App a = test::sample_app();
  ViewHarness v(a);
  // Tabs and window controls carry no text: find them by their place. The tabs are 44 x 44 in the
  // side bar below the logo.
  std::vector<std::pair<const ui::Press*, ui::Rect>> presses;
  for (const auto& f : v.widgets()) {
    if (const auto* p = dynamic_cast<const ui::Press*>(f.widget)) presses.push_back({p, f.bounds});
  }
  auto message_at = [&](ui::Point pt) -> std::optional<Message> {
    for (const auto& [p, b] : presses) {
      // The first press area that contains the point and carries a message answers.
      if (b.contains(pt) && p->message()) return std::any_cast<Message>(*p->message());
    }
    return std::nullopt;
  };
  // The tabs sit at x 35, y 110 and y 162. The close button is at x 1081 (1120 - 22 - 17), and
  // minimize is at x 1045 (1120 - 22 - 34 - 2 - 17).
  auto play_tab = message_at({35, 110});
  ASSERT_TRUE(sends<ToggleSettings>(play_tab));
  EXPECT_FALSE(std::get<ToggleSettings>(*play_tab).open);
  auto settings_tab = message_at({35, 162});
  ASSERT_TRUE(sends<ToggleSettings>(settings_tab));
  EXPECT_TRUE(std::get<ToggleSettings>(*settings_tab).open);
  EXPECT_TRUE(sends<CloseWindow>(message_at({1120 - 22 - 17, 38})));
  EXPECT_TRUE(sends<MinimizeWindow>(message_at({1120 - 22 - 34 - 2 - 17, 38})));

  // A press on an empty part of either bar starts the move; a press on a button does not.
  auto press_at = [&](ui::Point pt) {
    // The cursor is moved first so the press lands at pt; the release clears the button before the
    // next press.
    v.h.send(ui::CursorMoved{pt});
    std::vector<ui::Message> sent = v.h.send(ui::ButtonPressed{ui::MouseButton::Left});
    v.h.send(ui::ButtonReleased{ui::MouseButton::Left});
    return sent;
  };
  // One point in the top bar and one in the side bar below the tabs each send exactly one
  // DragWindow.
  for (ui::Point pt : {ui::Point{600, 38}, ui::Point{35, 400}}) {
    auto sent = press_at(pt);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<DragWindow>(std::any_cast<Message>(sent[0])));
  }
  // The close button sends nothing while pressed, so no drag starts there.
  EXPECT_TRUE(press_at({1120 - 22 - 17, 38}).empty()) << "the close button takes the press";
}

}  // namespace
}  // namespace orlune::app
