// src/ui/flex.cpp
#include "ui/flex.hpp"

#include <algorithm>

#include "ui/renderer.hpp"

namespace orlune::ui {

void Flex::add(Element child) {
  if (!child) return;
  SizeRule hint = child.widget().size_hint();
  if (hint.is_void()) return;
  width_ = width_.enclose(hint.width);
  height_ = height_.enclose(hint.height);
  children_.push_back(std::move(child));
}

Node Flex::layout(Tree& tree, const Limits& limits) {
  return flex_layout(axis_, limits.max_width(max_width_), width_, height_, padding_, spacing_, align_,
                     children_, tree.children);
}

void Flex::draw(Tree& tree, Renderer& renderer, const InheritedStyle& style, Layout layout, Cursor cursor,
                const Rect& viewport) const {
  auto draw_children = [&](const Rect& visible) {
    std::size_t n = std::min({children_.size(), tree.children.size(), layout.child_count()});
    for (std::size_t i = 0; i < n; ++i) {
      Layout child = layout.child(i);
      if (!child.bounds().intersects(visible)) continue;
      children_[i].widget().draw(tree.children[i], renderer, style, child, cursor, visible);
    }
  };
  if (clip_) {
    Rect visible = layout.bounds().intersection(viewport);
    renderer.with_layer(visible, [&] { draw_children(visible); });
  } else {
    draw_children(viewport);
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
  std::size_t n = std::min({children_.size(), tree.children.size(), layout.child_count()});
  for (std::size_t i = 0; i < n; ++i)
    children_[i].widget().operate(tree.children[i], layout.child(i), operation);
}

// Every child sees every event, whatever an earlier sibling did with it.
Status Flex::update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Shell& shell,
                    const Rect& viewport) {
  Status status = Status::Ignored;
  std::size_t n = std::min({children_.size(), tree.children.size(), layout.child_count()});
  for (std::size_t i = 0; i < n; ++i) {
    status = merge(status, children_[i].widget().update(tree.children[i], event, layout.child(i), cursor,
                                                        shell, viewport));
  }
  return status;
}

Interaction Flex::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                    const Rect& viewport) const {
  Interaction best = Interaction::None;
  std::size_t n = std::min({children_.size(), tree.children.size(), layout.child_count()});
  for (std::size_t i = 0; i < n; ++i) {
    best = std::max(
        best, children_[i].widget().mouse_interaction(tree.children[i], layout.child(i), cursor, viewport));
  }
  return best;
}

std::unique_ptr<Overlay> Flex::overlay(Tree& tree, Layout layout, Vector translation) {
  std::vector<std::unique_ptr<Overlay>> items;
  std::size_t n = std::min({children_.size(), tree.children.size(), layout.child_count()});
  for (std::size_t i = 0; i < n; ++i)
    items.push_back(children_[i].widget().overlay(tree.children[i], layout.child(i), translation));
  return group_overlays(std::move(items));
}

}  // namespace orlune::ui
