// src/ui/container.cpp
#include "ui/container.hpp"

#include <algorithm>

namespace orlune::ui {

Container::Container(Element content) : content_(std::move(content)) {
  SizeRule hint = content_ ? content_.widget().size_hint() : SizeRule{};
  width_ = hint.width.fluid();
  height_ = hint.height.fluid();
}

Node Container::layout(Tree& tree, const Limits& parent) {
  const Limits limits = parent.max_width(max_width_).max_height(max_height_).width(width_).height(height_);
  Node content =
      content_ ? content_.widget().layout(tree.children.at(0), limits.shrink(padding_).loose()) : Node();
  const Padding fitted = padding_.fit(content.size(), limits.max());
  const Size size = limits.shrink(fitted).resolve(width_, height_, content.size());
  content.move_to({fitted.left, fitted.top});
  content.align(align_x_, align_y_, size);
  std::vector<Node> kids;
  kids.push_back(std::move(content));
  return Node({size.width + fitted.horizontal(), size.height + fitted.vertical()}, std::move(kids));
}

void Container::draw(Tree& tree, Renderer& renderer, const InheritedStyle& inherited, Layout layout,
                     Cursor cursor, const Rect& viewport) const {
  const Rect bounds = layout.bounds();
  InheritedStyle inner = inherited;
  if (style_) {
    Style s = style_();
    if (s.draws_box() && bounds.intersects(viewport)) renderer.fill_quad(s.quad(bounds));
    if (s.text_color) inner.text_color = *s.text_color;
  }
  if (!content_) return;
  if (clip_) {
    Rect visible = bounds.intersection(viewport);
    renderer.with_layer(visible, [&] {
      content_.widget().draw(tree.children.at(0), renderer, inner, layout.child(0), cursor, visible);
    });
  } else {
    content_.widget().draw(tree.children.at(0), renderer, inner, layout.child(0), cursor, viewport);
  }
}

std::vector<Tree> Container::children() const {
  std::vector<Tree> trees;
  if (content_) trees.push_back(Tree::make(content_.widget()));
  return trees;
}

void Container::diff(Tree& tree) const {
  if (!content_) {
    tree.children.clear();
  } else if (tree.children.empty()) {
    tree.children.push_back(Tree::make(content_.widget()));
  } else {
    tree.children.resize(1);
    tree.children[0].diff(content_.widget());
  }
}

void Container::operate(Tree& tree, Layout layout, Operation& operation) {
  operation.widget(*this, tree, layout);
  if (content_) content_.widget().operate(tree.children.at(0), layout.child(0), operation);
}

Status Container::update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Shell& shell,
                         const Rect& viewport) {
  if (!content_) return Status::Ignored;
  return content_.widget().update(tree.children.at(0), event, layout.child(0), cursor, shell, viewport);
}

Interaction Container::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                         const Rect& viewport) const {
  if (!content_) return Interaction::None;
  return content_.widget().mouse_interaction(tree.children.at(0), layout.child(0), cursor, viewport);
}

std::unique_ptr<Overlay> Container::overlay(Tree& tree, Layout layout, Vector translation) {
  if (!content_) return nullptr;
  return content_.widget().overlay(tree.children.at(0), layout.child(0), translation);
}

Stack&& Stack::push(Element layer) {
  if (!layer) return std::move(*this);
  if (layers_.empty()) {
    SizeRule hint = layer.widget().size_hint();
    width_ = width_.enclose(hint.width);
    height_ = height_.enclose(hint.height);
  }
  layers_.push_back(std::move(layer));
  return std::move(*this);
}

Node Stack::layout(Tree& tree, const Limits& parent) {
  const Limits limits = parent.width(width_).height(height_);
  if (layers_.empty()) return Node(limits.resolve(width_, height_, {}));
  std::vector<Node> nodes;
  nodes.push_back(layers_[0].widget().layout(tree.children.at(0), limits));
  const Size size = limits.resolve(width_, height_, nodes[0].size());
  const Limits inside({}, size);
  for (std::size_t i = 1; i < layers_.size(); ++i)
    nodes.push_back(layers_[i].widget().layout(tree.children.at(i), inside));
  return Node(size, std::move(nodes));
}

void Stack::draw(Tree& tree, Renderer& renderer, const InheritedStyle& style, Layout layout, Cursor cursor,
                 const Rect& viewport) const {
  const Rect visible = layout.bounds().intersection(viewport);
  if (visible.width <= 0 || visible.height <= 0) return;
  std::size_t n = std::min({layers_.size(), tree.children.size(), layout.child_count()});
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 0) {
      layers_[i].widget().draw(tree.children[i], renderer, style, layout.child(i), cursor, viewport);
    } else {
      renderer.with_layer(visible, [&] {
        layers_[i].widget().draw(tree.children[i], renderer, style, layout.child(i), cursor, visible);
      });
    }
  }
}

std::vector<Tree> Stack::children() const {
  std::vector<Tree> trees;
  for (const auto& l : layers_) trees.push_back(Tree::make(l.widget()));
  return trees;
}

void Stack::operate(Tree& tree, Layout layout, Operation& operation) {
  operation.widget(*this, tree, layout);
  std::size_t n = std::min({layers_.size(), tree.children.size(), layout.child_count()});
  for (std::size_t i = 0; i < n; ++i)
    layers_[i].widget().operate(tree.children[i], layout.child(i), operation);
}

Status Stack::update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Shell& shell,
                     const Rect& viewport) {
  const bool over = cursor.is_over(layout.bounds());
  std::size_t n = std::min({layers_.size(), tree.children.size(), layout.child_count()});
  for (std::size_t k = n; k-- > 0;) {
    Widget& layer = layers_[k].widget();
    if (layer.update(tree.children[k], event, layout.child(k), cursor, shell, viewport) == Status::Captured) {
      return Status::Captured;
    }
    if (over && cursor.available() &&
        layer.mouse_interaction(tree.children[k], layout.child(k), cursor, viewport) != Interaction::None) {
      cursor = Cursor::unavailable();
    }
  }
  return Status::Ignored;
}

Interaction Stack::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                     const Rect& viewport) const {
  std::size_t n = std::min({layers_.size(), tree.children.size(), layout.child_count()});
  for (std::size_t k = n; k-- > 0;) {
    Interaction i =
        layers_[k].widget().mouse_interaction(tree.children[k], layout.child(k), cursor, viewport);
    if (i != Interaction::None) return i;
  }
  return Interaction::None;
}

std::unique_ptr<Overlay> Stack::overlay(Tree& tree, Layout layout, Vector translation) {
  std::vector<std::unique_ptr<Overlay>> items;
  std::size_t n = std::min({layers_.size(), tree.children.size(), layout.child_count()});
  for (std::size_t i = 0; i < n; ++i)
    items.push_back(layers_[i].widget().overlay(tree.children[i], layout.child(i), translation));
  return group_overlays(std::move(items));
}

}  // namespace orlune::ui
