/*
 * Sizes and draws raster pictures without distorting them. Layout resolves the box from the
 * widget's lengths and the picture's natural size, and a shrinking axis is cut down to the scaled
 * picture. Draw then scales the picture again into whatever bounds it was given and centres it
 * there.
 */
#include "ui/image.hpp"

#include <algorithm>
#include <cmath>

namespace orlune::ui {

// Scales by the smaller of the two ratios: 200 x 100 into 50 x 50 gives k = 0.25 and 50 x 25. An
// empty size gives an empty result. When both bounds are unbounded, k is infinite and the size
// comes back unscaled.
Size fit_contain(Size size, Size bounds) {
  if (size.width <= 0 || size.height <= 0) return {};
  float k = std::min(bounds.width / size.width, bounds.height / size.height);
  if (std::isinf(k)) return size;
  return {size.width * k, size.height * k};
}

namespace {

Size fitted_layout(Size natural, const Limits& parent, Length width, Length height) {
  const Limits limits = parent.width(width).height(height);
  const Size raw = limits.resolve(width, height, natural);
  // A shrinking axis takes no more than the contained picture needs, so a 100 x 50 picture in a
  // fixed 80 width with a shrink height ends up 80 x 40.
  const Size full = fit_contain(natural, raw);
  return {width.kind == Length::Kind::Shrink ? std::min(raw.width, full.width) : raw.width,
          height.kind == Length::Kind::Shrink ? std::min(raw.height, full.height) : raw.height};
}

Rect centred(Size content, const Rect& bounds) {
  Size s = fit_contain(content, bounds.size());
  return {bounds.x + (bounds.width - s.width) * 0.5f, bounds.y + (bounds.height - s.height) * 0.5f, s.width,
          s.height};
}

}  // namespace

Node Image::layout(Tree&, const Limits& limits) {
  return Node(fitted_layout(handle_.size(), limits, width_, height_));
}

void Image::draw(const Context& ctx, Renderer& renderer, const InheritedStyle&) const {
  if (!handle_.valid()) return;
  renderer.draw_image(handle_, centred(handle_.size(), ctx.bounds()), radius_, opacity_, linear_);
}

}  // namespace orlune::ui
