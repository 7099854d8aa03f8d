/*
 * Turns boxes, images and vector shapes into QPainter calls in logical units, rounding edges to
 * device pixels where a quad asks for it or for every image. Snapped rounded boxes and resized or
 * rounded images are rasterised once into one process-wide RasterCache, keyed by pixel size,
 * colours, radii and device ratio, then copied on later frames. Vector shapes keep their own small
 * cache per shape instead. Image handles share one immutable premultiplied-ARGB QImage with a
 * process-unique id. Layers pair a painter save and clip with a restore, so start_layer and
 * end_layer must always be called in matched pairs.
 */
#include "ui/renderer.hpp"

#include <QBuffer>
#include <QImageReader>
#include <QPainterPath>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <list>
#include <vector>

namespace orlune::ui {

namespace {

// Ids start at 1, so the id 0 of a default handle never matches a real picture; fetch_add keeps
// ids distinct even when handles are made on different threads.
std::atomic<std::uint64_t> IMAGE_IDS{1};

// Corner order follows Radius: c[0] top-left, c[1] top-right, c[2] bottom-right, c[3] bottom-left.
// Each radius is clamped to half the shorter side, so a 40x20 rect with radius 15 gets 10 per
// corner and opposite arcs meet without overlapping.
QPainterPath rounded_path(const QRectF& r, const Radius& radius) {
  QPainterPath path;
  float limit = static_cast<float>(std::min(r.width(), r.height())) * 0.5f;
  std::array<double, 4> c{};
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    // The max with zero keeps clamp's upper bound from falling below its lower bound when the rect
    // has a negative size.
    c[i] = std::clamp(radius.corners[i], 0.0f, std::max(0.0f, limit));
    any = any || c[i] > 0;
  }
  if (!any) {
    path.addRect(r);
    return path;
  }
  // The outline runs clockwise on screen: top edge, top-right arc, right edge, and so on. A zero
  // corner skips its arc, so the two edge lines meet in a square corner.
  const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
  path.moveTo(x + c[0], y);
  path.lineTo(x + w - c[1], y);
  if (c[1] > 0) path.arcTo(x + w - 2 * c[1], y, 2 * c[1], 2 * c[1], 90, -90);
  path.lineTo(x + w, y + h - c[2]);
  if (c[2] > 0) path.arcTo(x + w - 2 * c[2], y + h - 2 * c[2], 2 * c[2], 2 * c[2], 0, -90);
  path.lineTo(x + c[3], y + h);
  if (c[3] > 0) path.arcTo(x, y + h - 2 * c[3], 2 * c[3], 2 * c[3], 270, -90);
  path.lineTo(x, y + c[0]);
  if (c[0] > 0) path.arcTo(x, y, 2 * c[0], 2 * c[0], 180, -90);
  path.closeSubpath();
  return path;
}

// Only positive corners count; zero or negative radii take the square path.
bool has_radius(const Radius& r) {
  return std::any_of(r.corners.begin(), r.corners.end(), [](float v) { return v > 0; });
}

// Each edge is rounded to the device-pixel grid, not the width, so two boxes sharing an edge snap
// to the same line. With ratio 1.5, x 10.2 and width 5: left round(15.3)/1.5 = 10, right
// round(22.8)/1.5 ≈ 15.33, width ≈ 5.33.
QRectF snapped(const Rect& b, double ratio) {
  auto snap = [ratio](float v) { return std::round(v * ratio) / ratio; };
  double l = snap(b.x), t = snap(b.y), r = snap(b.x + b.width), d = snap(b.y + b.height);
  return {l, t, r - l, d - t};
}

}  // namespace

QColor to_qcolor(Color c) {
  return QColor::fromRgbF(c.r, c.g, c.b, c.a);
}

