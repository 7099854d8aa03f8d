// Widget state kept across rebuilds, event routing with capture, cursor shapes and the overlay layer.
#include <gtest/gtest.h>

#include <string>

#include "ui/container.hpp"
#include "ui/flex.hpp"
#include "ui/mouse_area.hpp"
#include "ui/style.hpp"
#include "ui/text.hpp"
#include "ui_support.hpp"

namespace orlune::ui {
namespace {

using test::Harness;

// Counts the left presses over it in its widget state.
class Counter : public Widget {
 public:
  SizeRule size() const override { return {Length::fixed(50), Length::fixed(50)}; }
  Node layout(Tree&, const Limits& limits) override { return Node(limits.resolve(50, 50, {})); }
  void draw(const Context&, Renderer&, const InheritedStyle&) const override {}
  Tag tag() const override { return Tag::of<int>(); }
  std::any state() const override { return 0; }
  Status update(const Context& ctx, const Event& e, Shell&) override {
    if (std::holds_alternative<ButtonPressed>(e) && ctx.hovered()) {
      ++ctx.state<int>();
      return Status::Captured;
    }
    return Status::Ignored;
  }
};

// A button in miniature: pressed inside arms it, a release still inside sends its message.
class ClickBox : public Widget {
 public:
  explicit ClickBox(std::string message) : message_(std::move(message)) {}
  SizeRule size() const override { return {Length::fixed(40), Length::fixed(40)}; }
  Node layout(Tree&, const Limits& limits) override { return Node(limits.resolve(40, 40, {})); }
  void draw(const Context&, Renderer&, const InheritedStyle&) const override {}
  Tag tag() const override { return Tag::of<ClickBox>(); }
  std::any state() const override { return false; }
  Status update(const Context& ctx, const Event& e, Shell& shell) override {
    bool& pressed = ctx.state<bool>();
    if (auto* p = std::get_if<ButtonPressed>(&e); p && p->button == MouseButton::Left && ctx.hovered()) {
      pressed = true;
      return Status::Captured;
    }
    if (auto* r = std::get_if<ButtonReleased>(&e); r && r->button == MouseButton::Left && pressed) {
      pressed = false;
      if (ctx.hovered()) shell.publish(message_);
      return Status::Captured;
    }
    return Status::Ignored;
  }
  Interaction mouse_interaction(const Context& ctx) const override {
    return ctx.hovered() ? Interaction::Pointer : Interaction::None;
  }

