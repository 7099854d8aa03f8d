// The rendered, blurred and darkened picture behind the window's glass.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/renderer.hpp"
#include "ui/style.hpp"
#include "ui/widget.hpp"

namespace orlune::ui {

// The blurred backdrop has one pixel per 4 x 4 logical window units.
inline constexpr float BACKDROP_SCALE = 0.25f;
inline constexpr Color BACKDROP_OVERLAY = NIGHT;
// Backdrop pixels that the picture does not reach.
inline constexpr Color BACKDROP_FILL = WINDOW_BACKGROUND;

// One stop of a darkening ramp: position from 0 to 1 and the overlay's opacity there.
struct RampStop {
  float position;
  float opacity;
};
using Ramp = std::array<RampStop, 4>;
// Top edge to bottom edge.
inline constexpr Ramp VERTICAL_RAMP{{{0.0f, 0.58f}, {0.24f, 0.0f}, {0.7f, 0.0f}, {1.0f, 0.66f}}};
// Left edge to right edge.
inline constexpr Ramp HORIZONTAL_RAMP{{{0.0f, 0.9f}, {0.34f, 0.74f}, {0.68f, 0.34f}, {1.0f, 0.22f}}};

// The overlay opacity of a ramp at a position; a stop's own position belongs to the lower segment.
float ramp_at(const Ramp& ramp, float value);

// Gaussian of sigma 4.25, radius 13, normalised to sum 1.
extern const std::array<float, 27> BLUR_KERNEL;

// 8-bit RGBA pixels, row-major.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// The embedded picture prepared once: the full picture for the widget, a quarter-size copy for
// the blurred render, and its size.
struct BackdropSource {
  ImageHandle full;
  RgbaImage quarter;
  float width = 0;
  float height = 0;
};

// BACKDROP_SOURCE: built on first use from the embedded picture, kept until exit. A picture that
// can't be decoded ends the program with "background".
const BackdropSource& load_backdrop();
// The same preparation for any picture (tests use small ones).
BackdropSource make_backdrop_source(QImage picture);

// The rendered backdrop at a quarter of the window size, immutable, shared by the application
// state and the glass panels; alpha is always 255.
struct BackdropImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
  std::uint64_t id = 0;
};

// Where a window of W x H puts the picture: output size (ceiling), cover scale, scaled copy size
// (rounded) and the scaled rows above the window.
struct BackdropGeometry {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  float scale = 0;
  std::uint32_t scaled_width = 1;
  std::uint32_t scaled_height = 1;
  std::uint32_t offset_y = 0;
};
BackdropGeometry backdrop_geometry(float window_width, float window_height, float picture_width,
                                   float picture_height);

// Resizes with a triangle filter whose support widens with the shrink factor.
RgbaImage resize_triangle(const RgbaImage& source, std::uint32_t width, std::uint32_t height);
// The darkened backdrop before the blur.
RgbaImage compose_backdrop(const BackdropSource& source, float window_width, float window_height, bool dark);
// Separable blur with BLUR_KERNEL over all four channels; edges repeat their last pixel.
void blur_backdrop(RgbaImage& image);

// A new backdrop for the window's logical size; ids count from 1 across the process.
std::shared_ptr<const BackdropImage> render_backdrop(float window_width, float window_height, bool dark);
std::shared_ptr<const BackdropImage> render_backdrop(const BackdropSource& source, float window_width,
                                                     float window_height, bool dark);
void reset_backdrop_ids_for_test();

// Starts making the widget's composite for a window of this logical size on the primary screen
// on a thread of its own, so that the first frame finds it made or nearly so. The first draw
// takes it when its size, ratio and look match, and drops it otherwise.
void prepare_backdrop(float window_width, float window_height, bool dark);

// The full-resolution picture behind everything, with the same ramps (or one dark overlay) drawn
// over it; the composite is kept per size so a frame only copies it.
class Backdrop : public Widget {
 public:
  explicit Backdrop(bool dark) : dark_(dark) {}
  SizeRule size() const override { return {Length::fill(), Length::fill()}; }
  Node layout(Tree& tree, const Limits& limits) override;
  void draw(const Context& ctx, Renderer& renderer, const InheritedStyle& style) const override;
  Tag tag() const override;
  std::any state() const override;

 private:
  bool dark_;
};

inline Backdrop backdrop(bool dark) {
  return Backdrop(dark);
}

}  // namespace orlune::ui
