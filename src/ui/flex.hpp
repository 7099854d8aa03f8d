// Rows and columns of widgets.
#pragma once
#include <algorithm>
#include <utility>
#include <vector>

#include "ui/widget.hpp"

namespace orlune::ui {

// Children one after the other along an axis. Setters return the value itself so that a view
// can be written as one expression; set lengths after the children (a child that fills makes a
// shrinking flex fill too).
class Flex : public Widget {
 public:
  explicit Flex(Axis axis) : axis_(axis) {}

  // A child with a fixed zero side is left out.
  void add(Element child);
  std::vector<Element>& items() { return children_; }

  SizeRule size() const override { return {width_, height_}; }
  Node layout(Tree& tree, const Limits& limits) override;
  void draw(const Context& ctx, Renderer& renderer, const InheritedStyle& style) const override;
  std::vector<Tree> children() const override;
  void diff(Tree& tree) const override { tree.diff_children(children_); }
  void operate(Tree& tree, Layout layout, Operation& operation) override;
  Status update(const Context& ctx, const Event& event, Shell& shell) override;
  Interaction mouse_interaction(const Context& ctx) const override;
  std::unique_ptr<Overlay> overlay(Tree& tree, Layout layout, Vector translation) override;

 protected:
  // Children that have a tree and a node.
  std::size_t count(const Tree& tree, Layout layout) const {
    return std::min({children_.size(), tree.children.size(), layout.child_count()});
  }
  Axis axis_;
  std::vector<Element> children_;
  float spacing_ = 0;
  Padding padding_;
  Length width_ = Length::shrink();
  Length height_ = Length::shrink();
  float max_width_ = UNBOUNDED;
  Alignment align_ = Alignment::Start;
  bool clip_ = false;
};

// Setters shared by Row and Column, each returning the concrete type.
template <class Self>
class FlexBuilder : public Builder<Self, Flex> {
  using Base = Builder<Self, Flex>;

 public:
  using Base::Base;
  Self&& push(Element child) {
    this->add(std::move(child));
    return this->self();
  }
  Self&& spacing(float v) { return this->set(this->spacing_, v); }
  Self&& padding(Padding p) { return this->set(this->padding_, p); }
  Self&& width(Length w) { return this->set(this->width_, w); }
  Self&& height(Length h) { return this->set(this->height_, h); }
  // Children are aligned on the cross axis.
  Self&& align(Alignment a) { return this->set(this->align_, a); }
  Self&& clip(bool c = true) { return this->set(this->clip_, c); }
};

class Column : public FlexBuilder<Column> {
 public:
  Column() : FlexBuilder(Axis::Vertical) {}
  Column&& max_width(float v) { return set(max_width_, v); }
};

class Row : public FlexBuilder<Row> {
 public:
  Row() : FlexBuilder(Axis::Horizontal) {}
};

template <class... E>
Column column(E&&... children) {
  Column c;
  (c.add(Element(std::forward<E>(children))), ...);
  return c;
}

template <class... E>
Row row(E&&... children) {
  Row r;
  (r.add(Element(std::forward<E>(children))), ...);
  return r;
}

}  // namespace orlune::ui