// A null image gives an empty handle with id 0. Every other image is stored in one pixel format,
// and each call takes a new id, even for identical pixels.
ImageHandle ImageHandle::from_image(QImage image) {
  ImageHandle h;
  if (image.isNull()) return h;
  if (image.format() != QImage::Format_ARGB32_Premultiplied) {
    image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);  // in place where it can
  }
  h.image_ = std::make_shared<const QImage>(std::move(image));
  h.id_ = IMAGE_IDS.fetch_add(1);
  return h;
}

// The pixels must hold at least width x height x 4 bytes. They are copied one scanline at a time
// into the QImage, so the caller keeps ownership of the buffer.
ImageHandle ImageHandle::from_rgba(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels) {
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888);
  for (std::uint32_t row = 0; row < height; ++row) {
    std::memcpy(image.scanLine(static_cast<int>(row)), pixels + static_cast<std::size_t>(row) * width * 4,
                static_cast<std::size_t>(width) * 4);
  }
  return from_image(std::move(image));
}

// The buffer reads from its own QByteArray, and read() returns a null image when decoding fails.
QImage decode_image(const QByteArray& bytes, const char* format) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  // Qt's detection asks every image plugin, loading each with its libraries, even when the
  // format is given.
  if (format != nullptr) reader.setAutoDetectImageFormat(false);
  return reader.read();
}

ImageHandle ImageHandle::from_encoded(const QByteArray& bytes, const char* format) {
  QImage image = decode_image(bytes, format);
  if (image.isNull()) return {};
  return from_image(std::move(image));
}

// The picture's pixel size as floats; an empty handle reports zero.
Size ImageHandle::size() const {
  if (!image_) return {};
  return {static_cast<float>(image_->width()), static_cast<float>(image_->height())};
}

// Shared by every copy of a ShapeHandle, so a raster made through one copy serves all of them. The
// cache holds at most eight entries, one per pixel size and tint.
struct ShapeHandle::State {
  VectorShape shape;
  struct Entry {
    int width = 0;
    int height = 0;
    std::optional<Color> tint;
    QImage image;
  };
  std::vector<Entry> cache;  // most recent last
};

ShapeHandle ShapeHandle::from_shape(VectorShape shape) {
  ShapeHandle h;
  h.state_ = std::make_shared<State>();
  h.state_->shape = std::move(shape);
  return h;
}

Size ShapeHandle::size() const {
  if (!state_) return {};
  const QSizeF view_box = state_->shape.view_box();
  return {static_cast<float>(view_box.width()), static_cast<float>(view_box.height())};
}

// Requires a valid handle, since state_ is dereferenced. The returned reference stays valid only
// until the next miss on this shape, because a miss may erase an entry or reallocate the vector.
const QImage& ShapeHandle::raster(int width_px, int height_px, std::optional<Color> tint) const {
  State& s = *state_;
  for (auto& e : s.cache) {
    if (e.width == width_px && e.height == height_px && e.tint == tint) return e.image;
  }
  QImage image(std::max(1, width_px), std::max(1, height_px), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The painter's scope closes before the image is moved into the cache, so painting finishes
    // first. SourceIn keeps each pixel's coverage and replaces its colour; the tint is forced
    // opaque here, and draw_shape applies its alpha as opacity instead.
    QPainter p(&image);
    s.shape.paint(p, QRectF(0, 0, image.width(), image.height()));
    if (tint) {
      p.setCompositionMode(QPainter::CompositionMode_SourceIn);
      p.fillRect(image.rect(), to_qcolor(tint->alpha(1.0f)));
    }
  }
  // Hits do not reorder entries, so the ninth distinct size or tint drops the oldest inserted one,
  // whether or not it was used recently.
  constexpr std::size_t KEPT = 8;
  if (s.cache.size() >= KEPT) s.cache.erase(s.cache.begin());
  s.cache.push_back({width_px, height_px, tint, std::move(image)});
  return s.cache.back().image;
}

// Without a paint device the ratio stays 1.
Renderer::Renderer(QPainter& painter) : painter_(painter) {
  if (painter.device() != nullptr) ratio_ = painter.device()->devicePixelRatioF();
}