 private:
  std::string message_;
};

std::vector<std::string> texts(const std::vector<Message>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(std::any_cast<std::string>(m));
  return out;
}

void click(Harness& h, Point at) {
  h.send(CursorMoved{at});
  h.send(ButtonPressed{MouseButton::Left});
}

int count_at(Harness& h, std::size_t i) {
  return h.ui.tree().children.at(i).state_as<int>();
}

TEST(Tree, StateIsKeptByPositionAndResetWhenTheTagChanges) {
  Harness h(row(Counter(), Counter()));
  click(h, {10, 10});
  click(h, {10, 10});
  click(h, {60, 10});
  EXPECT_EQ(count_at(h, 0), 2);
  EXPECT_EQ(count_at(h, 1), 1);

  // Same shape: both keep their counts.
  h.ui.rebuild(row(Counter(), Counter()), {1120, 720});
  EXPECT_EQ(count_at(h, 0), 2);
  EXPECT_EQ(count_at(h, 1), 1);

  // Another widget kind at the first place gets a fresh tree; the second place keeps its own.
  h.ui.rebuild(row(text("x"), Counter()), {1120, 720});
  EXPECT_EQ(h.ui.tree().children.at(0).tag, text("x").tag());
  EXPECT_EQ(count_at(h, 1), 1);
  h.ui.rebuild(row(Counter(), Counter()), {1120, 720});
  EXPECT_EQ(count_at(h, 0), 0);
  EXPECT_EQ(count_at(h, 1), 1);

  // Fewer children cut the tree; new ones start fresh.
  h.ui.rebuild(row(Counter()), {1120, 720});
  h.ui.rebuild(row(Counter(), Counter()), {1120, 720});
  EXPECT_EQ(count_at(h, 1), 0);
}

TEST(Tree, APressReleasedOutsidePublishesNothing) {
  Harness h(mouse_area(row(ClickBox("play"), space(200, 40))).on_press(std::string("drag")));
  click(h, {20, 20});
  h.send(CursorMoved{{120, 20}});
  EXPECT_TRUE(h.send(ButtonReleased{MouseButton::Left}).empty());

  // Pressed outside, released inside: nothing either. The drag area takes that press.
  h.send(CursorMoved{{120, 20}});
  EXPECT_EQ(texts(h.send(ButtonPressed{MouseButton::Left})), (std::vector<std::string>{"drag"}));
  h.send(CursorMoved{{20, 20}});
  EXPECT_TRUE(h.send(ButtonReleased{MouseButton::Left}).empty());

  // A full click inside still works, and the area behind never sees that press.
  click(h, {20, 20});
  EXPECT_EQ(texts(h.send(ButtonReleased{MouseButton::Left})), (std::vector<std::string>{"play"}));

  // Other buttons do nothing.
  h.send(ButtonPressed{MouseButton::Right});
  EXPECT_TRUE(h.send(ButtonReleased{MouseButton::Right}).empty());
}

TEST(Tree, DispatchReportsCaptureAndCursorShapes) {
  Harness h(row(ClickBox("a"), mouse_area(space(100, 40)).interaction(Interaction::Grab)));
  h.send(CursorMoved{{10, 10}});
  EXPECT_EQ(h.ui.mouse_interaction(), Interaction::Pointer);
  EXPECT_EQ(h.ui.dispatch(ButtonPressed{MouseButton::Left}).status, Status::Captured);
  h.send(CursorMoved{{60, 10}});
  EXPECT_EQ(h.ui.mouse_interaction(), Interaction::Grab);
  h.send(CursorLeft{});
  EXPECT_FALSE(h.ui.cursor().available());
  EXPECT_EQ(h.ui.mouse_interaction(), Interaction::None);
}

TEST(Tree, UpperStackLayerHidesTheCursorFromLowerOnes) {
  // The lower click box lies under an upper one of the same place.
  Harness h(stack(row(ClickBox("lower")), row(ClickBox("upper"))));
  click(h, {20, 20});
  EXPECT_EQ(texts(h.send(ButtonReleased{MouseButton::Left})), (std::vector<std::string>{"upper"}));
}

TEST(Tree, MessagesAreCopiedOnEveryPublish) {
  Harness h(mouse_area(space(50, 50)).on_press(std::string("again")));
  h.send(CursorMoved{{5, 5}});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(texts(h.send(ButtonPressed{MouseButton::Left})), (std::vector<std::string>{"again"}));
    EXPECT_TRUE(h.send(ButtonReleased{MouseButton::Left}).empty());
  }
}

TEST(Tree, TooltipIsDrawnAboveLaterSiblings) {
  const Color red = Color::rgb8(255, 0, 0), green = Color::rgb8(0, 255, 0), blue = Color::rgb8(0, 0, 255);
  auto view = [&] {
    return row(tooltip(container(space(40, 40)).style(solid_fill_style(red)),
                       container(space(30, 20)).style(solid_fill_style(blue)), TooltipPosition::Right)
                   .gap(5),
               container(space(200, 200)).style(solid_fill_style(green)));
  };
  Harness h(view(), {400, 300});
  // Not hovered: the sibling shows.
  EXPECT_EQ(test::pixel(h.frame(), 55, 20), QColor(0, 255, 0));
  h.send(CursorMoved{{20, 20}});
  QImage f = h.frame();
  EXPECT_EQ(test::pixel(f, 20, 20), QColor(255, 0, 0));
  // Right of the content at a gap of 5, centred on it: x 45..75, y 10..30.
  EXPECT_EQ(test::pixel(f, 50, 20), QColor(0, 0, 255));
  EXPECT_EQ(test::pixel(f, 80, 20), QColor(0, 255, 0));
  // A rebuild keeps the hover, leaving clears it.
  h.ui.rebuild(view(), {400, 300});
  EXPECT_EQ(test::pixel(h.frame(), 50, 20), QColor(0, 0, 255));
  h.send(CursorMoved{{300, 250}});
  EXPECT_EQ(test::pixel(h.frame(), 50, 20), QColor(0, 255, 0));
}

TEST(Tree, TooltipStaysInsideTheWindow) {
  const Color blue = Color::rgb8(0, 0, 255);
  Harness h(row(space(360, 10), tooltip(space(40, 40), container(space(30, 20)).style(solid_fill_style(blue)),
                                        TooltipPosition::Right)
                                    .gap(10)),
            {400, 300});
  h.send(CursorMoved{{380, 20}});
  QImage f = h.frame();
  EXPECT_EQ(test::pixel(f, 385, 20), QColor(0, 0, 255));
  EXPECT_EQ(test::pixel(f, 365, 20), QColor(0, 0, 0));
}

// Asks for a frame when the hover changes and takes its look from the frame's redraw request.
class HoverLook : public Widget {
 public:
  SizeRule size() const override { return {Length::fixed(30), Length::fixed(30)}; }
  Node layout(Tree&, const Limits& limits) override { return Node(limits.resolve(30, 30, {})); }
  void draw(const Context&, Renderer&, const InheritedStyle&) const override {}
  Tag tag() const override { return Tag::of<HoverLook>(); }
  std::any state() const override { return -1; }
  Status update(const Context& ctx, const Event& e, Shell& shell) override {
    int& shown = ctx.state<int>();
    int now = ctx.hovered() ? 1 : 0;
    if (std::holds_alternative<RedrawRequested>(e)) {
      shown = now;
    } else if (shown >= 0 && shown != now) {
      shell.request_redraw();
    }
    return Status::Ignored;
  }
};

TEST(Tree, RedrawIsRequestedOnlyWhenTheLookChanges) {
  Harness h(row(HoverLook()));
  EXPECT_FALSE(h.ui.dispatch(CursorMoved{{10, 10}}).redraw) << "no look stored yet";
  h.ui.dispatch(RedrawRequested{});
  EXPECT_FALSE(h.ui.dispatch(CursorMoved{{12, 10}}).redraw);
  EXPECT_TRUE(h.ui.dispatch(CursorMoved{{100, 10}}).redraw);
  h.ui.dispatch(RedrawRequested{});
  EXPECT_FALSE(h.ui.dispatch(CursorMoved{{101, 10}}).redraw);
}

class CountWidgets : public Operation {
 public:
  int count = 0;
  void widget(const Widget&, Tree&, Layout) override { ++count; }
};

TEST(Tree, OperationsVisitEveryWidget) {
  Harness h(column(container(text("a")), row(space(1, 1), space(2, 2))));
  CountWidgets op;
  h.ui.operate(op);
  EXPECT_EQ(op.count, 6);
}

}  // namespace
}  // namespace orlune::ui
