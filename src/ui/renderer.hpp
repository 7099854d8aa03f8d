// Drawing with QPainter on the software raster: boxes, text, images and icons.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include <QImage>
#include <QPainter>

#include "ui/geometry.hpp"
#include "ui/vector_path.hpp"

namespace orlune::ui {

// Corner radii top-left, top-right, bottom-right, bottom-left.
struct Radius {
  std::array<float, 4> corners{};
  static Radius all(float r) { return {{r, r, r, r}}; }
  bool operator==(const Radius&) const = default;
};

struct Shadow {
  Color color;
  Vector offset;
  float blur_radius = 0;
  bool operator==(const Shadow&) const = default;
};

// A box: optional fill, an outline drawn inside the bounds, rounded corners.
struct Quad {
  Rect bounds;
  std::optional<Color> background;
  Color border_color;
  float border_width = 0;
  Radius radius;
  Shadow shadow;
  bool snap = false;
};

// Decodes PNG, WebP, ... bytes; a null image when they can't be decoded. With a format ("PNG",
// "WEBP") only that decoder is asked; without one, Qt loads every image plugin it has to find the
// one that reads the bytes.
QImage decode_image(const QByteArray& bytes, const char* format = nullptr);

// A raster picture with the id the renderer knows it by; a new picture gets a new id.
class ImageHandle {
 public:
  ImageHandle() = default;
  // From 8-bit RGBA pixels, row-major, width x height x 4 bytes.
  static ImageHandle from_rgba(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels);
  // From encoded bytes (PNG, WebP, ...); an empty handle when they can't be decoded.
  // With a format ("PNG", "WEBP") only that decoder is asked (see decode_image).
  static ImageHandle from_encoded(const QByteArray& bytes, const char* format = nullptr);
  static ImageHandle from_image(QImage image);

  bool valid() const { return image_ != nullptr; }
  std::uint64_t id() const { return id_; }
  const QImage& image() const { return *image_; }
  Size size() const;

 private:
  std::shared_ptr<const QImage> image_;
  std::uint64_t id_ = 0;
};

// A vector shape held in memory; each drawn size and tint is rasterised once and kept.
class ShapeHandle {
 public:
  ShapeHandle() = default;
  static ShapeHandle from_shape(VectorShape shape);
  bool valid() const { return state_ != nullptr; }
  // The shape's own size, its view box.
  Size size() const;
  // The shape rasterised antialiased at that pixel size; with a tint every pixel takes the colour's
  // RGB and keeps its coverage.
  const QImage& raster(int width_px, int height_px, std::optional<Color> tint) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Drawing through QPainter on the software raster, in logical units.
class Renderer {
 public:
  explicit Renderer(QPainter& painter);
  QPainter& painter() { return painter_; }

  void fill_quad(const Quad& quad);
  void draw_image(const ImageHandle& image, const Rect& bounds, float radius = 0, float opacity = 1,
                  bool linear = true);
  void draw_image(const QImage& image, const Rect& bounds, float radius = 0, float opacity = 1,
                  bool linear = true);
  // The shape stretched onto bounds at the device's pixel size; a tint's alpha is the opacity of
  // the whole drawing.
  void draw_shape(const ShapeHandle& shape, const Rect& bounds, std::optional<Color> tint);

  // Content drawn inside a layer is clipped to its bounds and lies above what came before.
  template <class F>
  void with_layer(const Rect& clip, F&& draw) {
    start_layer(clip);
    draw();
    end_layer();
  }
  void start_layer(const Rect& clip);
  void end_layer();
  double device_pixel_ratio() const { return ratio_; }

 private:
  QPainter& painter_;
  double ratio_ = 1.0;
};

QColor to_qcolor(Color c);

}  // namespace orlune::ui