namespace {

// Rounded boxes and stretched pictures cost far more to rasterise than to copy, and a frame draws
// the same ones again and again: each is rasterised once per size and kept, most recent last.
class RasterCache {
 public:
  // kind tells quads (1) from images (2). image holds a QImage cacheKey, and params hold colours,
  // widths, radii and the device ratio. The defaulted == compares every field, the floats exactly.
  struct Key {
    int kind = 0;
    int width = 0;
    int height = 0;
    qint64 image = 0;
    std::array<float, 16> params{};
    bool operator==(const Key&) const = default;
  };

  // A hit is spliced to the back, which leaves other iterators valid, so the front is always the
  // least recently used. The pointer stays valid until an insert evicts that entry.
  const QImage* find(const Key& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == key) {
        entries_.splice(entries_.end(), entries_, it);
        return &entries_.back().second;
      }
    }
    return nullptr;
  }

  // Evicts from the front while the cache is over three million pixels or 96 entries, but never
  // the entry just added, so an image larger than the whole budget is still kept. Duplicate keys
  // are not checked; callers insert only after find misses.
  const QImage& insert(const Key& key, QImage image) {
    pixels_ += static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height());
    entries_.emplace_back(key, std::move(image));
    while (entries_.size() > 1 && (pixels_ > MAX_PIXELS || entries_.size() > MAX_ENTRIES)) {
      const QImage& old = entries_.front().second;
      pixels_ -= static_cast<std::size_t>(old.width()) * static_cast<std::size_t>(old.height());
      entries_.pop_front();
    }
    return entries_.back().second;
  }

 private:
  static constexpr std::size_t MAX_PIXELS = 3'000'000;
  static constexpr std::size_t MAX_ENTRIES = 96;
  std::list<std::pair<Key, QImage>> entries_;
  std::size_t pixels_ = 0;
};

// Built on first use and shared by every Renderer in the process.
RasterCache& raster_cache() {
  static RasterCache cache;
  return cache;
}

// Radii are multiplied by scale so the same routine paints in logical or device pixels. With a
// border, the fill is inset by bw and its radii shrink by bw so the curves stay concentric: radius
// 10 with a 1-wide border gives an inner radius of 9, and a translucent fill never shows through
// under the border.
void paint_rounded(QPainter& p, const QRectF& r, const Quad& q, float bw, float scale) {
  Radius radius;
  for (int i = 0; i < 4; ++i) radius.corners[i] = q.radius.corners[i] * scale;
  p.setPen(Qt::NoPen);
  p.setRenderHint(QPainter::Antialiasing, true);
  const bool border = bw > 0 && q.border_color.a > 0;
  if (q.background && q.background->a > 0) {
    if (border) {
      Radius inner;
      for (int i = 0; i < 4; ++i) inner.corners[i] = std::max(0.0f, radius.corners[i] - bw);
      p.fillPath(rounded_path(r.adjusted(bw, bw, -bw, -bw), inner), to_qcolor(*q.background));
    } else {
      p.fillPath(rounded_path(r, radius), to_qcolor(*q.background));
    }
  }
  if (border) {
    // The outline lies inside the bounds: the ring between the outer and the inset shape.
    Radius inner;
    for (int i = 0; i < 4; ++i) inner.corners[i] = std::max(0.0f, radius.corners[i] - bw);
    QPainterPath ring = rounded_path(r, radius);
    ring.addPath(rounded_path(r.adjusted(bw, bw, -bw, -bw), inner));
    // Odd-even filling makes the inset path a hole, leaving only the ring.
    ring.setFillRule(Qt::OddEvenFill);
    p.fillPath(ring, to_qcolor(q.border_color));
  }
}

// Writes r, g, b, a into params[at..at+3]; quads use slots 0–3 for the background and 4–7 for the
// border.
RasterCache::Key colour_key(RasterCache::Key key, std::size_t at, Color c) {
  key.params[at] = c.r;
  key.params[at + 1] = c.g;
  key.params[at + 2] = c.b;
  key.params[at + 3] = c.a;
  return key;
}

}  // namespace

