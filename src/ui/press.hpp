// The launcher's one button: a styled box around a content that sends a message when clicked.
#pragma once
#include <functional>
#include <optional>

#include "ui/style.hpp"
#include "ui/widget.hpp"

namespace orlune::ui {

// A press's lasting state: a left press began inside it and has not been released yet.
struct PressState {
  bool pressed = false;
};

// Lays out its content inside a padding that shrinks to the room left (top before bottom, left
// before right), centred vertically. Without an on-press message it is disabled: never pressed,
// no hand cursor. Its style sees only Active, Hovered or Disabled; a status change redraws once,
// at the next frame.
class Press : public Builder<Press, Wrapper> {
 public:
  using StyleFn = std::function<Style(PressStatus)>;
  explicit Press(Element content) : Builder(std::move(content)) {}

  Press&& padding(Padding p) { return set(padding_, p); }
  Press&& width(Length w) { return set(width_, w); }
  Press&& height(Length h) { return set(height_, h); }
  Press&& min_width(float v) { return set(min_width_, v); }
  Press&& align_x(Alignment a) { return set(align_x_, a); }
  Press&& on_press(Message m) { return set(on_press_, std::optional<Message>(std::move(m))); }
  // None leaves the press disabled.
  Press&& on_press_maybe(std::optional<Message> m) { return set(on_press_, std::move(m)); }
  Press&& style(StyleFn s) { return set(style_, std::move(s)); }

  bool enabled() const { return on_press_.has_value(); }
  const std::optional<Message>& message() const { return on_press_; }
  // The status this press reports for a cursor.
  PressStatus status(const Context& ctx) const;

  SizeRule size() const override { return {width_, height_}; }
  SizeRule size_hint() const override { return size(); }
  Node layout(Tree& tree, const Limits& limits) override;
  void draw(const Context& ctx, Renderer& renderer, const InheritedStyle& style) const override;
  Tag tag() const override { return Tag::of<PressState>(); }
  std::any state() const override { return PressState{}; }
  Status update(const Context& ctx, const Event& event, Shell& shell) override;
  Interaction mouse_interaction(const Context& ctx) const override;

 private:
  Padding padding_;
  Length width_ = Length::shrink();
  Length height_ = Length::shrink();
  float min_width_ = 0;
  Alignment align_x_ = Alignment::Center;
  std::optional<Message> on_press_;
  StyleFn style_;
  // The status at the last redraw; unknown again after every rebuild of the view.
  std::optional<PressStatus> last_status_;
};

inline Press press(Element content) {
  return Press(std::move(content));
}

}  // namespace orlune::ui
