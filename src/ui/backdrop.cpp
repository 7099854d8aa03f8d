#include "ui/backdrop.hpp"

#include <QLinearGradient>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <thread>

#include "ui/assets.hpp"

namespace orlune::ui {

namespace {

std::atomic<std::uint64_t> BACKDROP_IDS{1};

std::uint32_t saturate_u32(float v) {
  if (!(v > 0.0f)) return 0;  // NaN too
  if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

std::uint8_t to_u8(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

std::array<float, 27> make_kernel() {
  std::array<float, 27> k{};
  const float sigma = 4.25f;
  const float norm = std::sqrt(2.0f * std::numbers::pi_v<float>) * sigma;
  float sum = 0;
  for (int i = 0; i < 27; ++i) {
    float d = static_cast<float>(i - 13) / sigma;
    k[static_cast<std::size_t>(i)] = std::exp(-0.5f * d * d) / norm;
    sum += k[static_cast<std::size_t>(i)];
  }
  for (float& w : k) w /= sum;
  return k;
}

// Per output position along one axis: the first source index and the normalised weights.
struct Taps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

std::vector<Taps> triangle_taps(std::uint32_t from, std::uint32_t to) {
  std::vector<Taps> taps(to);
  const float ratio = static_cast<float>(from) / static_cast<float>(to);
  const float sratio = ratio < 1.0f ? 1.0f : ratio;
  const float support = 1.0f * sratio;
  for (std::uint32_t o = 0; o < to; ++o) {
    float centre = (static_cast<float>(o) + 0.5f) * ratio;
    auto left = static_cast<std::int64_t>(std::floor(centre - support));
    left = std::clamp<std::int64_t>(left, 0, static_cast<std::int64_t>(from) - 1);
    auto right = static_cast<std::int64_t>(std::ceil(centre + support));
    right = std::clamp<std::int64_t>(right, left + 1, static_cast<std::int64_t>(from));
    centre -= 0.5f;
    Taps& t = taps[o];
    t.first = static_cast<std::uint32_t>(left);
    float sum = 0;
    for (std::int64_t i = left; i < right; ++i) {
      float x = std::fabs((static_cast<float>(i) - centre) / sratio);
      float w = x < 1.0f ? 1.0f - x : 0.0f;
      t.weights.push_back(w);
      sum += w;
    }
    if (sum > 0) {
      for (float& w : t.weights) w /= sum;
    } else {
      std::fill(t.weights.begin(), t.weights.end(), 0.0f);
      t.weights.front() = 1.0f;
    }
  }
  return taps;
}

struct Composite {
  int width_px = 0;
  int height_px = 0;
  double ratio = 0;
  bool dark = false;
  QImage image;
};

// Two entries: the play and the settings look of the current size.
struct BackdropCache {
  std::shared_ptr<std::vector<Composite>> entries = std::make_shared<std::vector<Composite>>();
};

QImage make_composite(const BackdropSource& src, int width_px, int height_px, double ratio, bool dark) {
  QImage out(std::max(1, width_px), std::max(1, height_px), QImage::Format_ARGB32_Premultiplied);
  out.fill(to_qcolor(BACKDROP_FILL));
  const double w = width_px / ratio, h = height_px / ratio;
  const double s = std::max(w / src.width, h / src.height);
  const int pw = std::max(1, static_cast<int>(std::lround(src.width * s * ratio)));
  const int ph = std::max(1, static_cast<int>(std::lround(src.height * s * ratio)));
  const double top = (h - src.height * s) * 0.5 * ratio;
  QPainter p(&out);
  if (src.full.valid()) {
    QImage scaled = src.full.image().scaled(pw, ph, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    p.drawImage(QPointF(0, top), scaled);
  }
  const QColor night = to_qcolor(BACKDROP_OVERLAY);
  if (dark) {
    QColor c = night;
    c.setAlphaF(0.8f);
    p.fillRect(out.rect(), c);
  } else {
    auto fill = [&](const Ramp& ramp, QPointF from, QPointF to) {
      QLinearGradient g(from, to);
      for (const RampStop& stop : ramp) {
        QColor c = night;
        c.setAlphaF(stop.opacity);
        g.setColorAt(stop.position, c);
      }
      p.fillRect(out.rect(), g);
    };
    fill(VERTICAL_RAMP, {0, 0}, {0, static_cast<double>(height_px)});
    fill(HORIZONTAL_RAMP, {0, 0}, {static_cast<double>(width_px), 0});
  }
  p.end();
  out.setDevicePixelRatio(ratio);
  return out;
}

}  // namespace

const std::array<float, 27> BLUR_KERNEL = make_kernel();

float ramp_at(const Ramp& ramp, float value) {
  std::size_t seg = value <= ramp[1].position ? 0 : (value <= ramp[2].position ? 1 : 2);
  const RampStop& lo = ramp[seg];
  const RampStop& hi = ramp[seg + 1];
  float span = hi.position - lo.position;
  float f = span == 0.0f ? 0.0f : (value - lo.position) / span;
  return lo.opacity + (hi.opacity - lo.opacity) * f;
}

// Runs rows(begin, end) over [0, count) in a few slices at once; a large picture's resampling sits
// on the way to the first frame. Every row is computed exactly as in one pass.
void for_row_slices(std::uint32_t count, const std::function<void(std::uint32_t, std::uint32_t)>& rows) {
  constexpr std::uint32_t ROWS_PER_THREAD = 64;
  const std::uint32_t threads = std::clamp<std::uint32_t>(
      count / ROWS_PER_THREAD, 1, std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
  if (threads == 1) return rows(0, count);
  std::vector<std::jthread> workers;
  const std::uint32_t slice = (count + threads - 1) / threads;
  for (std::uint32_t begin = slice; begin < count; begin += slice) {
    workers.emplace_back([&rows, begin, end = std::min(count, begin + slice)] { rows(begin, end); });
  }
  rows(0, std::min(count, slice));
}

RgbaImage resize_triangle(const RgbaImage& src, std::uint32_t width, std::uint32_t height) {
  if (width == src.width && height == src.height) return src;
  RgbaImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  if (src.width == 0 || src.height == 0 || width == 0 || height == 0) return out;
  // Columns first into floats, then rows, rounding once at the end.
  const auto vtaps = triangle_taps(src.height, height);
  const auto htaps = triangle_taps(src.width, width);
  for_row_slices(height, [&](std::uint32_t begin, std::uint32_t end) {
    std::vector<float> row(static_cast<std::size_t>(src.width) * 4);
    for (std::uint32_t y = begin; y < end; ++y) {
      const Taps& t = vtaps[y];
      std::fill(row.begin(), row.end(), 0.0f);
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const float w = t.weights[k];
        const std::uint8_t* in = &src.pixels[static_cast<std::size_t>(t.first + k) * src.width * 4];
        for (std::size_t i = 0; i < row.size(); ++i) row[i] += w * in[i];
      }
      std::uint8_t* o = &out.pixels[static_cast<std::size_t>(y) * width * 4];
      for (std::uint32_t x = 0; x < width; ++x) {
        const Taps& h = htaps[x];
        float acc[4] = {0, 0, 0, 0};
        for (std::size_t k = 0; k < h.weights.size(); ++k) {
          const float* p = &row[static_cast<std::size_t>(h.first + k) * 4];
          for (int c = 0; c < 4; ++c) acc[c] += h.weights[k] * p[c];
        }
        for (int c = 0; c < 4; ++c) o[x * 4 + static_cast<std::uint32_t>(c)] = to_u8(acc[c]);
      }
    }
  });
  return out;
}

BackdropSource make_backdrop_source(const QImage& picture) {
  QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
  RgbaImage full{static_cast<std::uint32_t>(rgba.width()), static_cast<std::uint32_t>(rgba.height()), {}};
  full.pixels.resize(static_cast<std::size_t>(full.width) * full.height * 4);
  for (std::uint32_t y = 0; y < full.height; ++y) {
    std::memcpy(&full.pixels[static_cast<std::size_t>(y) * full.width * 4],
                rgba.constScanLine(static_cast<int>(y)), static_cast<std::size_t>(full.width) * 4);
  }
  BackdropSource src;
  src.width = static_cast<float>(full.width);
  src.height = static_cast<float>(full.height);
  src.quarter =
      resize_triangle(full, std::max<std::uint32_t>(1, saturate_u32(std::round(src.width * BACKDROP_SCALE))),
                      std::max<std::uint32_t>(1, saturate_u32(std::round(src.height * BACKDROP_SCALE))));
  src.full = ImageHandle::from_image(rgba);
  return src;
}

const BackdropSource& load_backdrop() {
  static const BackdropSource SOURCE = [] {
    QImage picture;
    if (!picture.loadFromData(embedded(BACKDROP_PICTURE)) || picture.isNull()) {
      std::fputs("background\n", stderr);
      std::abort();
    }
    return make_backdrop_source(picture);
  }();
  return SOURCE;
}

BackdropGeometry backdrop_geometry(float W, float H, float PW, float PH) {
  BackdropGeometry g;
  g.width = std::max<std::uint32_t>(1, saturate_u32(std::ceil(W * BACKDROP_SCALE)));
  g.height = std::max<std::uint32_t>(1, saturate_u32(std::ceil(H * BACKDROP_SCALE)));
  g.scale = std::max(W / PW, H / PH);
  g.scaled_width = std::max<std::uint32_t>(1, saturate_u32(std::round(PW * g.scale * BACKDROP_SCALE)));
  g.scaled_height = std::max<std::uint32_t>(1, saturate_u32(std::round(PH * g.scale * BACKDROP_SCALE)));
  g.offset_y = saturate_u32(std::max(0.0f, std::round((H - PH * g.scale) * 0.5f * -BACKDROP_SCALE)));
  return g;
}

RgbaImage compose_backdrop(const BackdropSource& src, float W, float H, bool dark) {
  const BackdropGeometry g = backdrop_geometry(W, H, src.width, src.height);
  const RgbaImage scaled = resize_triangle(src.quarter, g.scaled_width, g.scaled_height);
  RgbaImage out{g.width, g.height,
                std::vector<std::uint8_t>(static_cast<std::size_t>(g.width) * g.height * 4)};
  const std::uint8_t fill[3] = {11, 13, 20};
  const float night[3] = {8, 10, 18};
  std::vector<float> column_ramp(g.width);
  for (std::uint32_t x = 0; x < g.width; ++x) {
    float u = std::min(1.0f, (static_cast<float>(x) + 0.5f) / static_cast<float>(g.width));
    column_ramp[x] = ramp_at(HORIZONTAL_RAMP, u);
  }
  for (std::uint32_t y = 0; y < g.height; ++y) {
    const float v = std::min(1.0f, (static_cast<float>(y) + 0.5f) / static_cast<float>(g.height));
    const float a = ramp_at(VERTICAL_RAMP, v);
    const std::uint64_t sy = static_cast<std::uint64_t>(y) + g.offset_y;
    std::uint8_t* o = &out.pixels[static_cast<std::size_t>(y) * g.width * 4];
    for (std::uint32_t x = 0; x < g.width; ++x) {
      const std::uint8_t* in = fill;
      if (x < scaled.width && sy < scaled.height) in = &scaled.pixels[(sy * scaled.width + x) * 4];
      const float t = dark ? 0.8f : 1.0f - (1.0f - a) * (1.0f - column_ramp[x]);
      for (int c = 0; c < 3; ++c)
        o[x * 4 + static_cast<std::uint32_t>(c)] =
            to_u8(night[c] * t + static_cast<float>(in[c]) * (1.0f - t));
      o[x * 4 + 3] = 255;
    }
  }
  return out;
}

void blur_backdrop(RgbaImage& image) {
  const std::int64_t w = image.width, h = image.height;
  if (w == 0 || h == 0) return;
  const std::size_t n = static_cast<std::size_t>(w * h * 4);
  std::vector<float> src(n), rows(n);
  for (std::size_t i = 0; i < n; ++i) src[i] = image.pixels[i];
  // Along every row.
  for (std::int64_t y = 0; y < h; ++y) {
    const float* in = &src[static_cast<std::size_t>(y * w * 4)];
    float* out = &rows[static_cast<std::size_t>(y * w * 4)];
    for (std::int64_t x = 0; x < w; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (std::int64_t k = 0; k < 27; ++k) {
        const std::int64_t sx = std::clamp<std::int64_t>(x + k - 13, 0, w - 1);
        const float kw = BLUR_KERNEL[static_cast<std::size_t>(k)];
        const float* p = &in[sx * 4];
        acc[0] += kw * p[0];
        acc[1] += kw * p[1];
        acc[2] += kw * p[2];
        acc[3] += kw * p[3];
      }
      std::copy(acc, acc + 4, &out[x * 4]);
    }
  }
  // Then along every column, rounding only here.
  std::vector<float> acc(static_cast<std::size_t>(w * 4));
  for (std::int64_t y = 0; y < h; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (std::int64_t k = 0; k < 27; ++k) {
      const std::int64_t sy = std::clamp<std::int64_t>(y + k - 13, 0, h - 1);
      const float kw = BLUR_KERNEL[static_cast<std::size_t>(k)];
      const float* in = &rows[static_cast<std::size_t>(sy * w * 4)];
      for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += kw * in[i];
    }
    std::uint8_t* out = &image.pixels[static_cast<std::size_t>(y * w * 4)];
    for (std::size_t i = 0; i < acc.size(); ++i) out[i] = to_u8(acc[i]);
  }
}

std::shared_ptr<const BackdropImage> render_backdrop(const BackdropSource& source, float W, float H,
                                                     bool dark) {
  RgbaImage img = compose_backdrop(source, W, H, dark);
  blur_backdrop(img);
  auto out = std::make_shared<BackdropImage>();
  out->width = img.width;
  out->height = img.height;
  out->pixels = std::move(img.pixels);
  out->id = BACKDROP_IDS.fetch_add(1, std::memory_order_seq_cst);
  return out;
}

std::shared_ptr<const BackdropImage> render_backdrop(float W, float H, bool dark) {
  return render_backdrop(load_backdrop(), W, H, dark);
}

void reset_backdrop_ids_for_test() {
  BACKDROP_IDS.store(1);
}

Node Backdrop::layout(Tree&, const Limits& limits) {
  return Node(limits.max());
}

Tag Backdrop::tag() const {
  return Tag::of<BackdropCache>();
}
std::any Backdrop::state() const {
  return BackdropCache{};
}

void Backdrop::draw(const Context& ctx, Renderer& renderer, const InheritedStyle&) const {
  const Rect b = ctx.bounds();
  if (b.width <= 0 || b.height <= 0) return;
  const double ratio = renderer.device_pixel_ratio();
  const int wpx = static_cast<int>(std::lround(b.width * ratio));
  const int hpx = static_cast<int>(std::lround(b.height * ratio));
  auto& entries = *ctx.state<BackdropCache>().entries;
  auto hit = std::find_if(entries.begin(), entries.end(), [&](const Composite& c) {
    return c.width_px == wpx && c.height_px == hpx && c.ratio == ratio && c.dark == dark_;
  });
  if (hit == entries.end()) {
    std::erase_if(entries, [&](const Composite& c) {
      return c.width_px != wpx || c.height_px != hpx || c.ratio != ratio;
    });
    entries.push_back({wpx, hpx, ratio, dark_, make_composite(load_backdrop(), wpx, hpx, ratio, dark_)});
    hit = entries.end() - 1;
  }
  QPainter& p = renderer.painter();
  p.save();
  p.setClipRect(QRectF(b.x, b.y, b.width, b.height), Qt::IntersectClip);
  p.drawImage(QPointF(b.x, b.y), hit->image);
  p.restore();
}

}  // namespace orlune::ui