// Three routes: square boxes are painted directly, unsnapped rounded boxes are painted directly,
// and snapped rounded boxes are copied from the raster cache. The border width is clamped to half
// the shorter side, so a 6x4 box with border 5 draws a border of 2.
void Renderer::fill_quad(const Quad& q) {
  QRectF r =
      q.snap ? snapped(q.bounds, ratio_) : QRectF(q.bounds.x, q.bounds.y, q.bounds.width, q.bounds.height);
  if (r.width() <= 0 || r.height() <= 0) return;
  bool round = has_radius(q.radius);
  float bw = std::min<float>(q.border_width, static_cast<float>(std::min(r.width(), r.height())) * 0.5f);
  painter_.save();
  painter_.setPen(Qt::NoPen);
  if (!round) {
    // Antialiasing is switched off when snapping, because the edges already lie on the pixel grid.
    painter_.setRenderHint(QPainter::Antialiasing, !q.snap);
    if (q.background && q.background->a > 0) painter_.fillRect(r, to_qcolor(*q.background));
    if (bw > 0 && q.border_color.a > 0) {
      QColor c = to_qcolor(q.border_color);
      // Top and bottom strips span the full width, while the side strips only cover the height
      // between them, so no corner is painted twice and translucent borders don't darken there.
      painter_.fillRect(QRectF(r.x(), r.y(), r.width(), bw), c);
      painter_.fillRect(QRectF(r.x(), r.bottom() - bw, r.width(), bw), c);
      painter_.fillRect(QRectF(r.x(), r.y() + bw, bw, r.height() - 2 * bw), c);
      painter_.fillRect(QRectF(r.right() - bw, r.y() + bw, bw, r.height() - 2 * bw), c);
    }
    painter_.restore();
    return;
  }
  // Unsnapped boxes land on fractional positions, so they are painted each time rather than
  // cached.
  if (!q.snap) {
    paint_rounded(painter_, r, q, bw, 1.0f);
    painter_.restore();
    return;
  }
  // After snapping, both edges lie on whole device pixels, so rounding recovers the exact pixel
  // count.
  const int wpx = static_cast<int>(std::lround(r.width() * ratio_));
  const int hpx = static_cast<int>(std::lround(r.height() * ratio_));
  RasterCache::Key key;
  key.kind = 1;
  key.width = wpx;
  key.height = hpx;
  // A missing background is keyed as transparent black, which paints the same nothing. The ratio
  // is part of the key, so one logical box on screens with different ratios never reuses a raster
  // of the wrong resolution.
  key = colour_key(key, 0, q.background.value_or(TRANSPARENT_BLACK));
  key = colour_key(key, 4, q.border_color);
  key.params[8] = bw;
  key.params[9] = static_cast<float>(ratio_);
  for (std::size_t i = 0; i < 4; ++i) key.params[10 + i] = q.radius.corners[i];
  const QImage* raster = raster_cache().find(key);
  if (raster == nullptr) {
    QImage image(std::max(1, wpx), std::max(1, hpx), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // Painted in device pixels, with border and radii scaled by the ratio. The painter is ended
    // before the image is changed or moved, and the device pixel ratio then makes drawImage place
    // one image pixel on each device pixel at the logical size.
    paint_rounded(p, QRectF(0, 0, wpx, hpx), q, bw * static_cast<float>(ratio_), static_cast<float>(ratio_));
    p.end();
    image.setDevicePixelRatio(ratio_);
    raster = &raster_cache().insert(key, std::move(image));
  }
  painter_.drawImage(r.topLeft(), *raster);
  painter_.restore();
}

// An invalid handle draws nothing.
void Renderer::draw_image(const ImageHandle& image, const Rect& bounds, float radius, float opacity,
                          bool linear) {
  if (!image.valid()) return;
  draw_image(image.image(), bounds, radius, opacity, linear);
}

// Opacity multiplies the painter's current opacity and is applied when the image is copied, so it
// is left out of the key. When there is no radius and the image already has the target's pixel
// size, it is drawn directly without scaling.
void Renderer::draw_image(const QImage& image, const Rect& bounds, float radius, float opacity, bool linear) {
  if (image.isNull() || bounds.width <= 0 || bounds.height <= 0) return;
  const QRectF target = snapped(bounds, ratio_);
  const int wpx = static_cast<int>(std::lround(target.width() * ratio_));
  const int hpx = static_cast<int>(std::lround(target.height() * ratio_));
  if (wpx <= 0 || hpx <= 0) return;
  painter_.save();
  painter_.setOpacity(painter_.opacity() * opacity);
  if (radius <= 0 && wpx == image.width() && hpx == image.height()) {
    painter_.drawImage(target, image, QRectF(image.rect()));
    painter_.restore();
    return;
  }
  // The stretched, rounded picture is made once per size and copied on every frame.
  RasterCache::Key key;
  key.kind = 2;
  key.width = wpx;
  key.height = hpx;
  // cacheKey changes whenever the QImage's pixels change, so a modified picture gets its own entry
  // instead of a stale raster.
  key.image = image.cacheKey();
  key.params[0] = radius;
  key.params[1] = linear ? 1.0f : 0.0f;
  key.params[2] = static_cast<float>(ratio_);
  const QImage* raster = raster_cache().find(key);
  if (raster == nullptr) {
    QImage out(wpx, hpx, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform, linear);
    if (radius <= 0) {
      p.drawImage(QRectF(0, 0, wpx, hpx), image, QRectF(image.rect()));
    } else {
      // A textured rounded fill keeps the corners anti-aliased, which a clip path would not.
      QBrush brush(image);
      // Scales the texture to fill the pixel box; a 256-pixel-wide image drawn 128 pixels wide
      // gets 0.5.
      QTransform t;
      t.scale(static_cast<double>(wpx) / image.width(), static_cast<double>(hpx) / image.height());
      brush.setTransform(t);
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setPen(Qt::NoPen);
      p.setBrush(brush);
      // The radius is converted to pixels and clamped to half the shorter side: radius 20 at ratio
      // 2 on a 60x40 box gives min(40, 20) = 20.
      double r = std::min<double>(radius * ratio_, std::min(wpx, hpx) * 0.5);
      p.drawRoundedRect(QRectF(0, 0, wpx, hpx), r, r);
    }
    p.end();
    out.setDevicePixelRatio(ratio_);
    raster = &raster_cache().insert(key, std::move(out));
  }
  painter_.drawImage(target.topLeft(), *raster);
  painter_.restore();
}

// The pixel size is rounded up, so the raster is never smaller than the device area. It is then
// stretched back onto the unsnapped bounds with smoothing, and the tint's alpha becomes the
// opacity of the whole drawing.
void Renderer::draw_shape(const ShapeHandle& shape, const Rect& bounds, std::optional<Color> tint) {
  if (!shape.valid() || bounds.width <= 0 || bounds.height <= 0) return;
  int w = static_cast<int>(std::ceil(bounds.width * ratio_));
  int h = static_cast<int>(std::ceil(bounds.height * ratio_));
  const QImage& raster = shape.raster(w, h, tint);
  painter_.save();
  painter_.setOpacity(painter_.opacity() * (tint ? tint->a : 1.0f));
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter_.drawImage(QRectF(bounds.x, bounds.y, bounds.width, bounds.height), raster, QRectF(raster.rect()));
  painter_.restore();
}

// The clip intersects any clip already set, so nested layers only narrow the visible region;
// end_layer's restore undoes both the clip and any painter changes made in between.
void Renderer::start_layer(const Rect& clip) {
  painter_.save();
  painter_.setClipRect(QRectF(clip.x, clip.y, clip.width, clip.height), Qt::IntersectClip);
}

void Renderer::end_layer() {
  painter_.restore();
}

}  // namespace orlune::ui
