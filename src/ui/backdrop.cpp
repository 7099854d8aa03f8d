#include "ui/backdrop.hpp"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QScreen>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>

#include "ui/assets.hpp"

#include <webp/decode.h>

namespace orlune::ui {

namespace {

std::atomic<std::uint64_t> BACKDROP_IDS{1};

std::uint32_t saturate_u32(float v) {
  if (!(v > 0.0f)) return 0;  // NaN too
  if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// round(v) with halves away from zero, clamped to 0 to 255, without a call into the maths library.
std::uint8_t to_u8(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  const int whole = static_cast<int>(v);
  return static_cast<std::uint8_t>(whole + (v - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

// acc[i] += w * in[i] over whole rows; kept as plain loops the compiler vectorises. Each element
// adds its terms in the same order as one at a time, so the sums are exactly the same.
void add_scaled(float* __restrict acc, const std::uint8_t* __restrict in, float w, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) acc[i] += w * static_cast<float>(in[i]);
}
void add_scaled(float* __restrict acc, const float* __restrict in, float w, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) acc[i] += w * in[i];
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
  QImage picture;  // the scaled picture that image lies in, or none
  QImage image;
};

// The composite of the look being shown; the other look is made again when it is wanted, so a
// large window keeps one window-sized picture, not two.
struct BackdropCache {
  std::shared_ptr<std::vector<Composite>> entries = std::make_shared<std::vector<Composite>>();
};

void draw_overlay(QPainter& p, const QRect& area, int width_px, int height_px, bool dark) {
  const QColor night = to_qcolor(BACKDROP_OVERLAY);
  if (dark) {
    QColor c = night;
    c.setAlphaF(0.8f);
    p.fillRect(area, c);
    return;
  }
  auto fill = [&](const Ramp& ramp, QPointF from, QPointF to) {
    QLinearGradient g(from, to);
    for (const RampStop& stop : ramp) {
      QColor c = night;
      c.setAlphaF(stop.opacity);
      g.setColorAt(stop.position, c);
    }
    p.fillRect(area, g);
  };
  fill(VERTICAL_RAMP, {0, 0}, {0, static_cast<double>(height_px)});
  fill(HORIZONTAL_RAMP, {0, 0}, {static_cast<double>(width_px), 0});
}

Composite make_composite(const BackdropSource& src, int width_px, int height_px, double ratio, bool dark) {
  Composite c{width_px, height_px, ratio, dark, {}, {}};
  const int wpx = std::max(1, width_px), hpx = std::max(1, height_px);
  const double w = width_px / ratio, h = height_px / ratio;
  const double s = std::max(w / src.width, h / src.height);
  const int pw = std::max(1, static_cast<int>(std::lround(src.width * s * ratio)));
  const int ph = std::max(1, static_cast<int>(std::lround(src.height * s * ratio)));
  const double top = (h - src.height * s) * 0.5 * ratio;
  // The picture lands on whole pixels, at the rounded offset, as QPainter places it.
  const int first_row = -qRound(top);
  if (src.full.valid() && first_row >= 0 && first_row + hpx <= ph && wpx <= pw) {
    // The cover scale leaves nothing of the window to fill: the ramps go straight onto the window's
    // part of the scaled picture, with no second window-sized image.
    c.picture = src.full.image().scaled(pw, ph, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    c.image = QImage(c.picture.bits() + static_cast<qsizetype>(first_row) * c.picture.bytesPerLine(), wpx,
                     hpx, c.picture.bytesPerLine(), c.picture.format());
    QPainter p(&c.image);
    draw_overlay(p, c.image.rect(), width_px, height_px, dark);
    p.end();
    c.image.setDevicePixelRatio(ratio);
    return c;
  }
  QImage out(wpx, hpx, QImage::Format_ARGB32_Premultiplied);
  out.fill(to_qcolor(BACKDROP_FILL));
  QPainter p(&out);
  if (src.full.valid()) {
    QImage scaled = src.full.image().scaled(pw, ph, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    p.drawImage(QPointF(0, top), scaled);
  }
  draw_overlay(p, out.rect(), width_px, height_px, dark);
  p.end();
  out.setDevicePixelRatio(ratio);
  c.image = std::move(out);
  return c;
}

// The picture in RGBA8 straight from libwebp, its filtering on a second thread: it is on the way
// to the first frame, and needs no Qt plugin, so it can start before the application exists.
QImage decode_webp(const QByteArray& bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
  const auto size = static_cast<std::size_t>(bytes.size());
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config) || WebPGetFeatures(data, size, &config.input) != VP8_STATUS_OK)
    return {};
  QImage image(config.input.width, config.input.height, QImage::Format_RGBA8888);
  if (image.isNull()) return {};
  config.options.use_threads = 1;
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.bits();
  config.output.u.RGBA.stride = static_cast<int>(image.bytesPerLine());
  config.output.u.RGBA.size = static_cast<std::size_t>(image.sizeInBytes());
  const VP8StatusCode status = WebPDecode(data, size, &config);
  WebPFreeDecBuffer(&config.output);
  return status == VP8_STATUS_OK ? image : QImage();
}

// At most one composite made ahead of its first draw.
struct PreparedComposite {
  int width_px = 0;
  int height_px = 0;
  double ratio = 0;
  bool dark = false;
  std::future<Composite> made;
};
std::mutex PREPARED_MUTEX;
std::optional<PreparedComposite> PREPARED;

// The prepared composite when it matches, else none; either way the slot is empty afterwards.
std::optional<Composite> take_prepared(int width_px, int height_px, double ratio, bool dark) {
  std::optional<PreparedComposite> prepared;
  {
    std::lock_guard lock(PREPARED_MUTEX);
    prepared.swap(PREPARED);
  }
  if (!prepared) return std::nullopt;
  Composite made = prepared->made.get();  // a mismatch too waits, so the thread never outlives it
  if (prepared->width_px != width_px || prepared->height_px != height_px || prepared->ratio != ratio ||
      prepared->dark != dark) {
    return std::nullopt;
  }
  return made;
}

}  // namespace

void prepare_backdrop(float window_width, float window_height, bool dark) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
  PreparedComposite prepared;
  prepared.width_px = static_cast<int>(std::lround(window_width * ratio));
  prepared.height_px = static_cast<int>(std::lround(window_height * ratio));
  prepared.ratio = ratio;
  prepared.dark = dark;
  prepared.made =
      std::async(std::launch::async, [w = prepared.width_px, h = prepared.height_px, ratio, dark] {
        return make_composite(load_backdrop(), w, h, ratio, dark);
      });
  std::optional<PreparedComposite> older;
  std::lock_guard lock(PREPARED_MUTEX);
  older.swap(PREPARED);
  PREPARED = std::move(prepared);
}

const std::array<float, 27> BLUR_KERNEL = make_kernel();

float ramp_at(const Ramp& ramp, float value) {
  std::size_t seg = value <= ramp[1].position ? 0 : (value <= ramp[2].position ? 1 : 2);
  const RampStop& lo = ramp[seg];
  const RampStop& hi = ramp[seg + 1];
  float span = hi.position - lo.position;
  float f = span == 0.0f ? 0.0f : (value - lo.position) / span;
  return lo.opacity + (hi.opacity - lo.opacity) * f;
}

// Runs rows(begin, end) over [0, count) in a few slices at once, each of at least `min_rows`; the
// backdrop sits on the way to the first frame and is made again at every resize. Every row is
// computed exactly as in one pass.
void for_row_slices(std::uint32_t count, std::uint32_t min_rows,
                    const std::function<void(std::uint32_t, std::uint32_t)>& rows) {
  const std::uint32_t threads = std::clamp<std::uint32_t>(
      count / std::max(1u, min_rows), 1, std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
  if (threads == 1) return rows(0, count);
  std::vector<std::jthread> workers;
  const std::uint32_t slice = (count + threads - 1) / threads;
  for (std::uint32_t begin = slice; begin < count; begin += slice) {
    workers.emplace_back([&rows, begin, end = std::min(count, begin + slice)] { rows(begin, end); });
  }
  rows(0, std::min(count, slice));
}

namespace {

// Rows per thread: below these a slice costs less than starting its thread.
constexpr std::uint32_t RESIZE_ROWS_PER_THREAD = 32;
constexpr std::uint32_t BLUR_ROWS_PER_THREAD = 40;

// Rows of 4-byte pixels, one after the other without gaps.
struct PixelRows {
  const std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

RgbaImage resize_rows(const PixelRows& src, std::uint32_t width, std::uint32_t height) {
  const std::size_t size = static_cast<std::size_t>(width) * height * 4;
  if (width == src.width && height == src.height) return {width, height, {src.pixels, src.pixels + size}};
  RgbaImage out{width, height, std::vector<std::uint8_t>(size)};
  if (src.width == 0 || src.height == 0 || width == 0 || height == 0) return out;
  // Columns first into floats, then rows, rounding once at the end.
  const auto vtaps = triangle_taps(src.height, height);
  const auto htaps = triangle_taps(src.width, width);
  auto resize = [&](std::uint32_t begin, std::uint32_t end) {
    std::vector<float> row(static_cast<std::size_t>(src.width) * 4);
    for (std::uint32_t y = begin; y < end; ++y) {
      const Taps& t = vtaps[y];
      std::fill(row.begin(), row.end(), 0.0f);
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        add_scaled(row.data(), src.pixels + static_cast<std::size_t>(t.first + k) * src.width * 4,
                   t.weights[k], row.size());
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
  };
  for_row_slices(height, RESIZE_ROWS_PER_THREAD, resize);
  return out;
}

}  // namespace

RgbaImage resize_triangle(const RgbaImage& src, std::uint32_t width, std::uint32_t height) {
  return resize_rows({src.pixels.data(), src.width, src.height}, width, height);
}

BackdropSource make_backdrop_source(QImage picture) {
  // Converted in place where Qt can: the full picture is held once, not once per format.
  QImage rgba = std::move(picture).convertToFormat(QImage::Format_RGBA8888);
  BackdropSource src;
  src.width = static_cast<float>(rgba.width());
  src.height = static_cast<float>(rgba.height());
  const PixelRows rows{rgba.constBits(), static_cast<std::uint32_t>(rgba.width()),
                       static_cast<std::uint32_t>(rgba.height())};
  src.quarter =
      resize_rows(rows, std::max<std::uint32_t>(1, saturate_u32(std::round(src.width * BACKDROP_SCALE))),
                  std::max<std::uint32_t>(1, saturate_u32(std::round(src.height * BACKDROP_SCALE))));
  src.full = ImageHandle::from_image(std::move(rgba));
  return src;
}

const BackdropSource& load_backdrop() {
  static const BackdropSource SOURCE = [] {
    QImage picture = decode_webp(embedded(BACKDROP_PICTURE));
    if (picture.isNull()) {
      std::fputs("background\n", stderr);
      std::abort();
    }
    return make_backdrop_source(std::move(picture));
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
  const std::size_t w = image.width, h = image.height;
  if (w == 0 || h == 0) return;
  constexpr std::size_t R = 13;
  const std::size_t stride = w * 4;
  std::vector<float> rows(stride * h);
  // Along every row: the row is widened by its edge pixels, so each tap is one run over the row.
  for_row_slices(image.height, BLUR_ROWS_PER_THREAD, [&](std::uint32_t begin, std::uint32_t end) {
    std::vector<float> padded((w + 2 * R) * 4);
    for (std::size_t y = begin; y < end; ++y) {
      const std::uint8_t* in = &image.pixels[y * stride];
      for (std::size_t x = 0; x < w + 2 * R; ++x) {
        const std::size_t sx = std::clamp<std::size_t>(x, R, w + R - 1) - R;
        for (std::size_t c = 0; c < 4; ++c) padded[x * 4 + c] = in[sx * 4 + c];
      }
      float* out = &rows[y * stride];
      for (std::size_t k = 0; k < 2 * R + 1; ++k) add_scaled(out, &padded[k * 4], BLUR_KERNEL[k], stride);
    }
  });
  // Then along every column, rounding only here.
  for_row_slices(image.height, BLUR_ROWS_PER_THREAD, [&](std::uint32_t begin, std::uint32_t end) {
    std::vector<float> acc(stride);
    for (std::size_t y = begin; y < end; ++y) {
      std::fill(acc.begin(), acc.end(), 0.0f);
      for (std::size_t k = 0; k < 2 * R + 1; ++k) {
        const std::size_t sy = std::clamp<std::size_t>(y + k, R, h + R - 1) - R;
        add_scaled(acc.data(), &rows[sy * stride], BLUR_KERNEL[k], stride);
      }
      std::uint8_t* out = &image.pixels[y * stride];
      for (std::size_t i = 0; i < stride; ++i) out[i] = to_u8(acc[i]);
    }
  });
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
    entries.clear();  // before the new one is made, so the two are never held at once
    std::optional<Composite> prepared = take_prepared(wpx, hpx, ratio, dark_);
    entries.push_back(prepared ? std::move(*prepared)
                               : make_composite(load_backdrop(), wpx, hpx, ratio, dark_));
    hit = entries.begin();
  }
  QPainter& p = renderer.painter();
  p.save();
  p.setClipRect(QRectF(b.x, b.y, b.width, b.height), Qt::IntersectClip);
  p.drawImage(QPointF(b.x, b.y), hit->image);
  p.restore();
}

}  // namespace orlune::ui
