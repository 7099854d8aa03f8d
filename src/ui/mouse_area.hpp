// A wrapper that turns presses over its content into messages.
#pragma once
#include <functional>
#include <optional>

#include "ui/style.hpp"
#include "ui/widget.hpp"

namespace orlune::ui {

// Publishes a message for a left press or release over its content that the content did not
// take itself; the title bar's drag area is one.
class MouseArea : public Builder<MouseArea, Wrapper> {
 public:
  using Builder::Builder;
  MouseArea&& on_press(Message m) { return set(on_press_, std::optional<Message>(std::move(m))); }
  MouseArea&& on_release(Message m) { return set(on_release_, std::optional<Message>(std::move(m))); }
  // The cursor shown over it where the content asks for none.
  MouseArea&& interaction(Interaction i) { return set(interaction_, std::optional<Interaction>(i)); }

  Status update(const Context& ctx, const Event& event, Shell& shell) override;
  Interaction mouse_interaction(const Context& ctx) const override;

 private:
  std::optional<Message> on_press_;
  std::optional<Message> on_release_;
  std::optional<Interaction> interaction_;
};

inline MouseArea mouse_area(Element content) {
  return MouseArea(std::move(content));
}

// Where a tooltip appears around its content.
enum class TooltipPosition : std::uint8_t { Top, Bottom, Left, Right, FollowCursor };

// Shows a second element in the overlay layer, above everything, while the cursor is over the
// content; at once, without a delay.
class Tooltip : public Builder<Tooltip, Wrapper> {
 public:
  Tooltip(Element content, Element tip, TooltipPosition position)
      : Builder(std::move(content)), tip_(std::move(tip)), position_(position) {}
  Tooltip&& gap(float g) { return set(gap_, g); }
  Tooltip&& padding(float p) { return set(padding_, p); }
  Tooltip&& snap_within_viewport(bool s) { return set(snap_, s); }
  Tooltip&& style(std::function<Style()> s) { return set(style_, std::move(s)); }

  Tag tag() const override;
  std::any state() const override;
  std::vector<Tree> children() const override;
  void diff(Tree& tree) const override;
  Status update(const Context& ctx, const Event& event, Shell& shell) override;
  std::unique_ptr<Overlay> overlay(Tree& tree, Layout layout, Vector translation) override;

 private:
  Element tip_;
  TooltipPosition position_;
  float gap_ = 0;
  float padding_ = 0;
  bool snap_ = true;
  std::function<Style()> style_;
};

inline Tooltip tooltip(Element content, Element tip, TooltipPosition position) {
  return Tooltip(std::move(content), std::move(tip), position);
}

}  // namespace orlune::ui
