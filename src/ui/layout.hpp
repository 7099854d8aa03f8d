// Size limits and lengths that layout passes hand down the tree.
#pragma once
#include <cstddef>
#include <limits>
#include <vector>

#include "ui/geometry.hpp"

namespace orlune::ui {

inline constexpr float UNBOUNDED = std::numeric_limits<float>::infinity();

// The range of sizes a widget may take. A shrinking axis is marked compressed: fill lengths
// inside it take their content's size instead of all the room.
class Limits {
 public:
  Limits() = default;
  Limits(Size min, Size max, bool compress_x = false, bool compress_y = false)
      : min_(min), max_(max), compress_x_(compress_x), compress_y_(compress_y) {}

  Size min() const { return min_; }
  Size max() const { return max_; }
  bool compress_x() const { return compress_x_; }
  bool compress_y() const { return compress_y_; }

  // Applies a length: fixed pins the axis, shrink compresses it, fill keeps the range.
  Limits width(Length w) const;
  Limits height(Length h) const;
  Limits min_width(float v) const;
  Limits max_width(float v) const;
  Limits min_height(float v) const;
  Limits max_height(float v) const;
  // Takes a padding off both bounds, never below zero.
  Limits shrink(Size by) const;
  Limits shrink(const Padding& p) const { return shrink(Size{p.horizontal(), p.vertical()}); }
  // The same maximum with no minimum.
  Limits loose() const { return {{}, max_, compress_x_, compress_y_}; }
  // The size a widget of these lengths takes for a content of the intrinsic size.
  Size resolve(Length w, Length h, Size intrinsic) const;

 private:
  Size min_{};
  Size max_{UNBOUNDED, UNBOUNDED};
  bool compress_x_ = false;
  bool compress_y_ = false;
};

// A laid-out box: its size, its position relative to its parent and its children.
struct Node {
  Rect bounds;
  std::vector<Node> children;

  Node() = default;
  explicit Node(Size size, std::vector<Node> kids = {})
      : bounds{0, 0, size.width, size.height}, children(std::move(kids)) {}
  Size size() const { return bounds.size(); }
  Node& move_to(Point p) {
    bounds.x = p.x;
    bounds.y = p.y;
    return *this;
  }
  Node& translate(Vector v) {
    bounds.x += v.x;
    bounds.y += v.y;
    return *this;
  }
  // Places this node inside space (from its current position) by the two alignments.
  Node& align(Alignment horizontal, Alignment vertical, Size space);
};

// A node with its absolute position: what draw and event code read.
class Layout {
 public:
  Layout(const Node& node, Vector offset = {}) : node_(&node), offset_(offset) {}
  Rect bounds() const { return node_->bounds.translated(offset_); }
  std::size_t child_count() const { return node_->children.size(); }
  Layout child(std::size_t i) const {
    return Layout(node_->children.at(i), {offset_.x + node_->bounds.x, offset_.y + node_->bounds.y});
  }
  const Node& node() const { return *node_; }

 private:
  const Node* node_;
  Vector offset_;
};

enum class Axis : std::uint8_t { Horizontal, Vertical };

class Element;
struct Tree;

// Rows and columns: fixed and shrinking children first, then the fill children share what is
// left by their portions; a shrinking cross axis takes the largest child.
Node flex_layout(Axis axis, const Limits& limits, Length width, Length height, const Padding& padding,
                 float spacing, Alignment align_items, std::vector<Element>& items, std::vector<Tree>& trees);

}  // namespace orlune::ui
