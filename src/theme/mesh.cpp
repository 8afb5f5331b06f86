#include "theme/mesh.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "theme/colors.h"

namespace corvalt {
namespace {

// Makes room for n elements in v and, when that takes new memory, maps all
// of its pages at once. Fresh memory otherwise faults in a page at a time as
// it is first written, and on a virtual machine each fault costs several
// times the writing: the first build, at start-up, spent half its time on
// them. Only whole pages inside the buffer are mapped; on a kernel without
// MADV_POPULATE_WRITE they fault in as before.
template <class T>
void reserve_mapped(std::vector<T>& v, std::size_t n) {
  if (v.capacity() >= n) return;
  v.reserve(n);
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(v.data()) + page - 1) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(v.data() + n) & ~(page - 1);
#ifdef MADV_POPULATE_WRITE
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

struct GlowRow {
  double x, y, diameter;
  Rgb Palette::*color;
  double opacity;
};

// Centre and diameter as fractions of the width (x, diameter) and the height
// (y). The diameters follow the width alone, so the glows stay circular.
constexpr GlowRow kGlows[4] = {
    {0.15, -0.05, 1.05, &Palette::bg_mid, 0.55},
    {0.18, 0.18, 1.5, &Palette::tint_top, 0.85},
    {0.92, 0.4, 1.1, &Palette::blob_gold, 0.55},
    {0.44, 0.98, 1.1, &Palette::tint_bottom, 0.42},
};

// Integer square root: the largest s with s * s <= v (v >= 0).
std::int64_t isqrt(std::int64_t v) {
  auto s = static_cast<std::int64_t>(std::sqrt(static_cast<double>(v)));
  while (s * s > v) --s;
  while ((s + 1) * (s + 1) <= v) ++s;
  return s;
}

// One vertical box blur of width 2 * r + 1 over a plane of `rows` rows of
// `width` values, with one running sum per column, so that every step is a
// pass along a row that the compiler vectorises. Rows beyond the plane
// repeat its first and last row.
void box_rows(const float* in, float* out, int width, int rows, int r, float* acc) {
  auto row = [&](int y) {
    return in + static_cast<std::ptrdiff_t>(std::clamp(y, 0, rows - 1)) * width;
  };
  std::fill(acc, acc + width, 0.0f);
  for (int k = -r; k <= r; ++k) {
    const float* src = row(k);
    for (int x = 0; x < width; ++x) acc[x] += src[x];
  }
  const float inv = 1.0f / static_cast<float>(2 * r + 1);
  for (int y = 0; y < rows; ++y) {
    float* __restrict dst = out + static_cast<std::ptrdiff_t>(y) * width;
    const float* __restrict add = row(y + r + 1);
    const float* __restrict sub = row(y - r);
    float* __restrict sums = acc;
    for (int x = 0; x < width; ++x) {
      dst[x] = sums[x] * inv;
      sums[x] += add[x] - sub[x];
    }
  }
}

// Three vertical box blurs of a width × height plane, in place. The plane is
// first extended by `pad` (the three radii together) repeated edge rows above
// and below, so that the three boxes see the same extended image a single
// Gaussian would; boxing the unextended plane would repeat the already
// blurred edge at every pass and shift the border's colour.
void blur_columns(float* data, int width, int height, const std::array<int, 3>& radii, int pad,
                  float* a, float* b, float* acc) {
  const int rows = height + 2 * pad;
  for (int y = 0; y < rows; ++y) {
    const float* src =
        data + static_cast<std::ptrdiff_t>(std::clamp(y - pad, 0, height - 1)) * width;
    std::copy(src, src + width, a + static_cast<std::ptrdiff_t>(y) * width);
  }
  box_rows(a, b, width, rows, radii[0], acc);
  box_rows(b, a, width, rows, radii[1], acc);
  box_rows(a, b, width, rows, radii[2], acc);
  std::copy(b + static_cast<std::ptrdiff_t>(pad) * width,
            b + static_cast<std::ptrdiff_t>(pad + height) * width, data);
}

void transpose(const float* in, float* out, int width, int height) {
  constexpr int kTile = 16;
  for (int y0 = 0; y0 < height; y0 += kTile)
    for (int x0 = 0; x0 < width; x0 += kTile)
      for (int y = y0; y < std::min(y0 + kTile, height); ++y)
        for (int x = x0; x < std::min(x0 + kTile, width); ++x)
          out[static_cast<std::ptrdiff_t>(x) * height + y] =
              in[static_cast<std::ptrdiff_t>(y) * width + x];
}

// Below this deviation the three boxes are only a few pixels wide and far
// from Gaussian; a sampled kernel is as cheap there.
constexpr double kSmallDeviation = 6.0;

// A sampled Gaussian kernel out to four deviations, edges repeated.
void exact_blur(float* data, int width, int height, double sigma, std::vector<float>& scratch) {
  const int r = static_cast<int>(std::ceil(4 * sigma));
  std::vector<float> kernel(2 * r + 1);
  float sum = 0;
  for (int i = -r; i <= r; ++i)
    sum += kernel[i + r] = static_cast<float>(std::exp(-i * i / (2 * sigma * sigma)));
  for (float& k : kernel) k /= sum;
  scratch.resize(static_cast<std::size_t>(std::max(width, height)));
  auto line = [&](float* p, std::ptrdiff_t stride, int n) {
    for (int x = 0; x < n; ++x) {
      float acc = 0;
      for (int i = -r; i <= r; ++i) acc += kernel[i + r] * p[std::clamp(x + i, 0, n - 1) * stride];
      scratch[x] = acc;
    }
    for (int x = 0; x < n; ++x) p[x * stride] = scratch[x];
  };
  for (int y = 0; y < height; ++y) line(data + static_cast<std::ptrdiff_t>(y) * width, 1, width);
  for (int x = 0; x < width; ++x) line(data + x, width, height);
}

// The pixel memory of built images. A buffer is lent to the images made from
// it and comes back when the last of them is gone, so that a rebuild writes
// into memory that an earlier build already touched.
struct PixelBuffer {
  std::vector<std::uint32_t> pixels;
  std::atomic<bool> lent{false};
};

struct Lease {
  std::shared_ptr<PixelBuffer> buffer;
};

void return_buffer(void* info) {
  auto* lease = static_cast<Lease*>(info);
  lease->buffer->lent.store(false, std::memory_order_release);
  delete lease;
}

}  // namespace

std::array<MeshGlow, 4> mesh_glows(int width, int height) {
  return mesh_glows(width, height, palette());
}

std::array<MeshGlow, 4> mesh_glows(int width, int height, const Palette& pal) {
  width = std::max(1, width);
  height = std::max(1, height);
  std::array<MeshGlow, 4> glows;
  for (int i = 0; i < 4; ++i) {
    const GlowRow& row = kGlows[i];
    MeshGlow& g = glows[i];
    g.diameter = std::max(2, static_cast<int>(width * row.diameter));
    g.radius = g.diameter / 2;
    // Truncation toward zero, also for the centre above the image.
    g.cx = static_cast<int>(width * row.x);
    g.cy = static_cast<int>(height * row.y);
    g.deviation = std::max(1, static_cast<int>(0.22 * g.diameter));
    g.color = pal.*row.color;
    g.opacity = row.opacity;
  }
  return glows;
}

std::array<int, 3> gauss_box_sizes(double sigma) {
  // The widths wl and wl + 2 around the ideal one, m boxes of the smaller,
  // with m chosen so the summed variance (w² - 1) / 12 is nearest sigma².
  constexpr int n = 3;
  const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
  int wl = static_cast<int>(std::floor(ideal));
  if (wl % 2 == 0) --wl;
  wl = std::max(wl, 1);
  const int wu = wl + 2;
  const double m_ideal =
      (12.0 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4.0);
  const int m = std::clamp(static_cast<int>(std::lround(m_ideal)), 0, n);
  std::array<int, 3> sizes{};
  for (int i = 0; i < n; ++i) sizes[i] = i < m ? wl : wu;
  return sizes;
}

void box_blur_gaussian(float* data, int width, int height, double sigma,
                       std::vector<float>& scratch) {
  if (width <= 0 || height <= 0 || sigma <= 0) return;
  if (sigma < kSmallDeviation) return exact_blur(data, width, height, sigma, scratch);
  const auto sizes = gauss_box_sizes(sigma);
  const std::array<int, 3> radii = {(sizes[0] - 1) / 2, (sizes[1] - 1) / 2, (sizes[2] - 1) / 2};
  const int pad = radii[0] + radii[1] + radii[2];
  const std::size_t cells = static_cast<std::size_t>(width) * height;
  const std::size_t padded =
      static_cast<std::size_t>(std::max(width, height)) * (std::max(width, height) + 2 * pad);
  const std::size_t needed = cells + 2 * padded + std::max(width, height);
  reserve_mapped(scratch, needed);
  scratch.resize(needed);
  float* turned = scratch.data();
  float* a = turned + cells;
  float* b = a + padded;
  float* acc = b + padded;
  // Columns, then the rows as the columns of the transposed plane.
  blur_columns(data, width, height, radii, pad, a, b, acc);
  transpose(data, turned, width, height);
  blur_columns(turned, height, width, radii, pad, a, b, acc);
  transpose(turned, data, height, width);
}

struct MeshBuilder::Impl {
  std::vector<std::shared_ptr<PixelBuffer>> pool;
  std::vector<float> mask, blur_scratch, field;  // field: three planes, r g b
  std::vector<float> rows;  // two scaled-up grid rows and their blend, three channels each
  std::vector<int> x0, x1;
  std::vector<float> fx;

