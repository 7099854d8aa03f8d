// Raster pictures in the tree.
#pragma once
#include "ui/renderer.hpp"
#include "ui/widget.hpp"

namespace orlune::ui {

// A raster picture fitted inside its bounds, keeping its aspect ratio.
class Image : public Builder<Image> {
 public:
  explicit Image(ImageHandle handle) : handle_(std::move(handle)) {}
  Image&& width(Length w) { return set(width_, w); }
  Image&& height(Length h) { return set(height_, h); }
  Image&& opacity(float o) { return set(opacity_, o); }
  Image&& radius(float r) { return set(radius_, r); }
  Image&& linear(bool l) { return set(linear_, l); }

  SizeRule size() const override { return {width_, height_}; }
  Node layout(Tree& tree, const Limits& limits) override;
  void draw(const Context& ctx, Renderer& renderer, const InheritedStyle& style) const override;

 private:
  ImageHandle handle_;
  Length width_ = Length::shrink();
  Length height_ = Length::shrink();
  float opacity_ = 1;
  float radius_ = 0;
  bool linear_ = true;
};

inline Image image(ImageHandle handle) {
  return Image(std::move(handle));
}

// Scales size to fit inside bounds, keeping its aspect ratio.
Size fit_contain(Size size, Size bounds);

}  // namespace orlune::ui
