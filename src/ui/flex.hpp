// src/ui/flex.hpp
#pragma once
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
  void draw(Tree& tree, Renderer& renderer, const InheritedStyle& style, Layout layout, Cursor cursor,
            const Rect& viewport) const override;
  std::vector<Tree> children() const override;
  void diff(Tree& tree) const override { tree.diff_children(children_); }
  void operate(Tree& tree, Layout layout, Operation& operation) override;
  Status update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Shell& shell,
                const Rect& viewport) override;
  Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                const Rect& viewport) const override;
  std::unique_ptr<Overlay> overlay(Tree& tree, Layout layout, Vector translation) override;

 protected:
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
class FlexBuilder : public Flex {
 public:
  using Flex::Flex;
  Self&& push(Element child) {
    add(std::move(child));
    return self();
  }
  Self&& spacing(float v) {
    spacing_ = v;
    return self();
  }
  Self&& padding(Padding p) {
    padding_ = p;
    return self();
  }
  Self&& width(Length w) {
    width_ = w;
    return self();
  }
  Self&& height(Length h) {
    height_ = h;
    return self();
  }
  // Children are aligned on the cross axis.
  Self&& align(Alignment a) {
    align_ = a;
    return self();
  }
  Self&& clip(bool c = true) {
    clip_ = c;
    return self();
  }

 protected:
  Self&& self() { return std::move(static_cast<Self&>(*this)); }
};

class Column : public FlexBuilder<Column> {
 public:
  Column() : FlexBuilder(Axis::Vertical) {}
  Column&& max_width(float v) {
    max_width_ = v;
    return std::move(*this);
  }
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
