/*
 * Implements the size limits handed down the tree, the node alignment helper and the shared row
 * and column layout. A flex layout narrows the parent's limits by the box's own lengths and
 * padding. It then lays its children out in up to four passes, so each child's limits depend on
 * what the earlier passes used, and finally places them along the main axis. Limits are immutable
 * values: each setter returns a changed copy, and the setters keep min never above max.
 */
#include "ui/layout.hpp"

#include <algorithm>
#include <cmath>

#include "ui/widget.hpp"

namespace orlune::ui {

Limits Limits::width(Length w) const {
  Limits l = *this;
  switch (w.kind) {
    // A shrink length leaves the range as it is and only marks the axis compressed, so fill
    // children inside take their content's size.
    case Length::Kind::Shrink:
      l.compress_x_ = true;
      break;
    case Length::Kind::Fixed: {
      // The fixed value is clamped into the current range before it pins it. For example, a fixed
      // 300 within [0, 200] becomes 200.
      float v = std::max(std::min(w.value, l.max_.width), l.min_.width);
      l.min_.width = v;
      l.max_.width = v;
      l.compress_x_ = false;
      break;
    }
    default:
      break;
  }
  return l;
}

Limits Limits::height(Length h) const {
  Limits l = *this;
  switch (h.kind) {
    case Length::Kind::Shrink:
      l.compress_y_ = true;
      break;
    case Length::Kind::Fixed: {
      float v = std::max(std::min(h.value, l.max_.height), l.min_.height);
      l.min_.height = v;
      l.max_.height = v;
      l.compress_y_ = false;
      break;
    }
    default:
      break;
  }
  return l;
}

Limits Limits::min_width(float v) const {
  Limits l = *this;
  // The raised minimum is capped at the maximum, so min never crosses max.
  l.min_.width = std::min(std::max(l.min_.width, v), l.max_.width);
  return l;
}

Limits Limits::max_width(float v) const {
  Limits l = *this;
  // The lowered maximum is floored at the minimum.
  l.max_.width = std::max(std::min(l.max_.width, v), l.min_.width);
  return l;
}

Limits Limits::min_height(float v) const {
  Limits l = *this;
  l.min_.height = std::min(std::max(l.min_.height, v), l.max_.height);
  return l;
}

Limits Limits::max_height(float v) const {
  Limits l = *this;
  l.max_.height = std::max(std::min(l.max_.height, v), l.min_.height);
  return l;
}

Limits Limits::shrink(Size by) const {
  Limits l = *this;
  l.min_ = {std::max(0.0f, min_.width - by.width), std::max(0.0f, min_.height - by.height)};
  l.max_ = {std::max(0.0f, max_.width - by.width), std::max(0.0f, max_.height - by.height)};
  return l;
}

Size Limits::resolve(Length w, Length h, Size intrinsic) const {
  auto axis = [](Length len, bool compressed, float lo, float hi, float natural) {
    // A fill length takes the whole maximum unless its axis is compressed. A compressed fill, like
    // a shrink length, takes its natural size: 40 within [0, 100] gives 40.
    if (len.is_fill() && !compressed) return hi;
    if (len.kind == Length::Kind::Fixed) return std::max(std::min(len.value, hi), lo);
    return std::max(std::min(natural, hi), lo);
  };
  return {axis(w, compress_x_, min_.width, max_.width, intrinsic.width),
          axis(h, compress_y_, min_.height, max_.height, intrinsic.height)};
}

Node& Node::align(Alignment horizontal, Alignment vertical, Size space) {
  auto offset = [](Alignment a, float room, float size) {
    switch (a) {
      case Alignment::Center:
        // For example, a room of 100 and a size of 40 centre at an offset of 30. Start, and any
        // other value, adds nothing.
        return (room - size) * 0.5f;
      case Alignment::End:
        return room - size;
      default:
        return 0.0f;
    }
  };
  bounds.x += offset(horizontal, space.width, bounds.width);
  bounds.y += offset(vertical, space.height, bounds.height);
  return *this;
}

namespace {

struct AxisView {
  Axis axis;
  float main(Size s) const { return axis == Axis::Horizontal ? s.width : s.height; }
  float cross(Size s) const { return axis == Axis::Horizontal ? s.height : s.width; }
  // (main, cross) back to (width, height).
  Size pack(float main, float cross) const {
    return axis == Axis::Horizontal ? Size{main, cross} : Size{cross, main};
  }
};

}  // namespace

Node flex_layout(Axis axis, const Limits& parent, Length width, Length height, const Padding& padding,
                 float spacing, Alignment align_items, std::vector<Element>& items,
                 std::vector<Tree>& trees) {
  const AxisView ax{axis};
  const Limits limits = parent.width(width).height(height).shrink(padding);
  // Items and trees are paired by index, and only the shorter list's count is laid out.
  const std::size_t n = std::min(items.size(), trees.size());
  // There are n - 1 gaps, so three children with spacing 8 use 16.
  const float total_spacing = spacing * static_cast<float>(n > 0 ? n - 1 : 0);
  const float max_cross = ax.cross(limits.max());
  const bool main_compress = axis == Axis::Horizontal ? limits.compress_x() : limits.compress_y();
  const bool cross_compress = axis == Axis::Horizontal ? limits.compress_y() : limits.compress_x();
  // Only the main axis' compression reaches the children.
  const bool child_compress_x = axis == Axis::Horizontal && main_compress;
  const bool child_compress_y = axis == Axis::Vertical && main_compress;

  // A shrinking cross axis grows from zero to the largest child; otherwise it starts at the full
  // maximum.
  float cross = cross_compress ? 0.0f : max_cross;
  float available = ax.main(limits.max()) - total_spacing;
  unsigned fill_main_sum = 0;
  bool some_fill_cross = false;
  std::vector<Node> nodes(n);

  auto factors = [&](std::size_t i) {
    SizeRule s = items[i].widget().size();
    return axis == Axis::Horizontal ? std::pair{s.width.fill_factor(), s.height.fill_factor()}
                                    : std::pair{s.height.fill_factor(), s.width.fill_factor()};
  };
  auto lay = [&](std::size_t i, Size min, Size max) {
    Limits child(min, max, child_compress_x, child_compress_y);
    nodes[i] = items[i].widget().layout(trees[i], child);
  };

  // Children that don't fill the main axis take their own size first.
  for (std::size_t i = 0; i < n; ++i) {
    auto [fm, fc] = factors(i);
    // The first pass takes children that do not fill the main axis (every child when the main axis
    // is compressed) and do not fill a compressed cross axis.
    if ((main_compress || fm == 0) && (!cross_compress || fc == 0)) {
      lay(i, {}, ax.pack(std::max(0.0f, available), fc == 0 ? max_cross : cross));
      // The remaining space can go negative when fixed children overflow; it is clamped to zero
      // whenever it is passed to a child.
      available -= ax.main(nodes[i].size());
      cross = std::max(cross, ax.cross(nodes[i].size()));
    } else {
      fill_main_sum += fm;
      some_fill_cross = some_fill_cross || fc != 0;
    }
  }
  // On a shrinking cross axis, cross-filling children stretch to the largest one found so far.
  if (cross_compress && some_fill_cross) {
    for (std::size_t i = 0; i < n; ++i) {
      auto [fm, fc] = factors(i);
      if ((main_compress || fm == 0) && fc != 0) {
        lay(i, {}, ax.pack(std::max(0.0f, available), cross));
        available -= ax.main(nodes[i].size());
        cross = std::max(cross, ax.cross(nodes[i].size()));
      }
    }
  }
  // A compressed main axis leaves nothing to share out.
  const float remaining = main_compress ? 0.0f : std::max(0.0f, available);
  // Main-filling children share the rest by their portions.
  for (std::size_t i = 0; i < n; ++i) {
    auto [fm, fc] = factors(i);
    if (!main_compress && fm != 0 && !(cross_compress && fc != 0)) {
      // For example, a remainder of 300 shared between portions 1 and 2 gives 100 and 200. The sum
      // is non-zero here, because every child reaching this branch added its portion in the first
      // pass.
      float max_main = remaining * static_cast<float>(fm) / static_cast<float>(fill_main_sum);
      // An unbounded remainder gives an infinite share, and the minimum drops to zero so the child
      // is not forced to infinite size.
      float min_main = std::isinf(max_main) ? 0.0f : max_main;
      lay(i, ax.pack(min_main, 0), ax.pack(max_main, fc == 0 ? max_cross : cross));
      cross = std::max(cross, ax.cross(nodes[i].size()));
    }
  }
  // Children filling both axes of a shrinking cross axis come last, at the final cross size.
  if (cross_compress && some_fill_cross) {
    for (std::size_t i = 0; i < n; ++i) {
      auto [fm, fc] = factors(i);
      if (!main_compress && fm != 0 && fc != 0) {
        float max_main = remaining * static_cast<float>(fm) / static_cast<float>(fill_main_sum);
        float min_main = std::isinf(max_main) ? 0.0f : max_main;
        // The cross is pinned on both bounds, so these children match the final cross size
        // exactly.
        lay(i, ax.pack(min_main, cross), ax.pack(max_main, cross));
        cross = std::max(cross, ax.cross(nodes[i].size()));
      }
    }
  }

  float main = axis == Axis::Horizontal ? padding.left : padding.top;
  const float cross_start = axis == Axis::Horizontal ? padding.top : padding.left;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) main += spacing;
    Node& node = nodes[i];
    if (axis == Axis::Horizontal) {
      node.move_to({main, cross_start});
      // Each child is aligned only across the line, within the final cross size; along the main
      // axis it stays where it was placed.
      node.align(Alignment::Start, align_items, {0, cross});
    } else {
      node.move_to({cross_start, main});
      node.align(align_items, Alignment::Start, {cross, 0});
    }
    main += ax.main(node.size());
  }
  const float start = axis == Axis::Horizontal ? padding.left : padding.top;
  // The intrinsic main length is the children's lengths plus the gaps, with the leading padding
  // removed again.
  Size intrinsic = ax.pack(main - start, cross);
  Size size = limits.resolve(width, height, intrinsic);
  // The padding is added back around the resolved content size.
  return Node({size.width + padding.horizontal(), size.height + padding.vertical()}, std::move(nodes));
}

}  // namespace orlune::ui
