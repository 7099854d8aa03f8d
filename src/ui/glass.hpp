// Frosted glass: the blurred backdrop sampled under a widget's bounds, drawn below its content.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "ui/backdrop.hpp"
#include "ui/renderer.hpp"
#include "ui/widget.hpp"

namespace orlune::ui {

// A glass widget's lasting state: the samples for the bounds and the backdrop they were made for.
struct GlassCache {
  Rect bounds;
  std::uint64_t backdrop_id = 0;
  std::optional<ImageHandle> image;
};

// Samples the backdrop under bounds (logical window units) at a quarter of their size, bilinear,
// centre to centre; positions outside the backdrop repeat its edge pixels.
RgbaImage sample_glass(const BackdropImage& backdrop, const Rect& bounds);

// Draws the blurred backdrop under its bounds with rounded corners, then its content over it.
class Glass : public Wrapper {
 public:
  Glass(Element content, float radius, std::shared_ptr<const BackdropImage> backdrop)
      : Wrapper(std::move(content)), radius_(radius), backdrop_(std::move(backdrop)) {}

  void draw(const Context& ctx, Renderer& renderer, const InheritedStyle& style) const override;
  Tag tag() const override { return Tag::of<GlassCache>(); }
  std::any state() const override { return GlassCache{}; }

 private:
  float radius_;
  std::shared_ptr<const BackdropImage> backdrop_;
};

inline Glass glass(Element content, float radius, std::shared_ptr<const BackdropImage> backdrop) {
  return Glass(std::move(content), radius, std::move(backdrop));
}

// The standard card: the content inside padding 22 over the translucent panel style, on glass of
// radius 18.
Element glass_panel(std::shared_ptr<const BackdropImage> backdrop, Element content);

}  // namespace orlune::ui
