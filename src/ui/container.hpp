// A box around one child: padding, alignment, clipping and a style.
#pragma once
#include <algorithm>
#include <functional>

#include "ui/style.hpp"
#include "ui/widget.hpp"

namespace orlune::ui {

// One child inside padding, aligned, optionally clipped, over a styled box.
class Container : public Builder<Container, Wrapper> {
 public:
  // The initial width and height come from the content's size hint.
  explicit Container(Element content);

  Container&& padding(Padding p) { return set(padding_, p); }
  Container&& width(Length w) { return set(width_, w); }
  Container&& height(Length h) { return set(height_, h); }
  Container&& max_width(float v) { return set(max_width_, v); }
  Container&& max_height(float v) { return set(max_height_, v); }
  Container&& align_x(Alignment a) { return set(align_x_, a); }
  Container&& align_y(Alignment a) { return set(align_y_, a); }
  Container&& center() { return align_x(Alignment::Center).align_y(Alignment::Center); }
  Container&& clip(bool c = true) { return set(clip_, c); }
  // Called on every draw.
  Container&& style(std::function<Style()> s) { return set(style_, std::move(s)); }
  // A fixed style is wrapped in a function that returns a copy of it, so each draw sees the same
  // value.
  Container&& style(Style s) {
    return set(style_, std::function<Style()>([s] { return s; }));
  }

  SizeRule size() const override { return {width_, height_}; }
  // The hint is the declared size, so a parent such as Flex encloses the container's own lengths
  // rather than its content's.
  SizeRule size_hint() const override { return size(); }
  Node layout(Tree& tree, const Limits& limits) override;
  void draw(const Context& ctx, Renderer& renderer, const InheritedStyle& style) const override;

 private:
  Padding padding_;
  Length width_;
  Length height_;
  // Unbounded by default, so the cap leaves the parent's limits as they are.
  float max_width_ = UNBOUNDED;
  float max_height_ = UNBOUNDED;
  Alignment align_x_ = Alignment::Start;
  Alignment align_y_ = Alignment::Start;
  // When false, the child is drawn without a layer bounding it to the container.
  bool clip_ = false;
  // When empty, no box is drawn and the inherited text colour passes through unchanged.
  std::function<Style()> style_;
};

inline Container container(Element content) {
  return Container(std::move(content));
}

// Layers over each other in order; the first decides the size, the later ones are laid out inside
// it and drawn above it.
class Stack : public Builder<Stack> {
 public:
  Stack() = default;
  Stack&& push(Element layer);
  Stack&& width(Length w) { return set(width_, w); }
  Stack&& height(Length h) { return set(height_, h); }

  SizeRule size() const override { return {width_, height_}; }
  Node layout(Tree& tree, const Limits& limits) override;
  void draw(const Context& ctx, Renderer& renderer, const InheritedStyle& style) const override;
  std::vector<Tree> children() const override;
  // Matches the tree's child states to layers_ in their current order.
  void diff(Tree& tree) const override { tree.diff_children(layers_); }
  void operate(Tree& tree, Layout layout, Operation& operation) override;
  // Upper layers first; a layer that takes the cursor hides it from those below.
  Status update(const Context& ctx, const Event& event, Shell& shell) override;
  Interaction mouse_interaction(const Context& ctx) const override;
  std::unique_ptr<Overlay> overlay(Tree& tree, Layout layout, Vector translation) override;

 private:
  // Walks use the smallest of the three counts, so they never index past the layers, the state
  // tree or the layout when these disagree; for example, 3 layers with 2 tree children gives 2.
  std::size_t count(const Tree& tree, Layout layout) const {
    return std::min({layers_.size(), tree.children.size(), layout.child_count()});
  }
  std::vector<Element> layers_;
  // Shrink by default until the first pushed layer's hint widens them.
  Length width_ = Length::shrink();
  Length height_ = Length::shrink();
};

template <class... E>
Stack stack(E&&... layers) {
  Stack s;
  (s.push(Element(std::forward<E>(layers))), ...);
  return s;
}

// Empty room of the given lengths.
class Space : public Widget {
 public:
  Space(Length width, Length height) : width_(width), height_(height) {}
  SizeRule size() const override { return {width_, height_}; }
  // Has no children; the lengths are resolved against an empty content size.
  Node layout(Tree&, const Limits& limits) override {
    return Node(limits.width(width_).height(height_).resolve(width_, height_, {}));
  }
  void draw(const Context&, Renderer&, const InheritedStyle&) const override {}

 private:
  Length width_;
  Length height_;
};

inline Space space(Length width, Length height) {
  return {width, height};
}
// Takes up width along a row while adding no height of its own.
inline Space horizontal_space(Length width = Length::fill()) {
  return {width, Length::shrink()};
}
// Takes up height in a column while adding no width of its own.
inline Space vertical_space(Length height = Length::fill()) {
  return {Length::shrink(), height};
}

}  // namespace orlune::ui
