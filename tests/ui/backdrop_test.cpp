// The rendered backdrop: sizes, ramps, darkening, blur, ids and the widget's drawing.
#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>

#include "ui/assets.hpp"
#include "ui/backdrop.hpp"
#include "ui/container.hpp"
#include "ui_support.hpp"

namespace orlune::ui {
namespace {

// A picture of one colour, made into a backdrop source.
BackdropSource uniform_source(int w, int h, QColor colour) {
  QImage picture(w, h, QImage::Format_RGBA8888);
  picture.fill(colour);
  return make_backdrop_source(picture);
}

// Byte pointer to pixel (x, y) in row-major RGBA, 4 bytes per pixel, with no bounds check.
const std::uint8_t* at(const RgbaImage& img, std::uint32_t x, std::uint32_t y) {
  return &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
}

// The blur written out one pixel at a time: every tap clamped to the edge, rows then columns.
RgbaImage written_out_blur(RgbaImage img) {
  // Reference separable blur: 27 taps centred on tap 13, so k - 13 runs from -13 to 13, and
  // positions past an edge take the edge pixel.
  const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
  std::vector<float> rows(img.pixels.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        float acc = 0;
        for (int k = 0; k < 27; ++k)
          acc += BLUR_KERNEL[static_cast<std::size_t>(k)] *
                 static_cast<float>(at(img, std::clamp(x + k - 13, 0, w - 1), y)[c]);
        // The row pass keeps floats; rounding happens only once, after the column pass.
        rows[(static_cast<std::size_t>(y) * w + x) * 4 + c] = acc;
      }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        float acc = 0;
        for (int k = 0; k < 27; ++k)
          acc += BLUR_KERNEL[static_cast<std::size_t>(k)] *
                 rows[(static_cast<std::size_t>(std::clamp(y + k - 13, 0, h - 1)) * w + x) * 4 + c];
        // Rounded to nearest and clamped to 0..255 before storing.
        img.pixels[(static_cast<std::size_t>(y) * w + x) * 4 + c] =
            static_cast<std::uint8_t>(std::clamp(std::round(acc), 0.0f, 255.0f));
      }
  return img;
}

// The widget's look made with a window-sized image of its own: the fill, the scaled picture at its
// offset, then the ramps or the dark overlay.
QImage separately_composed(const BackdropSource& src, int w, int h, double ratio, bool dark) {
  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  out.fill(to_qcolor(BACKDROP_FILL));
  // lw and lh are the logical size; s is the cover scale, the larger ratio, so the picture fills
  // both directions.
  const double lw = w / ratio, lh = h / ratio;
  const double s = std::max(lw / src.width, lh / src.height);
  QPainter p(&out);
  // The picture is drawn from the left edge and centred vertically; when its scaled height exceeds
  // lh the offset is negative, cutting top and bottom equally.
  p.drawImage(QPointF(0, (lh - src.height * s) * 0.5 * ratio),
              src.full.image().scaled(static_cast<int>(std::lround(src.width * s * ratio)),
                                      static_cast<int>(std::lround(src.height * s * ratio)),
                                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  QColor night = to_qcolor(BACKDROP_OVERLAY);
  if (dark) {
    // Dark look: one overlay at opacity 0.8 over the whole image.
    night.setAlphaF(0.8f);
    p.fillRect(out.rect(), night);
  } else {
    // Light look: the vertical ramp, then the horizontal one, each a gradient of the overlay
    // colour at every stop's opacity, painted over the whole image.
    for (auto [ramp, to] :
         {std::pair{&VERTICAL_RAMP, QPointF(0, h)}, std::pair{&HORIZONTAL_RAMP, QPointF(w, 0)}}) {
      QLinearGradient g(QPointF(0, 0), to);
      for (const RampStop& stop : *ramp) {
        QColor c = night;
        c.setAlphaF(stop.opacity);
        g.setColorAt(stop.position, c);
      }
      p.fillRect(out.rect(), g);
    }
  }
  return out;
}

// The output is a quarter of the window, at least 1 x 1 even for 0 x 0. For 1120 x 720 it is 280 x
// 180, and the 480 x 262 quarter picture scaled by max(1120/1920, 720/1048) ≈ 0.687 is 330 x 180,
// so there is no offset. At 2000 wide the width ratio wins: 480 x 262 becomes 500 x 273, centred
// by an offset of 46.
TEST(Backdrop, SizeTable) {
  struct Case {
    float w, h;
    std::uint32_t out_w, out_h, scaled_w, scaled_h, offset;
  };
  for (const Case& c : {Case{1120, 720, 280, 180, 330, 180, 0}, Case{2000, 720, 500, 180, 500, 273, 46},
                        Case{2001, 720, 501, 180, 500, 273, 47}, Case{0, 0, 1, 1, 1, 1, 0},
                        Case{1040, 672, 260, 168, 308, 168, 0}}) {
    BackdropGeometry g = backdrop_geometry(c.w, c.h, 1920, 1048);
    EXPECT_EQ(g.width, c.out_w) << c.w;
    EXPECT_EQ(g.height, c.out_h) << c.w;
    EXPECT_EQ(g.scaled_width, c.scaled_w) << c.w;
    EXPECT_EQ(g.scaled_height, c.scaled_h) << c.w;
    EXPECT_EQ(g.offset_y, c.offset) << c.w;
  }
  // scale is max(1120/1920, 720/1048) = 720/1048 ≈ 0.68702, the window against the full picture.
  EXPECT_NEAR(backdrop_geometry(1120, 720, 1920, 1048).scale, 0.68702, 1e-5);
}

// Between stops the opacity is linear: 0.12 is halfway from 0.58 at 0 to 0 at 0.24, giving 0.29;
// 0.51 is halfway from 0.74 to 0.34, giving 0.54.
TEST(Backdrop, RampStops) {
  EXPECT_FLOAT_EQ(ramp_at(VERTICAL_RAMP, 0), 0.58f);
  EXPECT_FLOAT_EQ(ramp_at(VERTICAL_RAMP, 0.12f), 0.29f);
  EXPECT_FLOAT_EQ(ramp_at(VERTICAL_RAMP, 0.24f), 0.0f);
  EXPECT_FLOAT_EQ(ramp_at(VERTICAL_RAMP, 0.5f), 0.0f);
  EXPECT_FLOAT_EQ(ramp_at(VERTICAL_RAMP, 0.7f), 0.0f);
  EXPECT_NEAR(ramp_at(VERTICAL_RAMP, 0.85f), 0.33f, 1e-6);
  EXPECT_FLOAT_EQ(ramp_at(VERTICAL_RAMP, 1), 0.66f);
  EXPECT_FLOAT_EQ(ramp_at(HORIZONTAL_RAMP, 0), 0.9f);
  EXPECT_FLOAT_EQ(ramp_at(HORIZONTAL_RAMP, 0.34f), 0.74f);
  EXPECT_NEAR(ramp_at(HORIZONTAL_RAMP, 0.51f), 0.54f, 1e-6);
  EXPECT_FLOAT_EQ(ramp_at(HORIZONTAL_RAMP, 0.68f), 0.34f);
  EXPECT_FLOAT_EQ(ramp_at(HORIZONTAL_RAMP, 1), 0.22f);
}

// The kernel has 27 weights, symmetric about index 13, rising strictly towards it and summing to
// 1.
TEST(Backdrop, BlurKernel) {
  EXPECT_NEAR(BLUR_KERNEL[13], 0.0940054f, 1e-7);
  EXPECT_NEAR(BLUR_KERNEL[0], 0.00087385f, 1e-8);
  EXPECT_NEAR(std::accumulate(BLUR_KERNEL.begin(), BLUR_KERNEL.end(), 0.0f), 1.0f, 1e-6);
  for (std::size_t k = 0; k < 13; ++k) {
    EXPECT_EQ(BLUR_KERNEL[k], BLUR_KERNEL[26 - k]);
    EXPECT_LT(BLUR_KERNEL[k], BLUR_KERNEL[k + 1]);
  }
}

TEST(Backdrop, UniformSourceStaysUniformThroughResizeAndBlur) {
  BackdropSource src = uniform_source(96, 52, QColor(200, 100, 50));
  // The quarter image is the source divided by 4 each way: 96 x 52 gives 24 x 13.
  EXPECT_EQ(src.quarter.width, 24u);
  EXPECT_EQ(src.quarter.height, 13u);
  RgbaImage up = resize_triangle(src.quarter, 70, 31);
  for (std::size_t i = 0; i < up.pixels.size(); i += 4) {
    ASSERT_EQ(up.pixels[i], 200);
    ASSERT_EQ(up.pixels[i + 1], 100);
    ASSERT_EQ(up.pixels[i + 2], 50);
  }
  // With weights summing to 1 and edges clamped, a uniform image blurs back to itself after
  // rounding.
  RgbaImage img{40, 30, {}};
  for (int i = 0; i < 40 * 30; ++i) img.pixels.insert(img.pixels.end(), {77, 140, 9, 255});
  RgbaImage before = img;
  blur_backdrop(img);
  EXPECT_EQ(img.pixels, before.pixels);
}

TEST(Backdrop, BlurSpreadsASinglePointByTheKernel) {
  RgbaImage img{41, 41, std::vector<std::uint8_t>(41 * 41 * 4, 0)};
  // Only the red channel of the centre pixel is lit. A separable blur spreads it as the product of
  // row and column weights, so the pixel 5 to the right gets K[18] x K[13].
  img.pixels[(20 * 41 + 20) * 4] = 255;
  blur_backdrop(img);
  EXPECT_EQ(at(img, 20, 20)[0], static_cast<int>(std::round(255 * BLUR_KERNEL[13] * BLUR_KERNEL[13])));
  EXPECT_EQ(at(img, 25, 20)[0], static_cast<int>(std::round(255 * BLUR_KERNEL[18] * BLUR_KERNEL[13])));
  // The corner is 20 pixels away, beyond the 13-tap reach, so it stays 0.
  EXPECT_EQ(at(img, 0, 0)[0], 0);
}

TEST(Backdrop, TheBlurIsTheKernelWrittenOut) {
  // Odd sizes over several row slices; every channel, alpha too.
  RgbaImage img{283, 181, {}};
  // A fixed seed makes the random picture the same on every run.
  std::mt19937 random(7);
  for (std::size_t i = 0; i < 283u * 181 * 4; ++i) img.pixels.push_back(static_cast<std::uint8_t>(random()));
  const RgbaImage expected = written_out_blur(img);
  blur_backdrop(img);
  EXPECT_EQ(img.pixels, expected.pixels);
}

TEST(Backdrop, DarkeningOverlay) {
  BackdropSource src = uniform_source(1920, 1048, QColor(255, 255, 255));
  // Dark: t = 0.8 everywhere: round(8 x .8 + 255 x .2) = 57, round(10 x .8 + 51) = 59, round(18 x .8 + 51)
  // = 65.
  RgbaImage dark = compose_backdrop(src, 1120, 720, true);
  // Two corners and the centre of the 280 x 180 output all take the same darkened value.
  for (auto [x, y] : {std::pair{0u, 0u}, std::pair{279u, 179u}, std::pair{140u, 90u}}) {
    EXPECT_EQ(at(dark, x, y)[0], 57);
    EXPECT_EQ(at(dark, x, y)[1], 59);
    EXPECT_EQ(at(dark, x, y)[2], 65);
    EXPECT_EQ(at(dark, x, y)[3], 255);
  }
  // Not dark: the two ramps combine as 1 - (1 - a)(1 - b).
  RgbaImage light = compose_backdrop(src, 1120, 720, false);
  // Coordinates are pixel centres: row 90 samples (90 + 0.5) / 180.
  const float v = 90.5f / 180, u = 140.5f / 280;
  const float t = 1 - (1 - ramp_at(VERTICAL_RAMP, v)) * (1 - ramp_at(HORIZONTAL_RAMP, u));
  EXPECT_EQ(at(light, 140, 90)[0], static_cast<int>(std::round(8 * t + 255 * (1 - t))));
  EXPECT_EQ(at(light, 140, 90)[2], static_cast<int>(std::round(18 * t + 255 * (1 - t))));
  // The horizontal ramp falls from 0.9 at the left to 0.22 at the right, so the left edge is
  // darker.
  EXPECT_LT(at(light, 0, 90)[0], at(light, 279, 90)[0]) << "darker on the left";
}

TEST(Backdrop, ColumnsBeyondThePictureStartFromTheFillColour) {
  BackdropSource src = uniform_source(1920, 1048, QColor(255, 255, 255));
  // At 2001 wide the output has 501 columns but the scaled picture 500, so column 500 holds only
  // the fill.
  RgbaImage img = compose_backdrop(src, 2001, 720, true);
  ASSERT_EQ(img.width, 501u);
  // Fill rgb(11, 13, 20) darkened at 0.8: 9, 11, 18.
  EXPECT_EQ(at(img, 500, 50)[0], 9);
  EXPECT_EQ(at(img, 500, 50)[1], 11);
  EXPECT_EQ(at(img, 500, 50)[2], 18);
  // Column 499 is still picture: darkened white, 57.
  EXPECT_EQ(at(img, 499, 50)[0], 57);
}

TEST(Backdrop, RenderedImagesCountTheirIdsFromOne) {
  BackdropSource src = uniform_source(192, 104, QColor(30, 60, 90));
  // Ids restart at 1 after the reset and rise by one per render.
  reset_backdrop_ids_for_test();
  auto first = render_backdrop(src, 1120, 720, false);
  auto second = render_backdrop(src, 1120, 720, true);
  EXPECT_EQ(first->id, 1u);
  EXPECT_EQ(second->id, 2u);
  EXPECT_EQ(first->width, 280u);
  EXPECT_EQ(first->height, 180u);
  EXPECT_EQ(first->pixels.size(), 280u * 180 * 4);
  // A zero-sized window still renders one pixel.
  auto tiny = render_backdrop(src, 0, 0, false);
  EXPECT_EQ(tiny->width, 1u);
  EXPECT_EQ(tiny->height, 1u);
  // Every alpha byte is 255: the composite is opaque.
  for (std::size_t i = 3; i < first->pixels.size(); i += 4) ASSERT_EQ(first->pixels[i], 255);
}

TEST(Backdrop, EmbeddedPictureAndWidget) {
  test::qt_app();
  const BackdropSource& src = load_backdrop();
  EXPECT_EQ(src.width, 1920);
  EXPECT_EQ(src.height, 1048);
  // The quarter is 1920/4 by 1048/4.
  EXPECT_EQ(src.quarter.width, 480u);
  EXPECT_EQ(src.quarter.height, 262u);
  // A second load returns the same object, so the source is decoded once.
  EXPECT_EQ(&src, &load_backdrop());
  EXPECT_EQ(render_backdrop(1120, 720, false)->width, 280u);

  // The widget darkens the left side more, and the dark look darkens everything.
  test::Harness light(backdrop(false), {560, 360});
  QImage f = light.frame();
  EXPECT_EQ(f.size(), QSize(560, 360));
  // Pixels at x 5 and x 550 on row 200 compare the left and right of the light look.
  EXPECT_LT(qGray(f.pixel(5, 200)), qGray(f.pixel(550, 200)));
  test::Harness dark(backdrop(true), {560, 360});
  QImage d = dark.frame();
  EXPECT_LT(qGray(d.pixel(550, 200)), qGray(f.pixel(550, 200)));
  // Drawn twice at one size, the composite is made once.
  EXPECT_EQ(dark.frame(), d);
}

// Each frame is compared row by row, 4 bytes per pixel, with what separately_composed makes at the
// same size and device ratio.
TEST(Backdrop, TheWidgetLooksAsIfComposedInAWindowSizedImage) {
  test::qt_app();
  const BackdropSource& src = load_backdrop();
  struct Case {
    float width, height;
    double ratio;
  };
  // Wider and taller than the picture, a vertical offset, a fractional scale factor.
  for (Case c : {Case{560, 360, 1}, Case{2560, 1440, 1}, Case{1300, 2000, 1}, Case{1121, 721, 1.5}}) {
    for (bool dark : {false, true}) {
      test::Harness h(backdrop(dark), {c.width, c.height});
      const QImage frame = h.ui.render(BLACK, {}, c.ratio);
      const QImage expected = separately_composed(src, frame.width(), frame.height(), c.ratio, dark);
      ASSERT_EQ(frame.size(), expected.size());
      bool same = true;
      for (int y = 0; same && y < frame.height(); ++y)
        same = std::memcmp(frame.constScanLine(y), expected.constScanLine(y), frame.width() * 4) == 0;
      EXPECT_TRUE(same) << c.width << " x " << c.height << " at " << c.ratio << (dark ? ", dark" : "");
    }
  }
}

// A composite made ahead for the opening window is the one a draw would make; one that does not
// match the first draw is dropped, not shown.
TEST(Backdrop, APreparedCompositeIsTakenOnlyByTheDrawItMatches) {
  test::qt_app();
  const BackdropSource& src = load_backdrop();
  struct Case {
    float prepared_width, prepared_height;
    bool prepared_dark;
    float width, height;
    bool dark;
  };
  // One prepared composite matches the draw, one was prepared light but is drawn dark, and one was
  // prepared at another size; every frame must equal a fresh composition.
  for (Case c : {Case{560, 360, false, 560, 360, false}, Case{560, 360, false, 560, 360, true},
                 Case{800, 600, true, 560, 360, true}}) {
    prepare_backdrop(c.prepared_width, c.prepared_height, c.prepared_dark);
    test::Harness h(backdrop(c.dark), {c.width, c.height});
    const QImage frame = h.ui.render(BLACK, {}, 1);
    const QImage expected = separately_composed(src, frame.width(), frame.height(), 1, c.dark);
    ASSERT_EQ(frame.size(), expected.size());
    bool same = true;
    for (int y = 0; same && y < frame.height(); ++y)
      same = std::memcmp(frame.constScanLine(y), expected.constScanLine(y), frame.width() * 4) == 0;
    EXPECT_TRUE(same) << "prepared " << c.prepared_width << " x " << c.prepared_height
                      << (c.prepared_dark ? " dark" : "") << ", drawn " << c.width << " x " << c.height
                      << (c.dark ? " dark" : "");
  }
}

// The picture is decoded without Qt's image plugin; the pixels are the ones that plugin gives.
TEST(Backdrop, TheEmbeddedPictureDecodesAsTheImageCodecDecodesIt) {
#ifdef _WIN32
  GTEST_SKIP() << "Qt's WebP plugin, the reference, is not built for Windows (the same libwebp decodes)";
#endif
  test::qt_app();
  const QImage reference =
      decode_image(embedded(BACKDROP_PICTURE), "WEBP").convertToFormat(QImage::Format_RGBA8888);
  ASSERT_FALSE(reference.isNull()) << "Qt's WebP plugin (qt6-image-formats-plugins) is missing";
  // The launcher's own decode must match the reference in every row; differing counts rows, not
  // pixels.
  const QImage full = load_backdrop().full.image().convertToFormat(QImage::Format_RGBA8888);
  ASSERT_EQ(full.size(), reference.size());
  int differing = 0;
  for (int y = 0; y < full.height(); ++y)
    differing += std::memcmp(full.constScanLine(y), reference.constScanLine(y), full.width() * 4) != 0;
  EXPECT_EQ(differing, 0) << "rows that differ";
}

TEST(Backdrop, ImagesDecodeWithTheirFormatNamedAndRefuseAnother) {
  test::qt_app();
  const QByteArray png = embedded(LOGO);
  // Naming PNG gives the same image as naming no format; naming WEBP for PNG bytes gives a null
  // image.
  EXPECT_EQ(decode_image(png, "PNG"), decode_image(png));
  EXPECT_FALSE(decode_image(png, "PNG").isNull());
  EXPECT_TRUE(decode_image(png, "WEBP").isNull());
#ifndef _WIN32
  // Only with Qt's WebP plugin, which the Windows build has not: there libwebp alone decodes it.
  EXPECT_FALSE(decode_image(embedded(BACKDROP_PICTURE), "WEBP").isNull());
#endif
  // Bytes that are not a picture decode to a null image.
  EXPECT_TRUE(decode_image(QByteArray("not a picture"), "PNG").isNull());
}

}  // namespace
}  // namespace orlune::ui
