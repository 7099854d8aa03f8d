/*
 * Lays out and draws two wrappers: a Container that places one child inside padding and alignment
 * over an optional styled box, and a Stack that piles layers where the first one fixes the size.
 * Both find their children's state by position in the Tree. A Stack limits every walk to the
 * smallest of its layer list, tree children and layout children, so a stale tree never indexes
 * past an end. Stack layers are drawn from the bottom up and get events from the top down.
 */
#include "ui/container.hpp"

#include <algorithm>

namespace orlune::ui {

Container::Container(Element content) : Builder(std::move(content)) {
  // An empty container starts from a default SizeRule; otherwise its lengths come from the
  // content's hint through fluid(), and later width() or height() calls replace them.
  SizeRule hint = has_content() ? this->content().size_hint() : SizeRule{};
  width_ = hint.width.fluid();
  height_ = hint.height.fluid();
}

Node Container::layout(Tree& tree, const Limits& parent) {
  // The parent's limits are first capped by the maximum sizes and then narrowed by the container's
  // own lengths.
  const Limits limits = parent.max_width(max_width_).max_height(max_height_).width(width_).height(height_);
  // The child gets the room left after padding, with loose limits so it can be smaller than the
  // box; tree.children.at(0) throws if the tree holds no child.
  Node content =
      has_content() ? this->content().layout(tree.children.at(0), limits.shrink(padding_).loose()) : Node();
  // fit may reduce the padding when the content plus the padding would not fit within the maximum
  // limits.
  const Padding fitted = padding_.fit(content.size(), limits.max());
  const Size size = limits.shrink(fitted).resolve(width_, height_, content.size());
  // The child is moved past the fitted top and left padding, then aligned inside the inner size.
  content.move_to({fitted.left, fitted.top});
  content.align(align_x_, align_y_, size);
  std::vector<Node> kids;
  kids.push_back(std::move(content));
  // The node always has exactly one child node, a default Node when there is no content, and its
  // size adds the fitted padding back around the inner size.
  return Node({size.width + fitted.horizontal(), size.height + fitted.vertical()}, std::move(kids));
}

void Container::draw(const Context& ctx, Renderer& renderer, const InheritedStyle& inherited) const {
  const Rect bounds = ctx.bounds();
  InheritedStyle inner = inherited;
  if (style_) {
    Style s = style_();
    // The box is filled only when the style has something to draw and some of the bounds lie
    // inside the viewport.
    if (s.draws_box() && bounds.intersects(ctx.viewport)) renderer.fill_quad(s.quad(bounds));
    if (s.text_color) inner.text_color = *s.text_color;
  }
  // A container without content stops after its box.
  if (!has_content()) return;
  if (clip_) {
    Rect visible = bounds.intersection(ctx.viewport);
    // With clipping on, the child draws in a layer bounded by the visible part, with the viewport
    // narrowed to match.
    renderer.with_layer(visible, [&] { Wrapper::draw(ctx.within(visible), renderer, inner); });
  } else {
    Wrapper::draw(ctx, renderer, inner);
  }
}

Stack&& Stack::push(Element layer) {
  // Null elements are dropped and leave the size unchanged.
  if (!layer) return self();
  // Only the first layer's hint widens the stack's lengths, because only that layer decides the
  // size.
  if (layers_.empty()) {
    SizeRule hint = layer.widget().size_hint();
    width_ = width_.enclose(hint.width);
    height_ = height_.enclose(hint.height);
  }
  layers_.push_back(std::move(layer));
  return self();
}

Node Stack::layout(Tree& tree, const Limits& parent) {
  const Limits limits = parent.width(width_).height(height_);
  if (layers_.empty()) return Node(limits.resolve(width_, height_, {}));
  std::vector<Node> nodes;
  nodes.push_back(layers_[0].widget().layout(tree.children.at(0), limits));
  const Size size = limits.resolve(width_, height_, nodes[0].size());
  // Layers after the first get no minimum and the first layer's resolved size as their maximum.
  const Limits inside({}, size);
  for (std::size_t i = 1; i < layers_.size(); ++i)
    nodes.push_back(layers_[i].widget().layout(tree.children.at(i), inside));
  return Node(size, std::move(nodes));
}

void Stack::draw(const Context& ctx, Renderer& renderer, const InheritedStyle& style) const {
  const Rect visible = ctx.bounds().intersection(ctx.viewport);
  // A stack with no visible area draws no layer at all.
  if (visible.width <= 0 || visible.height <= 0) return;
  const std::size_t n = count(ctx.tree, ctx.layout);
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 0) {
      layers_[i].widget().draw(ctx.child(i), renderer, style);
    } else {
      // Each layer above the first gets its own renderer layer clipped to the visible area, so it
      // draws over everything below it.
      renderer.with_layer(visible,
                          [&] { layers_[i].widget().draw(ctx.child(i).within(visible), renderer, style); });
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
  const std::size_t n = count(tree, layout);
  for (std::size_t i = 0; i < n; ++i)
    layers_[i].widget().operate(tree.children[i], layout.child(i), operation);
}

Status Stack::update(const Context& ctx, const Event& event, Shell& shell) {
  const bool over = ctx.hovered();
  Cursor cursor = ctx.cursor;
  // k counts down from the top layer to 0.
  for (std::size_t k = count(ctx.tree, ctx.layout); k-- > 0;) {
    Widget& layer = layers_[k].widget();
    const Context child = ctx.child(k).with_cursor(cursor);
    if (layer.update(child, event, shell) == Status::Captured) return Status::Captured;
    // While the pointer is over the stack, the first layer that wants the mouse hides the cursor
    // from every layer below it, so those layers do not react to hover as well.
    if (over && cursor.available() && layer.mouse_interaction(child) != Interaction::None) {
      cursor = Cursor::unavailable();
    }
  }
  return Status::Ignored;
}

Interaction Stack::mouse_interaction(const Context& ctx) const {
  for (std::size_t k = count(ctx.tree, ctx.layout); k-- > 0;) {
    Interaction i = layers_[k].widget().mouse_interaction(ctx.child(k));
    // The topmost layer that reports any interaction decides the result.
    if (i != Interaction::None) return i;
  }
  return Interaction::None;
}

std::unique_ptr<Overlay> Stack::overlay(Tree& tree, Layout layout, Vector translation) {
  std::vector<std::unique_ptr<Overlay>> items;
  const std::size_t n = count(tree, layout);
  for (std::size_t i = 0; i < n; ++i)
    items.push_back(layers_[i].widget().overlay(tree.children[i], layout.child(i), translation));
  return group_overlays(std::move(items));
}

}  // namespace orlune::ui
