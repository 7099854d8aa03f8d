/*
 * Makes the pressable box behind buttons and tabs. Layout pads and aligns one content child.
 * Update keeps a pressed flag in the tree state and publishes the press message on a left release
 * over the box. It remembers the status seen at each redraw, and on later events it requests a
 * redraw when the status differs, so draw's style always follows hover and enablement.
 */
#include "ui/press.hpp"

#include <algorithm>

#include "ui/renderer.hpp"

namespace orlune::ui {

Node Press::layout(Tree& tree, const Limits& parent) {
  // The minimum width is applied before the lengths, so a fixed width below it is raised to the
  // minimum.
  const Limits limits = parent.min_width(min_width_).width(width_).height(height_);
  Node content =
      has_content() ? this->content().layout(tree.children.at(0), limits.shrink(padding_).loose()) : Node();
  const Size c = content.size();
  const Padding fitted = padding_.fit(c, limits.max());
  const Size inner = limits.shrink(fitted).resolve(width_, height_, c);
  float dx = 0;
  // Vertically the content is always centred; only the horizontal alignment is configurable.
  if (align_x_ == Alignment::Center) dx = (inner.width - c.width) * 0.5f;
  if (align_x_ == Alignment::End) dx = inner.width - c.width;
  content.move_to({fitted.left + dx, fitted.top + (inner.height - c.height) * 0.5f});
  std::vector<Node> kids;
  kids.push_back(std::move(content));
  return Node({inner.width + fitted.horizontal(), inner.height + fitted.vertical()}, std::move(kids));
}

PressStatus Press::status(const Context& ctx) const {
  if (!enabled()) return PressStatus::Disabled;
  return ctx.hovered() ? PressStatus::Hovered : PressStatus::Active;
}

void Press::draw(const Context& ctx, Renderer& renderer, const InheritedStyle& inherited) const {
  // Until the first redraw has stored a status, it is derived from enablement alone.
  const PressStatus status = last_status_.value_or(enabled() ? PressStatus::Active : PressStatus::Disabled);
  InheritedStyle inner = inherited;
  if (style_) {
    const Style s = style_(status);
    if (s.background || s.border_width > 0) renderer.fill_quad(s.quad(ctx.bounds()));
    if (s.text_color) inner.text_color = *s.text_color;
  }
  Wrapper::draw(ctx, renderer, inner);
}

Status Press::update(const Context& ctx, const Event& event, Shell& shell) {
  if (Wrapper::update(ctx, event, shell) == Status::Captured) return Status::Captured;
  Status result = Status::Ignored;
  bool& pressed = ctx.state<PressState>().pressed;
  if (const auto* p = std::get_if<ButtonPressed>(&event); p && p->button == MouseButton::Left) {
    if (enabled() && ctx.hovered()) {
      pressed = true;
      result = Status::Captured;
    }
  } else if (const auto* r = std::get_if<ButtonReleased>(&event);
             r && r->button == MouseButton::Left && pressed) {
    pressed = false;
    if (enabled() && ctx.hovered()) shell.publish(*on_press_);
    result = Status::Captured;
  }
  const PressStatus now = status(ctx);
  // The status is recorded at redraw; any other event that changes it asks for a redraw, so the
  // drawn style catches up.
  if (std::holds_alternative<RedrawRequested>(event)) {
    last_status_ = now;
  } else if (last_status_ && *last_status_ != now) {
    shell.request_redraw();
  }
  return result;
}

Interaction Press::mouse_interaction(const Context& ctx) const {
  return enabled() && ctx.hovered() ? Interaction::Pointer : Interaction::None;
}

}  // namespace orlune::ui
