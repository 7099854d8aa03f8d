/*
 * Turns the shared backdrop image into a small per-widget image and draws it under a Glass
 * widget's content. sample_glass builds one table of taps per axis, then blends four backdrop
 * pixels per output pixel for each RGBA channel. Glass::draw keeps the result in the widget's
 * GlassCache and samples again only when the backdrop id or the bounds change. It then draws the
 * image and the wrapped content, each in a layer limited to the viewport.
 */
#include "ui/glass.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/container.hpp"
#include "ui/style.hpp"

namespace orlune::ui {

namespace {

// Turns a scaled length into a pixel count of at least 1, so a zero, negative or NaN size still
// yields a one-pixel image and taps never divides by a zero count; values at or past the uint32
// maximum saturate instead of overflowing the cast.
std::uint32_t rounded_count(float v) {
  const float r = std::round(v);
  if (!(r >= 1.0f)) return 1;  // NaN too
  if (r >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

// One axis of the sampling: the two neighbouring source indices and the weight of the second.
struct Tap {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  float weight = 0;
};

// Each output index is mapped to the centre of its cell in window units, then into backdrop
// pixels, less half a pixel, so that centres line up with centres.
std::vector<Tap> taps(std::uint32_t count, float origin, float length, std::uint32_t source) {
  std::vector<Tap> out(count);
  // source must be nonzero, or source - 1 wraps around; sample_glass returns before this call when
  // the backdrop is empty.
  const float last = static_cast<float>(source - 1);
  for (std::uint32_t i = 0; i < count; ++i) {
    const float s =
        ((static_cast<float>(i) + 0.5f) * length / static_cast<float>(count) + origin) * BACKDROP_SCALE -
        0.5f;
    // Clamping repeats the edge pixels outside the backdrop: s = -0.3 gives lo 0 and weight 0, and
    // any s past the last index gives first = second = last.
    const float lo = std::clamp(std::floor(s), 0.0f, last);
    out[i].first = static_cast<std::uint32_t>(lo);
    out[i].second = std::min(out[i].first + 1, source - 1);
    out[i].weight = std::clamp(s - lo, 0.0f, 1.0f);
  }
  return out;
}

}  // namespace

RgbaImage sample_glass(const BackdropImage& b, const Rect& bounds) {
  RgbaImage out;
  out.width = rounded_count(bounds.width * BACKDROP_SCALE);
  out.height = rounded_count(bounds.height * BACKDROP_SCALE);
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  // An empty backdrop leaves the output at its full size but zero-filled, so the caller still gets
  // an image that matches the bounds.
  if (b.width == 0 || b.height == 0) return out;
  // The taps are computed once per axis, width plus height of them, so the pixel loop below only
  // looks them up.
  const std::vector<Tap> xs = taps(out.width, bounds.x, bounds.width, b.width);
  const std::vector<Tap> ys = taps(out.height, bounds.y, bounds.height, b.height);
  auto px = [&](std::uint32_t x, std::uint32_t y) {
    return &b.pixels[(static_cast<std::size_t>(y) * b.width + x) * 4];
  };
  std::uint8_t* dst = out.pixels.data();
  for (const Tap& ty : ys) {
    for (const Tap& tx : xs) {
      const std::uint8_t* p00 = px(tx.first, ty.first);
      const std::uint8_t* p10 = px(tx.second, ty.first);
      const std::uint8_t* p01 = px(tx.first, ty.second);
      const std::uint8_t* p11 = px(tx.second, ty.second);
      // Blends along x in the top and bottom rows, then along y between them; rounding and
      // clamping keep each channel a valid byte.
      for (int c = 0; c < 4; ++c) {
        const float top = p00[c] * (1 - tx.weight) + p10[c] * tx.weight;
        const float bottom = p01[c] * (1 - tx.weight) + p11[c] * tx.weight;
        const float v = std::round(top * (1 - ty.weight) + bottom * ty.weight);
        *dst++ = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
    }
  }
  return out;
}

void Glass::draw(const Context& ctx, Renderer& renderer, const InheritedStyle& style) const {
  const Rect bounds = ctx.bounds();
  if (backdrop_) {
    auto& cache = ctx.state<GlassCache>();
    // Sampling is the costly step, so it runs only on the first draw or when the backdrop's id or
    // the bounds differ from those the cached image was made for; a widget that moves gets new
    // bounds and is sampled again.
    if (!cache.image || cache.backdrop_id != backdrop_->id || !(cache.bounds == bounds)) {
      RgbaImage samples = sample_glass(*backdrop_, bounds);
      cache.image = ImageHandle::from_rgba(samples.width, samples.height, samples.pixels.data());
      cache.bounds = bounds;
      cache.backdrop_id = backdrop_->id;
    }
    const Rect visible = ctx.viewport;
    renderer.with_layer(visible, [&] { renderer.draw_image(*cache.image, bounds, radius_, 1.0f, true); });
  }
  renderer.with_layer(ctx.viewport, [&] { Wrapper::draw(ctx, renderer, style); });
}

Element glass_panel(std::shared_ptr<const BackdropImage> backdrop, Element content) {
  return glass(container(std::move(content))
                   .padding(Padding::all(22))
                   .width(Length::fill())
                   .style(glass_panel_style()),
               18, std::move(backdrop));
}

}  // namespace orlune::ui
