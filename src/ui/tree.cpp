/*
 * Keeps the lasting widget tree in step with each new view, and passes every call on a one-content
 * wrapper or an overlay group to its parts. Tree::make builds a fresh subtree from a widget's tag,
 * initial state and children. Tree::diff and diff_children match a new view against the tree by
 * position and tag, keeping state where the tags agree. Wrapper uses index 0 of the tree, the
 * layout and the context for its content, and OverlayGroup uses index i for item i.
 */
#include <algorithm>

#include "ui/widget.hpp"

namespace orlune::ui {

Tree Tree::make(const Widget& widget) {
  Tree t;
  t.tag = widget.tag();
  t.state = widget.state();
  t.children = widget.children();
  return t;
}

// Equal tags keep the state and let the widget reconcile its children; a differing tag discards
// this whole subtree, state included.
void Tree::diff(const Widget& widget) {
  if (tag == widget.tag()) {
    widget.diff(*this);
  } else {
    *this = make(widget);
  }
}

// With 3 children and 2 elements, the third child is cut and two are diffed; with 1 child and 3
// elements, the first is diffed and two fresh trees are appended.
void Tree::diff_children(const std::vector<Element>& elements) {
  if (children.size() > elements.size()) children.resize(elements.size());
  for (std::size_t i = 0; i < children.size(); ++i) children[i].diff(elements[i].widget());
  for (std::size_t i = children.size(); i < elements.size(); ++i)
    children.push_back(make(elements[i].widget()));
}

Node Wrapper::layout(Tree& tree, const Limits& limits) {
  // Without content, the wrapper sizes itself from the limits and its own empty size rule, and has
  // no children.
  if (!content_) return Node(limits.resolve(size().width, size().height, {}));
  std::vector<Node> kids;
  // Expects the content's subtree at index 0, which children() and diff() keep there.
  kids.push_back(content_.widget().layout(tree.children.at(0), limits));
  const Size s = kids[0].size();
  return Node(s, std::move(kids));
}

void Wrapper::draw(const Context& ctx, Renderer& renderer, const InheritedStyle& style) const {
  if (content_) content_.widget().draw(ctx.child(0), renderer, style);
}

std::vector<Tree> Wrapper::children() const {
  std::vector<Tree> trees;
  if (content_) trees.push_back(Tree::make(content_.widget()));
  return trees;
}

// Keeps exactly one child when there is content and none without: an empty tree gets a fresh
// child, otherwise extra children are cut and the first is diffed.
void Wrapper::diff(Tree& tree) const {
  if (!content_) {
    tree.children.clear();
  } else if (tree.children.empty()) {
    tree.children.push_back(Tree::make(content_.widget()));
  } else {
    tree.children.resize(1);
    tree.children[0].diff(content_.widget());
  }
}

void Wrapper::operate(Tree& tree, Layout layout, Operation& operation) {
  // The wrapper is visited before its content.
  operation.widget(*this, tree, layout);
  if (content_) content_.widget().operate(tree.children.at(0), layout.child(0), operation);
}

Status Wrapper::update(const Context& ctx, const Event& event, Shell& shell) {
  return content_ ? content_.widget().update(ctx.child(0), event, shell) : Status::Ignored;
}

Interaction Wrapper::mouse_interaction(const Context& ctx) const {
  return content_ ? content_.widget().mouse_interaction(ctx.child(0)) : Interaction::None;
}

std::unique_ptr<Overlay> Wrapper::overlay(Tree& tree, Layout layout, Vector translation) {
  return content_ ? content_.widget().overlay(tree.children.at(0), layout.child(0), translation) : nullptr;
}

Node OverlayGroup::layout(Size window) {
  std::vector<Node> nodes;
  nodes.reserve(items_.size());
  for (auto& o : items_) nodes.push_back(o->layout(window));
  return Node(window, std::move(nodes));
}

void OverlayGroup::draw(Renderer& renderer, const InheritedStyle& style, Layout layout, Cursor cursor) {
  for (std::size_t i = 0; i < items_.size(); ++i) items_[i]->draw(renderer, style, layout.child(i), cursor);
}

Status OverlayGroup::update(const Event& event, Layout layout, Cursor cursor, Shell& shell) {
  Status s = Status::Ignored;
  // Every overlay sees the event, even after one has captured it, and the result is Captured if
  // any of them did.
  for (std::size_t i = 0; i < items_.size(); ++i)
    s = merge(s, items_[i]->update(event, layout.child(i), cursor, shell));
  return s;
}

Interaction OverlayGroup::mouse_interaction(Layout layout, Cursor cursor) const {
  Interaction best = Interaction::None;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // Interaction is ordered, so the largest value across the overlays wins.
    best = std::max(best, items_[i]->mouse_interaction(layout.child(i), cursor));
  }
  return best;
}

std::unique_ptr<Overlay> group_overlays(std::vector<std::unique_ptr<Overlay>> items) {
  // Null overlays are dropped first, so a group only ever holds real ones and a single survivor is
  // returned unwrapped.
  std::erase(items, nullptr);
  if (items.empty()) return nullptr;
  if (items.size() == 1) return std::move(items.front());
  return std::make_unique<OverlayGroup>(std::move(items));
}

}  // namespace orlune::ui
