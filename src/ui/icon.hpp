// The launcher's eight icons, vector shapes of our own drawn with QPainter and tinted with the text
// colour, and the buttons and the equal-width row built from them.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "ui/flex.hpp"
#include "ui/press.hpp"
#include "ui/renderer.hpp"
#include "ui/widget.hpp"

namespace orlune::ui {

enum class IconKind : std::uint8_t { Home = 0, Sliders, Users, Minus, Close, Play, Book, Globe };
inline constexpr std::array<IconKind, 8> ICON_KINDS{IconKind::Home,  IconKind::Sliders, IconKind::Users,
                                                    IconKind::Minus, IconKind::Close,   IconKind::Play,
                                                    IconKind::Book,  IconKind::Globe};

// The shape of a kind as SVG writes it: a 24 x 24 view box, stroked in black with width 1.9, round
// caps and joins (Play filled, no stroke). Its path data is the one source of the icon.
VectorSource icon_source(IconKind kind);
// The same as an SVG document, for comparing the drawing with an SVG renderer in tests.
std::string icon_document(IconKind kind);
// The shared handle of a kind; the table is built once, on the first lookup from any thread. A
// shape that does not read (bad path data) stops the program with its error.
const ShapeHandle& icon_shape(IconKind kind);

// One icon of side x side units, tinted with the inherited text colour, whose alpha becomes the
// icon's opacity.
class Icon : public Widget {
 public:
  Icon(IconKind kind, float side) : shape_(icon_shape(kind)), side_(side) {}
  SizeRule size() const override { return {Length::fixed(side_), Length::fixed(side_)}; }
  Node layout(Tree& tree, const Limits& limits) override;
  void draw(const Context& ctx, Renderer& renderer, const InheritedStyle& style) const override;

 private:
  ShapeHandle shape_;
  float side_;
};

inline Icon icon(IconKind kind, float side) {
  return {kind, side};
}

// A 34 x 34 window-control button with a 15-unit icon.
Press icon_button(IconKind kind, Message on_press);
// A 44 x 44 side-bar tab with a 20-unit icon, selected or not, and its label as a tooltip to the right.
Element tab_button(bool selected, IconKind kind, const std::string& label, Message on_press);

// A row whose children all get the same width, as tall as the tallest of them.
class EqualRow : public Builder<EqualRow, Flex> {
 public:
  EqualRow() : Builder(Axis::Horizontal) { width_ = Length::fill(); }
  EqualRow&& push(Element child) {
    if (child) children_.push_back(std::move(child));
    return self();
  }
  EqualRow&& spacing(float v) { return set(spacing_, v); }

  SizeRule size() const override { return {Length::fill(), Length::shrink()}; }
  Node layout(Tree& tree, const Limits& limits) override;
};

template <class... E>
EqualRow equal_row(E&&... children) {
  EqualRow r;
  (r.push(Element(std::forward<E>(children))), ...);
  return r;
}

}  // namespace orlune::ui
