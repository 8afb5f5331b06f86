#include "theme/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/rgb_text.h"
#include "theme/colors.h"

namespace corvalt {
namespace {

// ---- an exact reference: sampled Gaussian kernel, edges repeated

std::vector<double> gaussian_kernel(double sigma, int& radius) {
  radius = static_cast<int>(std::ceil(4 * sigma));
  std::vector<double> k(2 * radius + 1);
  double sum = 0;
  for (int i = -radius; i <= radius; ++i)
    sum += k[i + radius] = std::exp(-i * i / (2 * sigma * sigma));
  for (double& v : k) v /= sum;
  return k;
}

void exact_blur(std::vector<double>& img, int w, int h, double sigma) {
  int r = 0;
  const auto k = gaussian_kernel(sigma, r);
  std::vector<double> tmp(img.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double acc = 0;
      for (int i = -r; i <= r; ++i) acc += k[i + r] * img[y * w + std::clamp(x + i, 0, w - 1)];
      tmp[y * w + x] = acc;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double acc = 0;
      for (int i = -r; i <= r; ++i) acc += k[i + r] * tmp[std::clamp(y + i, 0, h - 1) * w + x];
      img[y * w + x] = acc;
    }
}

// The backdrop computed glow by glow in doubles: each layer is bg with its
// ellipse, blurred exactly, blended by the opacity. Only the pixels on every
// `step`-th row and column (and the last ones) are computed, so the full
// 430 × 700 image stays cheap: rows of an ellipse are intervals, so the
// horizontal pass is a difference of the kernel's running sums.
struct Reference {
  int w, h, step;
  std::vector<int> xs, ys;
  std::vector<double> rgb;  // per sampled pixel, three channels

  Reference(int w_, int h_, int step_) : w(w_), h(h_), step(step_) {
    for (int x = 0; x < w; x += step) xs.push_back(x);
    if (xs.back() != w - 1) xs.push_back(w - 1);
    for (int y = 0; y < h; y += step) ys.push_back(y);
    if (ys.back() != h - 1) ys.push_back(h - 1);
    const Rgb bg = palette().bg;
    rgb.assign(xs.size() * ys.size() * 3, 0);
    for (std::size_t i = 0; i < xs.size() * ys.size(); ++i) {
      rgb[3 * i] = bg.r;
      rgb[3 * i + 1] = bg.g;
      rgb[3 * i + 2] = bg.b;
    }
    for (const MeshGlow& g : mesh_glows(w, h)) apply(g, bg);
  }

