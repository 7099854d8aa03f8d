// The press: click rules, nesting, status and redraws, cursor and layout.
#include <gtest/gtest.h>

#include <string>

#include "ui/container.hpp"
#include "ui/flex.hpp"
#include "ui/mouse_area.hpp"
#include "ui/press.hpp"
#include "ui/text.hpp"
#include "ui_support.hpp"

namespace orlune::ui {
namespace {

using test::Harness;

// any_cast throws std::bad_any_cast if a message is not a std::string, so every view in these
// tests publishes strings only.
std::vector<std::string> texts(const std::vector<Message>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(std::any_cast<std::string>(m));
  return out;
}

// The press covers x 0..100 of the row. INSIDE and INSIDE_TOO lie in it, and OUTSIDE and
// OUTSIDE_TOO over the plain space beside it, so each pair can move the cursor without changing
// the hover.
constexpr Point INSIDE{50, 20};
constexpr Point OUTSIDE{150, 20};
constexpr Point INSIDE_TOO{55, 20};
constexpr Point OUTSIDE_TOO{151, 20};
// The nested press is 40 wide at x 0..40. OUTER_ONLY at x 70 lies over the outer press's 60-wide
// space.
constexpr Point INNER{20, 20};  // over the nested press
constexpr Point OUTER_ONLY{70, 20};
const Event PRESS_LEFT = ButtonPressed{MouseButton::Left};
const Event RELEASE_LEFT = ButtonReleased{MouseButton::Left};

// The move, if any, is sent first. The expected messages and status belong to the button's
// dispatch alone, so a step without a button checks nothing.
struct Step {
  std::optional<Point> move;
  std::optional<Event> button;
  std::vector<std::string> sent;
  Status status = Status::Ignored;
};

struct Case {
  const char* name;
  std::function<Element()> view;
  std::vector<Step> steps;
};

Element one_press() {
  return row(press(space(100, 40)).on_press(std::string("go")), space(100, 40));
}

// A release outside still captures but sends nothing and disarms the press. A press outside never
// arms it, so the later release inside is ignored. A disabled press is one built without on_press.
TEST(Press, EventTable) {
  const std::vector<Case> cases = {
      {"click inside",
       one_press,
       {{INSIDE, PRESS_LEFT, {}, Status::Captured}, {std::nullopt, RELEASE_LEFT, {"go"}, Status::Captured}}},
      {"released outside",
       one_press,
       {{INSIDE, PRESS_LEFT, {}, Status::Captured},
        {OUTSIDE, RELEASE_LEFT, {}, Status::Captured},
        {INSIDE, PRESS_LEFT, {}, Status::Captured},
        {std::nullopt, RELEASE_LEFT, {"go"}, Status::Captured}}},
      {"dragged out and back",
       one_press,
       {{INSIDE, PRESS_LEFT, {}, Status::Captured},
        {OUTSIDE, std::nullopt, {}, Status::Ignored},
        {INSIDE, RELEASE_LEFT, {"go"}, Status::Captured}}},
      {"pressed outside",
       one_press,
       {{OUTSIDE, PRESS_LEFT, {}, Status::Ignored}, {INSIDE, RELEASE_LEFT, {}, Status::Ignored}}},
      {"right and middle buttons",
       one_press,
       {{INSIDE, ButtonPressed{MouseButton::Right}, {}, Status::Ignored},
        {std::nullopt, ButtonReleased{MouseButton::Right}, {}, Status::Ignored},
        {std::nullopt, ButtonPressed{MouseButton::Middle}, {}, Status::Ignored},
        {std::nullopt, ButtonReleased{MouseButton::Middle}, {}, Status::Ignored},
        {std::nullopt, RELEASE_LEFT, {}, Status::Ignored}}},
      {"disabled",
       [] { return row(press(space(100, 40)), space(100, 40)); },
       {{INSIDE, PRESS_LEFT, {}, Status::Ignored}, {std::nullopt, RELEASE_LEFT, {}, Status::Ignored}}},
      {"a press inside a press",
       [] {
         return Element(press(row(press(space(40, 40)).on_press(std::string("inner")), space(60, 40)))
                            .on_press(std::string("outer")));
       },
       {{INNER, PRESS_LEFT, {}, Status::Captured},
        {std::nullopt, RELEASE_LEFT, {"inner"}, Status::Captured},
        {OUTER_ONLY, PRESS_LEFT, {}, Status::Captured},
        {std::nullopt, RELEASE_LEFT, {"outer"}, Status::Captured}}},
  };
  // Each case gets a fresh 400 x 100 harness so that pressed state from one case never carries
  // into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.view(), {400, 100});
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& s = c.steps[i];
      if (s.move) h.send(CursorMoved{*s.move});
      if (s.button) {
        // Dispatched directly rather than through send, so the messages and status of this event
        // can be read.
        Dispatch d = h.ui.dispatch(*s.button);
        EXPECT_EQ(texts(d.messages), s.sent);
        EXPECT_EQ(d.status, s.status);
      }
    }
  }
}