  std::shared_ptr<PixelBuffer> take_buffer() {
    for (const auto& b : pool) {
      bool expected = false;
      if (b->lent.compare_exchange_strong(expected, true, std::memory_order_acquire)) return b;
    }
    auto b = std::make_shared<PixelBuffer>();
    b->lent = true;
    // The window keeps the images of its last three sizes and builds a
    // fourth; more are only kept while someone else holds on to images.
    if (pool.size() < 4) pool.push_back(b);
    return b;
  }

  // The mean coverage of the glow's ellipse over each cell of the coarse grid.
  void fill_coverage(const MeshGlow& g, int width, int height, int scale, int gw, int gh) {
    reserve_mapped(mask, static_cast<std::size_t>(gw) * gh);
    mask.assign(static_cast<std::size_t>(gw) * gh, 0.0f);
    const std::int64_t r = g.radius;
    // (dx, dy) lies in the ellipse when dx² + dy² <= r² + r, i.e. within
    // r + 1/2 of the centre: the square's outer pixels are just inside.
    const std::int64_t limit = r * r + r;
    const int y_begin = static_cast<int>(std::max<std::int64_t>(0, g.cy - r));
    const int y_end = static_cast<int>(std::min<std::int64_t>(height - 1, g.cy + r));
    for (int y = y_begin; y <= y_end; ++y) {
      const std::int64_t dy = y - g.cy;
      const std::int64_t half = isqrt(limit - dy * dy);
      const std::int64_t a = std::max<std::int64_t>(0, g.cx - half);
      const std::int64_t b = std::min<std::int64_t>(width - 1, g.cx + half);
      if (a > b) continue;
      float* cells = mask.data() + static_cast<std::ptrdiff_t>(y / scale) * gw;
      for (int cx = static_cast<int>(a / scale); cx <= static_cast<int>(b / scale); ++cx) {
        const std::int64_t lo = std::max<std::int64_t>(a, cx * scale);
        const std::int64_t hi = std::min<std::int64_t>(b + 1, (cx + 1) * scale);
        cells[cx] += static_cast<float>(hi - lo);
      }
    }
    if (scale == 1) return;
    for (int cy = 0; cy < gh; ++cy) {
      const int rows_in = std::min(scale, height - cy * scale);
      float* cells = mask.data() + static_cast<std::ptrdiff_t>(cy) * gw;
      for (int cx = 0; cx < gw; ++cx)
        cells[cx] /= static_cast<float>(rows_in * std::min(scale, width - cx * scale));
    }
  }