  void apply(const MeshGlow& g, const Rgb& bg) {
    int r = 0;
    const auto k = gaussian_kernel(g.deviation, r);
    std::vector<double> cum(k.size() + 1, 0);  // cum[i] = sum of k[0 .. i)
    for (std::size_t i = 0; i < k.size(); ++i) cum[i + 1] = cum[i] + k[i];
    auto upto = [&](long t) {  // sum of kernel taps with offset <= t
      return cum[std::clamp<long>(t + r + 1, 0, static_cast<long>(k.size()))];
    };
    const long lim = static_cast<long>(g.radius) * g.radius + g.radius;
    // Horizontal pass of the mask, at the sampled columns, for every row.
    std::vector<double> hpass(static_cast<std::size_t>(h) * xs.size(), 0);
    for (int y = 0; y < h; ++y) {
      const long dy = y - g.cy;
      if (lim - dy * dy < 0) continue;
      const long half = static_cast<long>(std::floor(std::sqrt(double(lim - dy * dy))));
      long a = std::max<long>(0, g.cx - half), b = std::min<long>(w - 1, g.cx + half);
      if (a > b) continue;
      const long lo = a == 0 ? -1000000 : a, hi = b == w - 1 ? 1000000 : b;
      for (std::size_t i = 0; i < xs.size(); ++i)
        hpass[y * xs.size() + i] = upto(xs[i] - lo) - upto(xs[i] - hi - 1);
    }
    const Rgb c = g.color;
    const double layer_delta[3] = {double(c.r - bg.r), double(c.g - bg.g), double(c.b - bg.b)};
    const double base[3] = {double(bg.r), double(bg.g), double(bg.b)};
    for (std::size_t j = 0; j < ys.size(); ++j)
      for (std::size_t i = 0; i < xs.size(); ++i) {
        double m = 0;
        for (int t = -r; t <= r; ++t)
          m += k[t + r] * hpass[std::clamp(ys[j] + t, 0, h - 1) * xs.size() + i];
        double* px = &rgb[3 * (j * xs.size() + i)];
        for (int ch = 0; ch < 3; ++ch) {
          const double layer = base[ch] + layer_delta[ch] * m;
          px[ch] = px[ch] * (1 - g.opacity) + layer * g.opacity;
        }
      }
  }
};

// ---- tests

TEST(Mesh, GlowGeometryForTheWindowWidth) {
  const auto g = mesh_glows(430, 700);
  const int diameters[] = {451, 645, 473, 473}, deviations[] = {99, 141, 104, 104},
            xs[] = {64, 77, 395, 189}, ys[] = {-35, 126, 280, 686};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g[i].diameter, diameters[i]);
    EXPECT_EQ(g[i].radius, diameters[i] / 2);
    EXPECT_EQ(g[i].deviation, deviations[i]);
    EXPECT_EQ(g[i].cx, xs[i]);
    EXPECT_EQ(g[i].cy, ys[i]);
  }
  EXPECT_EQ(g[0].color, palette().bg_mid);
  EXPECT_EQ(g[1].color, palette().tint_top);
  EXPECT_EQ(g[2].color, palette().blob_gold);
  EXPECT_EQ(g[3].color, palette().tint_bottom);

  // Truncation toward zero: -0.5 gives 0, not -1.
  EXPECT_EQ(mesh_glows(430, 10)[0].cy, 0);
  // A degenerate size still gives a diameter of 2 and a deviation of 1.
  const auto tiny = mesh_glows(0, 0);
  EXPECT_EQ(tiny[0].diameter, 2);
  EXPECT_EQ(tiny[0].deviation, 1);
}

TEST(Mesh, BoxSizesMatchTheVariance) {
  for (double sigma : {1.0, 2.5, 24.75, 35.25, 99.0, 141.0}) {
    const auto s = gauss_box_sizes(sigma);
    double var = 0;
    for (int w : s) {
      EXPECT_EQ(w % 2, 1);
      var += (w * w - 1) / 12.0;
    }
    EXPECT_NEAR(std::sqrt(var), sigma, 0.02 * sigma + 0.3) << sigma;
  }
}

// The largest difference between the blur and an exact Gaussian, on levels.
double blur_error(const std::vector<double>& image, int w, int h, double sigma) {
  std::vector<float> mine(image.begin(), image.end()), scratch;
  std::vector<double> ref = image;
  exact_blur(ref, w, h, sigma);
  box_blur_gaussian(mine.data(), w, h, sigma, scratch);
  double worst = 0;
  for (int i = 0; i < w * h; ++i) worst = std::max(worst, std::abs(mine[i] - ref[i]));
  return worst;
}