// Red while hovered, green while active, blue while disabled.
Style status_colours(PressStatus s) {
  Style st;
  // Active, the enabled and unhovered status, falls through to the blue arm only when it is
  // neither hovered nor active, that is, when disabled.
  st.background = s == PressStatus::Hovered  ? Color::rgb8(255, 0, 0)
                  : s == PressStatus::Active ? Color::rgb8(0, 255, 0)
                                             : Color::rgb8(0, 0, 255);
  return st;
}

TEST(Press, StatusIsStoredAtTheRedrawAndAChangeRedrawsOnce) {
  auto view = [] { return row(press(space(100, 40)).on_press(std::string("go")).style(status_colours)); };
  Harness h(view(), {400, 100});
  // Green before any hover: an enabled press that is not hovered is Active.
  EXPECT_EQ(test::pixel(h.frame(), 10, 10), QColor(0, 255, 0));
  // The press has not yet stored a status from a redraw, so it has nothing to compare against and
  // asks for no redraw.
  EXPECT_FALSE(h.ui.dispatch(CursorMoved{INSIDE}).redraw) << "status unknown before the first redraw";
  h.ui.dispatch(RedrawRequested{});
  EXPECT_EQ(test::pixel(h.frame(), 10, 10), QColor(255, 0, 0));
  EXPECT_FALSE(h.ui.dispatch(CursorMoved{INSIDE_TOO}).redraw) << "still hovered";
  EXPECT_FALSE(h.ui.dispatch(PRESS_LEFT).redraw) << "held down looks like hovered";
  // Leaving changes the look from hovered to active, so exactly one redraw is asked for. The
  // stored look only updates at the next RedrawRequested.
  EXPECT_TRUE(h.ui.dispatch(CursorMoved{OUTSIDE}).redraw);
  EXPECT_EQ(test::pixel(h.frame(), 10, 10), QColor(255, 0, 0)) << "the look changes at the redraw";
  h.ui.dispatch(RedrawRequested{});
  EXPECT_EQ(test::pixel(h.frame(), 10, 10), QColor(0, 255, 0));
  EXPECT_FALSE(h.ui.dispatch(CursorMoved{OUTSIDE_TOO}).redraw);
  // A rebuild forgets the stored status.
  h.ui.rebuild(view(), {400, 100});
  // After the rebuild the status is unknown again, so even entering the press asks for no redraw.
  EXPECT_FALSE(h.ui.dispatch(CursorMoved{INSIDE}).redraw);
}

TEST(Press, DisabledShowsItsLookAndNoHand) {
  Harness h(row(press(space(100, 40)).style(status_colours)), {400, 100});
  h.send(CursorMoved{INSIDE});
  h.ui.dispatch(RedrawRequested{});
  EXPECT_EQ(test::pixel(h.frame(), 10, 10), QColor(0, 0, 255));
  EXPECT_EQ(h.ui.mouse_interaction(), Interaction::None);

  Harness on(row(press(mouse_area(space(100, 40)).interaction(Interaction::Grab)).on_press(std::string("x"))),
             {400, 100});
  on.send(CursorMoved{INSIDE});
  // The enabled press reports Pointer over its content's Grab.
  EXPECT_EQ(on.ui.mouse_interaction(), Interaction::Pointer) << "the press's hand, not the content's cursor";
  on.send(CursorMoved{{100, 20}});
  // x 100 is the press's right edge and counts as outside.
  EXPECT_EQ(on.ui.mouse_interaction(), Interaction::None) << "the right edge is outside";
}

TEST(Press, LayoutMinimumWidthAndPaddingFit) {
  // Padding runs top, right, bottom, left. The inner room starts at x 22 and is 172 - 26 - 22 =
  // 124 wide, so the label centre is 22 + 62 = 84.
  Harness h(row(press(text("게임 실행").size(16))
                    .min_width(172)
                    .height(54)
                    .padding({0, 26, 0, 22})
                    .on_press(std::string("play"))),
            {1120, 720});
  const Rect b = h.layout().child(0).bounds();
  EXPECT_EQ(b.width, 172);
  EXPECT_EQ(b.height, 54);
  const Rect label = h.layout().child(0).child(0).bounds();
  EXPECT_NEAR(label.x + label.width * 0.5f, 22 + (172 - 48) * 0.5f, 0.01) << "centred inside the padding";
  // With no vertical padding the label is centred on 54 / 2 = 27.
  EXPECT_NEAR(label.y + label.height * 0.5f, 27, 0.01);

  // 100 x 40 content in at most 150 x 90 with 30 on every side: top and left keep 30, bottom and
  // right get the 20 left.
  Harness tight(container(press(test::Rigid({100, 40})).padding(Padding::all(30))).width(150).height(90),
                {400, 300});
  const Layout p = tight.layout().child(0);
  EXPECT_EQ(p.bounds().size(), (Size{150, 90}));
  // The container sits at the origin, so the content's absolute position equals the padding it
  // kept.
  EXPECT_EQ(p.child(0).bounds(), (Rect{30, 30, 100, 40}));
}

}  // namespace
}  // namespace orlune::ui