  QImage build(int width, int height, const Palette& colours, int scale) {
    width = std::max(1, width);
    height = std::max(1, height);
    const auto glows = mesh_glows(width, height, colours);
    if (scale <= 0) {
      // About 16 px of deviation on the coarse grid keeps the grid's own
      // smoothing (a box of the cell's size, then the bilinear ramp) far
      // below a level.
      const int smallest = std::min(
          {glows[0].deviation, glows[1].deviation, glows[2].deviation, glows[3].deviation});
      scale = smallest >= 64 ? 4 : smallest >= 32 ? 2 : 1;
    }
    const int gw = (width + scale - 1) / scale;
    const int gh = (height + scale - 1) / scale;
    const std::size_t cells = static_cast<std::size_t>(gw) * gh;

    // Every layer is the base colour except for its blurred ellipse, and the
    // blends are linear, so the image is the base plus a weighted sum of the
    // blurred ellipse masks: glow k keeps its opacity times (1 - opacity) of
    // every later glow. The sum is formed on the coarse grid.
    const Rgb base = colours.bg;
    reserve_mapped(field, 3 * cells);
    field.assign(3 * cells, 0.0f);
    for (std::size_t k = 0; k < glows.size(); ++k) {
      double weight = glows[k].opacity;
      for (std::size_t j = k + 1; j < glows.size(); ++j) weight *= 1.0 - glows[j].opacity;
      const Rgb c = glows[k].color;
      const float delta[3] = {static_cast<float>(weight * (c.r - base.r)),
                              static_cast<float>(weight * (c.g - base.g)),
                              static_cast<float>(weight * (c.b - base.b))};
      if (delta[0] == 0 && delta[1] == 0 && delta[2] == 0) continue;
      fill_coverage(glows[k], width, height, scale, gw, gh);
      box_blur_gaussian(mask.data(), gw, gh, static_cast<double>(glows[k].deviation) / scale,
                        blur_scratch);
      for (int ch = 0; ch < 3; ++ch) {
        float* plane = field.data() + ch * cells;
        const float d = delta[ch];
        for (std::size_t i = 0; i < cells; ++i) plane[i] += d * mask[i];
      }
    }

    // Bilinear scale-up: grid cell centres sit at scale * (i + 0.5) - 0.5.
    x0.resize(width);
    x1.resize(width);
    fx.resize(width);
    for (int x = 0; x < width; ++x) {
      const double u = (x + 0.5) / scale - 0.5;
      const int i = u <= 0 ? 0 : std::min(static_cast<int>(u), gw - 1);
      x0[x] = i;
      x1[x] = std::min(i + 1, gw - 1);
      fx[x] = u <= 0 ? 0.0f : static_cast<float>(u - i);
    }
    rows.resize(9 * static_cast<std::size_t>(width));  // two rows and the blend
    int slot_row[2] = {-1, -1};
    // The scaled-up grid row gy, computed into the slot that does not hold
    // `keep`, the other row in use.
    auto scaled_row = [&](int gy, int keep) -> const float* {
      for (int s = 0; s < 2; ++s)
        if (slot_row[s] == gy) return rows.data() + 3 * s * width;
      const int s = slot_row[0] == keep ? 1 : 0;
      slot_row[s] = gy;
      float* out = rows.data() + 3 * s * width;
      for (int ch = 0; ch < 3; ++ch) {
        const float* src = field.data() + ch * cells + static_cast<std::ptrdiff_t>(gy) * gw;
        float* dst = out + ch * width;
        for (int x = 0; x < width; ++x) dst[x] = src[x0[x]] + (src[x1[x]] - src[x0[x]]) * fx[x];
      }
      return out;
    };

    auto buffer = take_buffer();
    reserve_mapped(buffer->pixels, static_cast<std::size_t>(width) * height);
    buffer->pixels.resize(static_cast<std::size_t>(width) * height);
    const float bg[3] = {static_cast<float>(base.r) + 0.5f, static_cast<float>(base.g) + 0.5f,
                         static_cast<float>(base.b) + 0.5f};
    for (int y = 0; y < height; ++y) {
      const double v = (y + 0.5) / scale - 0.5;
      const int gy0 = v <= 0 ? 0 : std::min(static_cast<int>(v), gh - 1);
      const int gy1 = std::min(gy0 + 1, gh - 1);
      const float t = v <= 0 ? 0.0f : static_cast<float>(v - gy0);
      const float* r0 = scaled_row(gy0, gy1);
      const float* r1 = scaled_row(gy1, gy0);
      // Plain loops over restrict pointers, so that they vectorise.
      float* __restrict line = rows.data() + 6 * static_cast<std::size_t>(width);
      for (int ch = 0; ch < 3; ++ch) {
        const float* __restrict a = r0 + ch * width;
        const float* __restrict b = r1 + ch * width;
        float* __restrict dst = line + ch * width;
        const float base_ch = bg[ch];
        for (int x = 0; x < width; ++x) dst[x] = base_ch + a[x] + (b[x] - a[x]) * t;
      }
      const float* __restrict red = line;
      const float* __restrict green = line + width;
      const float* __restrict blue = line + 2 * width;
      std::uint32_t* __restrict out =
          buffer->pixels.data() + static_cast<std::ptrdiff_t>(y) * width;
      for (int x = 0; x < width; ++x) {
        const auto level = [](float v) {
          return static_cast<std::uint32_t>(std::min(std::max(static_cast<int>(v), 0), 255));
        };
        out[x] = 0xff000000u | level(red[x]) << 16 | level(green[x]) << 8 | level(blue[x]);
      }
    }
    auto* bits = reinterpret_cast<uchar*>(buffer->pixels.data());
    return QImage(bits, width, height, static_cast<qsizetype>(width) * 4, QImage::Format_RGB32,
                  return_buffer, new Lease{std::move(buffer)});
  }
};

MeshBuilder::MeshBuilder() : impl_(std::make_unique<Impl>()) {}
MeshBuilder::~MeshBuilder() = default;

QImage MeshBuilder::build(int width, int height, int scale) {
  return impl_->build(width, height, palette(), scale);
}

QImage MeshBuilder::build(int width, int height, const Palette& colours, int scale) {
  return impl_->build(width, height, colours, scale);
}

void MeshBuilder::release_scratch() {
  for (auto* v : {&impl_->mask, &impl_->blur_scratch, &impl_->field, &impl_->rows, &impl_->fx})
    std::vector<float>().swap(*v);
  std::vector<int>().swap(impl_->x0);
  std::vector<int>().swap(impl_->x1);
  auto& pool = impl_->pool;
  pool.erase(std::remove_if(pool.begin(), pool.end(),
                            [](const auto& b) { return !b->lent.load(std::memory_order_acquire); }),
             pool.end());
}

QImage build_mesh_image(int width, int height) {
  thread_local MeshBuilder builder;
  return builder.build(width, height);
}

namespace {

// The truncated channel means of the box [left, right) × [top, bottom).
Rgb box_mean(const QImage& image, int left, int right, int top, int bottom) {
  const QImage& img =
      image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
          ? image
          : image.convertToFormat(QImage::Format_RGB32);
  std::uint64_t r = 0, g = 0, b = 0;
  for (int y = top; y < bottom; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = left; x < right; ++x) {
      r += qRed(line[x]);
      g += qGreen(line[x]);
      b += qBlue(line[x]);
    }
  }
  const std::uint64_t n = static_cast<std::uint64_t>(right - left) * (bottom - top);
  return Rgb::clamped(static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n));
}

// [trunc(lo), trunc(hi)) clamped to [0, size) and at least one pixel long.
std::pair<int, int> clamp_span(double lo, double hi, int size) {
  auto trunc = [](double v) { return static_cast<int>(std::clamp(std::trunc(v), -1e9, 1e9)); };
  const int first = std::clamp(trunc(lo), 0, size - 1);
  const int end = std::max(std::min(trunc(hi), size), first + 1);
  return {first, end};
}

}  // namespace

std::optional<Rgb> sample_bg_band(const QImage& image, double top, double bottom) {
  if (image.isNull()) return std::nullopt;
  const auto [first, end] = clamp_span(top, bottom, image.height());
  return box_mean(image, 0, image.width(), first, end);
}

std::optional<Rgb> sample_bg_point(const QImage& image, double x, double y, int half) {
  if (image.isNull()) return std::nullopt;
  const auto [left, right] = clamp_span(x - half, x + half, image.width());
  const auto [top, bottom] = clamp_span(y - half, y + half, image.height());
  return box_mean(image, left, right, top, bottom);
}

}  // namespace corvalt