TEST(Mesh, BlurFollowsAnExactGaussian) {
  const int w = 72, h = 54;
  for (double sigma : {2.0, 5.0, 8.0, 19.0}) {
    SCOPED_TRACE(sigma);
    // A glow: a disc 80 levels above its ground, cut by the border. The
    // separable boxes are a little square where a Gaussian is round: about
    // 1.5 % of the disc's height at most.
    std::vector<double> glow(w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double dx = x - 50, dy = y - 10, r = 2.3 * sigma;
        glow[y * w + x] = dx * dx + dy * dy <= r * r ? 120.0 : 40.0;
      }
    EXPECT_LE(blur_error(glow, w, h, sigma), 0.015 * 80);
    // Hard blocks of 190 levels, a dot and a ramp: three boxes stay within
    // about 1 % of a step from the Gaussian.
    std::vector<double> blocks(w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        blocks[y * w + x] = ((x / 9 + y / 7) % 2 ? 220.0 : 30.0) + (x == 40 && y == 20 ? 35 : 0) +
                            (y > 40 ? 0.5 * x : 0);
    EXPECT_LE(blur_error(blocks, w, h, sigma), 0.012 * 190);
  }
}

TEST(Mesh, BuiltImageStaysCloseToTheExactBackdrop) {
  struct Case {
    int w, h, scale, worst;
  };
  // The blur runs on a grid 4 times coarser for the window's widths; three
  // boxes are not quite a Gaussian, which costs up to a level beyond the
  // rounding at some sizes. Small sizes blur on the full grid.
  const Case cases[] = {{430, 700, 0, 1},  {430, 700, 1, 1}, {413, 650, 0, 2}, {430, 300, 0, 2},
                        {418, 1400, 0, 2}, {120, 90, 0, 2},  {60, 300, 0, 2},  {3, 500, 0, 1}};
  MeshBuilder builder;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " scale " << c.scale);
    const QImage img = builder.build(c.w, c.h, c.scale);
    ASSERT_EQ(img.size(), QSize(c.w, c.h));
    ASSERT_EQ(img.format(), QImage::Format_RGB32);
    const Reference ref(c.w, c.h, 7);
    long worst = 0;
    double sum = 0;
    for (std::size_t j = 0; j < ref.ys.size(); ++j)
      for (std::size_t i = 0; i < ref.xs.size(); ++i) {
        const QRgb px = img.pixel(ref.xs[i], ref.ys[j]);
        const double* want = &ref.rgb[3 * (j * ref.xs.size() + i)];
        const int got[3] = {qRed(px), qGreen(px), qBlue(px)};
        for (int ch = 0; ch < 3; ++ch) {
          worst = std::max(worst, std::abs(got[ch] - std::lround(want[ch])));
          sum += std::abs(got[ch] - want[ch]);
        }
      }
    EXPECT_LE(worst, c.worst);
    EXPECT_LT(sum / (3.0 * ref.xs.size() * ref.ys.size()), 0.5);
  }
}

TEST(Mesh, BuiltImageFollowsThePalette) {
  const Palette saved = palette();
  // Glows in the base colour leave the base colour exactly, everywhere.
  palette().bg_mid = palette().tint_top = palette().blob_gold = palette().tint_bottom =
      "#232d17"_rgb;
  const QImage flat = build_mesh_image(430, 700);
  bool all_bg = true;
  for (int y = 0; y < flat.height(); y += 3)
    for (int x = 0; x < flat.width(); ++x) all_bg = all_bg && flat.pixel(x, y) == 0xff232d17u;
  EXPECT_TRUE(all_bg);
  palette() = saved;

  // The default palette: the second glow's centre is pulled well toward
  // tint_top (green above red above blue), away from bg.
  const QImage img = build_mesh_image(430, 700);
  const QRgb c = img.pixel(77, 126);
  EXPECT_GT(qGreen(c), 0x2d + 20);
  EXPECT_GT(qGreen(c), qRed(c));
  EXPECT_GT(qRed(c), qBlue(c));
  // Images built earlier keep their pixels when later ones are built.
  const QImage again = build_mesh_image(430, 701);
  EXPECT_EQ(img.pixel(77, 126), c);
  EXPECT_NE(again.constBits(), img.constBits());
}

