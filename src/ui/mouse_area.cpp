/*
 * Handles input and overlays for two wrappers. MouseArea turns left presses and releases over its
 * content into messages, after the content has had the event. Tooltip keeps hover and cursor state
 * in its tree node during update. From that state, overlay builds a TooltipOverlay for the tip.
 * The overlay refers to the tooltip's tip element, child tree and style function, so it must not
 * be kept beyond them.
 */
#include "ui/mouse_area.hpp"

#include <algorithm>

#include "ui/renderer.hpp"

namespace orlune::ui {

Status MouseArea::update(const Context& ctx, const Event& event, Shell& shell) {
  // The content sees the event first; if it captures the event, no message is sent.
  if (Wrapper::update(ctx, event, shell) == Status::Captured) return Status::Captured;
  if (!ctx.hovered()) return Status::Ignored;
  // A press with no press message falls through and ends as ignored, leaving the event to others.
  if (const auto* p = std::get_if<ButtonPressed>(&event); p && p->button == MouseButton::Left && on_press_) {
    shell.publish(*on_press_);
    return Status::Captured;
  }
  if (const auto* r = std::get_if<ButtonReleased>(&event);
      r && r->button == MouseButton::Left && on_release_) {
    shell.publish(*on_release_);
    return Status::Captured;
  }
  return Status::Ignored;
}

Interaction MouseArea::mouse_interaction(const Context& ctx) const {
  Interaction inner = Wrapper::mouse_interaction(ctx);
  // The area's own cursor is shown only over it, and only when the content asks for none.
  if (interaction_ && inner == Interaction::None && ctx.hovered()) return *interaction_;
  return inner;
}

namespace {

struct TooltipState {
  // These fields record whether the cursor was over the content at the last pointer event, and
  // where it was then.
  bool hovered = false;
  Point cursor;
};

class TooltipOverlay : public Overlay {
 public:
  TooltipOverlay(Element& tip, Tree& tree, Rect content, Point cursor, TooltipPosition position, float gap,
                 float padding, bool snap, const std::function<Style()>& style)
      : tip_(tip),
        tree_(tree),
        content_(content),
        cursor_(cursor),
        position_(position),
        gap_(gap),
        padding_(padding),
        snap_(snap),
        style_(style) {}

  Node layout(Size window) override {
    const Rect viewport{0, 0, window.width, window.height};
    // The tip is laid out within the window minus the padding on every side.
    Node text = tip_.widget().layout(tree_, Limits({}, window).shrink(Padding::all(padding_)));
    const Size t = text.size();
    const float x_center = content_.x + (content_.width - t.width) * 0.5f;
    const float y_center = content_.y + (content_.height - t.height) * 0.5f;
    Point offset;
    switch (position_) {
      case TooltipPosition::Top:
        // For example, content at y 100, a tip 20 tall, a gap of 4 and padding 6 give a text top
        // of 70. The box then spans 64 to 96, leaving the gap of 4 above the content.
        offset = {x_center, content_.y - t.height - gap_ - padding_};
        break;
      case TooltipPosition::Bottom:
        offset = {x_center, content_.y + content_.height + gap_ + padding_};
        break;
      case TooltipPosition::Left:
        offset = {content_.x - t.width - gap_ - padding_, y_center};
        break;
      case TooltipPosition::Right:
        offset = {content_.x + content_.width + gap_ + padding_, y_center};
        break;
      case TooltipPosition::FollowCursor:
        offset = {cursor_.x, cursor_.y - t.height - padding_};
        break;
    }
    // The box surrounds the text by the padding on each side.
    Rect box{offset.x - padding_, offset.y - padding_, t.width + padding_ * 2, t.height + padding_ * 2};
    if (snap_) {
      // The max keeps the clamp range valid when the box is wider or taller than the window, which
      // pins it to the window's top-left.
      box.x = std::clamp(box.x, viewport.x, std::max(viewport.x, viewport.x + viewport.width - box.width));
      box.y = std::clamp(box.y, viewport.y, std::max(viewport.y, viewport.y + viewport.height - box.height));
    }
    // The text is positioned relative to the box, inside its padding.
    text.move_to({padding_, padding_});
    std::vector<Node> kids;
    kids.push_back(std::move(text));
    Node node({box.width, box.height}, std::move(kids));
    node.move_to(box.position());
    return node;
  }

  void draw(Renderer& renderer, const InheritedStyle& inherited, Layout layout, Cursor cursor) override {
    InheritedStyle inner = inherited;
    if (style_) {
      Style s = style_();
      if (s.draws_box()) renderer.fill_quad(s.quad(layout.bounds()));
      if (s.text_color) inner.text_color = *s.text_color;
    }
    tip_.widget().draw({tree_, layout.child(0), cursor, layout.bounds()}, renderer, inner);
  }

 private:
  Element& tip_;
  Tree& tree_;
  Rect content_;
  Point cursor_;
  TooltipPosition position_;
  float gap_;
  float padding_;
  bool snap_;
  const std::function<Style()>& style_;
};

}  // namespace

Tag Tooltip::tag() const {
  return Tag::of<TooltipState>();
}
std::any Tooltip::state() const {
  return TooltipState{};
}
std::vector<Tree> Tooltip::children() const {
  // The content is child 0 and the tip is child 1; diff and overlay rely on that order.
  return {Tree::make(content()), Tree::make(tip_.widget())};
}

void Tooltip::diff(Tree& tree) const {
  tree.children.resize(2);
  tree.children[0].diff(content());
  tree.children[1].diff(tip_.widget());
}

Status Tooltip::update(const Context& ctx, const Event& event, Shell& shell) {
  auto& state = ctx.state<TooltipState>();
  // Any event other than a key press or release is treated as a pointer event that may change the
  // hover state.
  bool pointer_event =
      !std::holds_alternative<KeyPressed>(event) && !std::holds_alternative<KeyReleased>(event);
  if (pointer_event) {
    bool over = ctx.hovered();
    // A redraw is requested on entering or leaving, because the tip appears or disappears at once.
    if (over != state.hovered) shell.request_redraw();
    // A cursor-following tip also needs a redraw on every move while it stays hovered.
    if (over && state.hovered && position_ == TooltipPosition::FollowCursor &&
        ctx.cursor.position != state.cursor) {
      shell.request_redraw();
    }
    state.hovered = over;
    if (over) state.cursor = *ctx.cursor.position;
  }
  return Wrapper::update(ctx, event, shell);
}

std::unique_ptr<Overlay> Tooltip::overlay(Tree& tree, Layout layout, Vector translation) {
  std::vector<std::unique_ptr<Overlay>> items;
  // The content's own overlays are always kept; the tip is added after them, so it draws above
  // them.
  items.push_back(Wrapper::overlay(tree, layout, translation));
  const auto& state = tree.state_as<TooltipState>();
  if (state.hovered) {
    items.push_back(std::make_unique<TooltipOverlay>(tip_, tree.children.at(1),
                                                     layout.bounds().translated(translation), state.cursor,
                                                     position_, gap_, padding_, snap_, style_));
  }
  return group_overlays(std::move(items));
}

}  // namespace orlune::ui
