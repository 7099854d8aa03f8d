/*
 * Provides the application's icons as vector shapes and builds icon buttons, tab buttons and an
 * equal-width row on them. Each IconKind's path and circle data goes through icon_source, which
 * adds the view box and paint. On first use, icons() builds a ShapeHandle for every kind in
 * ICON_KINDS and aborts the program if any of them fails to build. icon_shape looks a kind up in
 * that table, and Icon draws it in the inherited text colour. EqualRow lays its children out in
 * two passes: one finds the tallest, the other sizes all alike.
 */
#include "ui/icon.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "ui/container.hpp"
#include "ui/mouse_area.hpp"
#include "ui/style.hpp"
#include "ui/text.hpp"

namespace orlune::ui {

namespace {

// The icons' shapes: path data (M, L, H, V, A, Z) and circles in a 24 x 24 view box.
std::vector<VectorElement> icon_elements(IconKind kind) {
  switch (kind) {
    case IconKind::Home:
      return {PathElement{"M3 10.5 12 3l9 7.5V20a1 1 0 0 1-1 1h-5v-6h-6v6H4a1 1 0 0 1-1-1z"}};
    case IconKind::Sliders:
      return {PathElement{"M4 6h9M17 6h3M4 12h3M11 12h9M4 18h11M19 18h1"}, CircleElement{15, 6, 2},
              CircleElement{9, 12, 2}, CircleElement{17, 18, 2}};
    case IconKind::Users:
      return {
          CircleElement{9, 8, 3.5},
          PathElement{"M2.5 20a6.5 6.5 0 0 1 13 0M16 4.6a3.5 3.5 0 0 1 0 6.8M18 14.2a6.5 6.5 0 0 1 3.5 5.8"}};
    case IconKind::Minus:
      return {PathElement{"M5 12h14"}};
    case IconKind::Close:
      return {PathElement{"M6 6l12 12M18 6 6 18"}};
    case IconKind::Play:
      return {PathElement{"M7 4.5v15a1 1 0 0 0 1.5.86l12.5-7.5a1 1 0 0 0 0-1.72L8.5 3.64A1 1 0 0 0 7 4.5z"}};
    case IconKind::Book:
      return {PathElement{"M4 5a2 2 0 0 1 2-2h13v15H6a2 2 0 0 0-2 2zM4 20a2 2 0 0 0 2 2h13v-4"}};
    case IconKind::Globe:
      return {CircleElement{12, 12, 9}, PathElement{"M3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18"}};
  }
  // A kind with no case yields an empty list of elements.
  return {};
}

// The shapes come from fixed data, so a failure aborts with the kind's number and the reason on
// stderr.
[[noreturn]] void icon_failure(IconKind kind, const std::string& what) {
  std::fprintf(stderr, "icon %d: %s\n", static_cast<int>(kind), what.c_str());
  std::abort();
}

using IconTable = std::vector<std::pair<IconKind, ShapeHandle>>;

const IconTable& icons() {
  // The table is built on the first lookup, and the initialisation of a function-local static runs
  // once even when threads race. Every kind is built up front, so a bad path fails at the first
  // icon drawn.
  static const IconTable TABLE = [] {
    IconTable t;
    for (IconKind k : ICON_KINDS) {
      auto shape = VectorShape::build(icon_source(k));
      if (!shape) icon_failure(k, shape.error());
      t.emplace_back(k, ShapeHandle::from_shape(std::move(*shape)));
    }
    return t;
  }();
  return TABLE;
}

}  // namespace

VectorSource icon_source(IconKind kind) {
  VectorSource source;
  source.view_box = QSizeF(24, 24);
  // Play is the only filled icon; the rest are strokes 1.9 units wide in the 24-unit box.
  source.paint =
      kind == IconKind::Play ? VectorPaint{.fill = true} : VectorPaint{.fill = false, .stroke_width = 1.9};
  source.elements = icon_elements(kind);
  return source;
}

std::string icon_document(IconKind kind) {
  return svg_document(icon_source(kind));
}

const ShapeHandle& icon_shape(IconKind kind) {
  // A linear search over the table; a kind missing from it aborts the program.
  for (const auto& [k, handle] : icons()) {
    if (k == kind) return handle;
  }
  icon_failure(kind, "no such icon");
}

Node Icon::layout(Tree&, const Limits&) {
  // Limits are ignored: an icon is always side_ square.
  return Node({side_, side_});
}

void Icon::draw(const Context& ctx, Renderer& renderer, const InheritedStyle& style) const {
  renderer.draw_shape(shape_, ctx.bounds(), style.text_color);
}

Press icon_button(IconKind kind, Message on_press) {
  return press(icon(kind, 15))
      .width(34)
      .height(34)
      .align_x(Alignment::Center)
      .on_press(std::move(on_press))
      .style(icon_button_style);
}

Element tab_button(bool selected, IconKind kind, const std::string& label, Message on_press) {
  // selected is captured by value, so the style function keeps its own copy for later redraws.
  Element tab = press(icon(kind, 20))
                    .width(44)
                    .height(44)
                    .align_x(Alignment::Center)
                    .on_press(std::move(on_press))
                    .style([selected](PressStatus s) { return tab_button_style(selected, s); });
  Element tip =
      container(
          text(label).font({"Pretendard", Weight::Bold}).size(12).line_height(LineHeight::relative(1.3f)))
          .padding(Padding::xy(10, 6))
          .style(tooltip_style());
  // The label shows to the right of the tab, 10 units away, and is kept within the viewport.
  return tooltip(std::move(tab), std::move(tip), TooltipPosition::Right)
      .gap(10)
      .padding(5)
      .snap_within_viewport(true);
}

// Splits the maximum width into equal columns after spacing. With max width 300, 3 children and
// spacing 10, w = (300 - 20) / 3 ≈ 93.33, and the children sit at x 0, 103.33 and 206.67. The
// first pass measures each child at that width with free height; the second lays every child out
// at exactly w × h.
Node EqualRow::layout(Tree& tree, const Limits& limits) {
  const std::size_t n = std::min(children_.size(), tree.children.size());
  // With no children, d stays 1, giving one full-width column and a row of height 0.
  const float d = static_cast<float>(std::max<std::size_t>(n, 1));
  const Size max = limits.max();
  // When spacing alone exceeds the width, the columns clamp to zero width.
  const float w = std::max(0.0f, (max.width - (d - 1) * spacing_) / d);
  float h = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float ch =
        children_[i].widget().layout(tree.children[i], Limits({}, {w, max.height})).size().height;
    // A NaN height would poison std::max, so it is skipped.
    if (!std::isnan(ch)) h = std::max(h, ch);
  }
  std::vector<Node> nodes;
  nodes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Node node = children_[i].widget().layout(tree.children[i], Limits({w, h}, {w, h}));
    node.move_to({static_cast<float>(i) * (w + spacing_), 0});
    nodes.push_back(std::move(node));
  }
  return Node({max.width, h}, std::move(nodes));
}

}  // namespace orlune::ui
