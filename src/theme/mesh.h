#pragma once

#include <QImage>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "theme/colors.h"

namespace corvalt {

// One glow of the backdrop, resolved for an image size: an ellipse inscribed
// in the square from (cx - radius, cy - radius) to (cx + radius, cy + radius),
// both corners included, blurred with a Gaussian of `deviation` pixels and
// blended over the image by `opacity`.
struct MeshGlow {
  int cx = 0;
  int cy = 0;
  int diameter = 0;
  int radius = 0;
  int deviation = 0;
  Rgb color;
  double opacity = 0;
};

// The four glows, in the order they are applied, for an image of the given
// size (each side at least 1) and the current palette, or the one given.
std::array<MeshGlow, 4> mesh_glows(int width, int height);
std::array<MeshGlow, 4> mesh_glows(int width, int height, const Palette& colours);

// Box sizes (odd widths) of three successive box blurs whose combined
// variance is as close as odd widths allow to sigma².
std::array<int, 3> gauss_box_sizes(double sigma);

// In-place approximate Gaussian blur of a single-channel image: three box
// blurs per axis with running sums, so the cost does not depend on sigma
// (below 6 px, where boxes are too coarse, a sampled kernel). Pixels beyond
// the border repeat the edge. `scratch` is reused between calls.
void box_blur_gaussian(float* data, int width, int height, double sigma,
                       std::vector<float>& scratch);

// Builds backdrop images. Its scratch memory and its output pixel buffers are
// kept between builds: first touches of freshly allocated memory are slow, and
// a rebuild happens on every fit that changes the content's size.
class MeshBuilder {
 public:
  MeshBuilder();
  ~MeshBuilder();
  MeshBuilder(const MeshBuilder&) = delete;
  MeshBuilder& operator=(const MeshBuilder&) = delete;

  // The backdrop for width × height (each at least 1) from the current
  // palette, in Format_RGB32. The blur runs on a grid `scale` times coarser
  // than the image (1, 2 or 4) and is scaled up bilinearly; 0 chooses the
  // coarsest grid that keeps the result within one level of a full-size blur.
  QImage build(int width, int height, int scale = 0);
  // The same from the colours given, for a build on another thread than the
  // one that may recolour the palette.
  QImage build(int width, int height, const Palette& colours, int scale = 0);

  // Frees the scratch memory and the pixel buffers that no image holds, for
  // an owner that rebuilds rarely: about 3 MiB for a 430-pixel window.
  void release_scratch();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The backdrop image for width × height, built by a builder of this thread.
QImage build_mesh_image(int width, int height);

// The truncated per-channel mean of the full-width rows from top to bottom
// (bottom excluded), clamped so that at least one row is read; nothing for a
// null image.
std::optional<Rgb> sample_bg_band(const QImage& image, double top, double bottom);

// The truncated per-channel mean of the box of `half` pixels on each side of
// (x, y), clamped to the image and never empty; nothing for a null image.
std::optional<Rgb> sample_bg_point(const QImage& image, double x, double y, int half = 8);

}  // namespace corvalt
