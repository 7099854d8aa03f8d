/*
 * Builds a row or column of children and hands their positioning to flex_layout with the axis,
 * padding, spacing and alignment. A child is kept only when it is non-null and its size hint is
 * not void. Drawing, operations, events, mouse interaction and overlays walk the same children by
 * index, up to the count shared with the state tree and the layout.
 */
#include "ui/flex.hpp"

#include <algorithm>

#include "ui/renderer.hpp"

namespace orlune::ui {

void Flex::add(Element child) {
  // Null elements and children whose hint is void are skipped, so they take no slot in the layout.
  if (!child) return;
  SizeRule hint = child.widget().size_hint();
  if (hint.is_void()) return;
  // The hint of each kept child widens the flex's own lengths through enclose.
  width_ = width_.enclose(hint.width);
  height_ = height_.enclose(hint.height);
  children_.push_back(std::move(child));
}

Node Flex::layout(Tree& tree, const Limits& limits) {
  // max_width caps only the width; the height limits pass through unchanged.
  return flex_layout(axis_, limits.max_width(max_width_), width_, height_, padding_, spacing_, align_,
                     children_, tree.children);
}

void Flex::draw(const Context& ctx, Renderer& renderer, const InheritedStyle& style) const {
  auto draw_children = [&](const Context& area) {
    const std::size_t n = count(area.tree, area.layout);
    for (std::size_t i = 0; i < n; ++i) {
      const Context child = area.child(i);
      // Children lying wholly outside the viewport are not drawn.
      if (!child.bounds().intersects(area.viewport)) continue;
      children_[i].widget().draw(child, renderer, style);
    }
  };
  if (clip_) {
    Rect visible = ctx.bounds().intersection(ctx.viewport);
    renderer.with_layer(visible, [&] { draw_children(ctx.within(visible)); });
  } else {
    draw_children(ctx);
  }
}

std::vector<Tree> Flex::children() const {
  std::vector<Tree> trees;
  trees.reserve(children_.size());
  for (const auto& c : children_) trees.push_back(Tree::make(c.widget()));
  return trees;
}

void Flex::operate(Tree& tree, Layout layout, Operation& operation) {
  operation.widget(*this, tree, layout);
  const std::size_t n = count(tree, layout);
  for (std::size_t i = 0; i < n; ++i)
    children_[i].widget().operate(tree.children[i], layout.child(i), operation);
}

// Every child sees every event, whatever an earlier sibling did with it.
Status Flex::update(const Context& ctx, const Event& event, Shell& shell) {
  Status status = Status::Ignored;
  const std::size_t n = count(ctx.tree, ctx.layout);
  for (std::size_t i = 0; i < n; ++i)
    status = merge(status, children_[i].widget().update(ctx.child(i), event, shell));
  return status;
}

Interaction Flex::mouse_interaction(const Context& ctx) const {
  Interaction best = Interaction::None;
  const std::size_t n = count(ctx.tree, ctx.layout);
  for (std::size_t i = 0; i < n; ++i)
    best = std::max(best, children_[i].widget().mouse_interaction(ctx.child(i)));
  return best;
}

std::unique_ptr<Overlay> Flex::overlay(Tree& tree, Layout layout, Vector translation) {
  std::vector<std::unique_ptr<Overlay>> items;
  const std::size_t n = count(tree, layout);
  for (std::size_t i = 0; i < n; ++i)
    items.push_back(children_[i].widget().overlay(tree.children[i], layout.child(i), translation));
  return group_overlays(std::move(items));
}

}  // namespace orlune::ui
