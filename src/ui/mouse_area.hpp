// src/ui/mouse_area.hpp
#pragma once
#include <functional>
#include <optional>

#include "ui/style.hpp"
#include "ui/widget.hpp"

namespace orlune::ui {

// Publishes a message for a left press or release over its content that the content did not
// take itself; the title bar's drag area is one.
class MouseArea : public Widget {
 public:
  explicit MouseArea(Element content) : content_(std::move(content)) {}
  MouseArea&& on_press(Message m) { return set(on_press_, std::optional<Message>(std::move(m))); }
  MouseArea&& on_release(Message m) { return set(on_release_, std::optional<Message>(std::move(m))); }
  // The cursor shown over it where the content asks for none.
  MouseArea&& interaction(Interaction i) { return set(interaction_, std::optional<Interaction>(i)); }

  SizeRule size() const override { return content_.widget().size(); }
  SizeRule size_hint() const override { return content_.widget().size_hint(); }
  Node layout(Tree& tree, const Limits& limits) override;
  void draw(Tree& tree, Renderer& renderer, const InheritedStyle& style, Layout layout, Cursor cursor,
            const Rect& viewport) const override;
  std::vector<Tree> children() const override;
  void diff(Tree& tree) const override;
  void operate(Tree& tree, Layout layout, Operation& operation) override;
  Status update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Shell& shell,
                const Rect& viewport) override;
  Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                const Rect& viewport) const override;
  std::unique_ptr<Overlay> overlay(Tree& tree, Layout layout, Vector translation) override;

 private:
  template <class T, class V>
  MouseArea&& set(T& field, V&& value) {
    field = std::forward<V>(value);
    return std::move(*this);
  }
  Element content_;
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
class Tooltip : public Widget {
 public:
  Tooltip(Element content, Element tip, TooltipPosition position)
      : content_(std::move(content)), tip_(std::move(tip)), position_(position) {}
  Tooltip&& gap(float g) { return set(gap_, g); }
  Tooltip&& padding(float p) { return set(padding_, p); }
  Tooltip&& snap_within_viewport(bool s) { return set(snap_, s); }
  Tooltip&& style(std::function<Style()> s) { return set(style_, std::move(s)); }

  SizeRule size() const override { return content_.widget().size(); }
  SizeRule size_hint() const override { return content_.widget().size_hint(); }
  Node layout(Tree& tree, const Limits& limits) override;
  void draw(Tree& tree, Renderer& renderer, const InheritedStyle& style, Layout layout, Cursor cursor,
            const Rect& viewport) const override;
  Tag tag() const override;
  std::any state() const override;
  std::vector<Tree> children() const override;
  void diff(Tree& tree) const override;
  void operate(Tree& tree, Layout layout, Operation& operation) override;
  Status update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Shell& shell,
                const Rect& viewport) override;
  Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                const Rect& viewport) const override;
  std::unique_ptr<Overlay> overlay(Tree& tree, Layout layout, Vector translation) override;

 private:
  template <class T, class V>
  Tooltip&& set(T& field, V&& value) {
    field = std::forward<V>(value);
    return std::move(*this);
  }
  Element content_;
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