TEST(Mesh, ReleasingScratchKeepsShownImagesAndLaterBuildsExact) {
  MeshBuilder builder;
  const QImage first = builder.build(430, 700);
  const QImage expected = first.copy();
  builder.release_scratch();
  // The image still shown keeps its pixels; rebuilds at another size and
  // back start from empty scratch and give the same pixels as before.
  EXPECT_EQ(first, expected);
  const QImage other = builder.build(430, 520);
  builder.release_scratch();
  EXPECT_EQ(other, MeshBuilder().build(430, 520));
  EXPECT_EQ(builder.build(430, 700), expected);
  EXPECT_EQ(first, expected);
}

// 40 × 30 with red 5 x, green 7 y and blue 9: means with halves show the
// truncation (97.5 -> 97).
QImage ramp() {
  QImage img(40, 30, QImage::Format_RGB32);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) img.setPixel(x, y, qRgb(5 * x, 7 * y, 9));
  return img;
}

Rgb rgb(int r, int g, int b) {
  return Rgb::clamped(r, g, b);
}

TEST(Mesh, BandSamplesClampToTheImage) {
  const QImage img = ramp();
  struct Case {
    double top, bottom;
    Rgb want;
  };
  const Case cases[] = {
      {5, 10, rgb(97, 49, 9)},      // rows 5..9: mean 7
      {5.9, 10.9, rgb(97, 49, 9)},  // truncated
      {10, 10, rgb(97, 70, 9)},     // empty: the first row alone
      {-10, -5, rgb(97, 0, 9)},     // above: the first row
      {35, 50, rgb(97, 203, 9)},    // below the last row: the last row alone
      {20, 99, rgb(97, 171, 9)},    // rows 20..29: mean 24.5 * 7 = 171.5
  };
  for (const Case& c : cases) EXPECT_EQ(sample_bg_band(img, c.top, c.bottom), c.want) << c.top;
  EXPECT_FALSE(sample_bg_band(QImage(), 0, 10).has_value());
}

TEST(Mesh, PointSamplesClampToTheImage) {
  const QImage img = ramp();
  struct Case {
    double x, y;
    Rgb want;
  };
  const Case cases[] = {
      {20, 15, rgb(97, 101, 9)},       // 16 x 16 inside: x 12..27, y 7..22
      {0, 0, rgb(17, 24, 9)},          // top-left: x 0..7, y 0..7
      {39.9, 29.9, rgb(175, 175, 9)},  // bottom-right: x 31..39, y 21..29
      {100, -50, rgb(195, 0, 9)},      // far outside: the nearest pixel
      {-0.5, 8.9, rgb(15, 52, 9)},     // x 0..6 (trunc 7.5), y 0..15
  };
  for (const Case& c : cases)
    EXPECT_EQ(sample_bg_point(img, c.x, c.y), c.want) << c.x << "," << c.y;
  EXPECT_FALSE(sample_bg_point(QImage(), 0, 0).has_value());
}

TEST(Mesh, OneRowImageStillGivesSamples) {
  const QImage img = build_mesh_image(430, 1);
  ASSERT_EQ(img.size(), QSize(430, 1));
  std::uint64_t sum[3] = {};
  for (int x = 0; x < 430; ++x) {
    sum[0] += qRed(img.pixel(x, 0));
    sum[1] += qGreen(img.pixel(x, 0));
    sum[2] += qBlue(img.pixel(x, 0));
  }
  const Rgb row = rgb(int(sum[0] / 430), int(sum[1] / 430), int(sum[2] / 430));
  EXPECT_EQ(sample_bg_band(img, 0, 40), row);
  EXPECT_EQ(sample_bg_band(img, 12, 40), row);
  // y 30 clamps to the only row; x 192..207.
  std::uint64_t box[3] = {};
  for (int x = 192; x < 208; ++x) {
    box[0] += qRed(img.pixel(x, 0));
    box[1] += qGreen(img.pixel(x, 0));
    box[2] += qBlue(img.pixel(x, 0));
  }
  EXPECT_EQ(sample_bg_point(img, 200, 30),
            rgb(int(box[0] / 16), int(box[1] / 16), int(box[2] / 16)));
}

}  // namespace
}  // namespace corvalt
