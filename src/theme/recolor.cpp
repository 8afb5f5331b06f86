#include "theme/recolor.h"

#include <algorithm>
#include <cmath>

#include "theme/colors.h"

namespace corvalt {
namespace {

// Into [0, 1), wrapping negative values to the top of the range.
double wrap(double x) {
  double r = std::fmod(x, 1.0);
  if (r < 0) r += 1.0;
  return r >= 1.0 ? 0.0 : r;
}

double channel(double p, double q, double t) {
  t = wrap(t);
  if (t < 1.0 / 6.0) return p + (q - p) * 6.0 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
  return p;
}

}  // namespace

Hls to_hls(Rgb c) {
  const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const double d = mx - mn;
  Hls out;
  out.l = (mx + mn) / 2.0;
  if (d == 0) return out;  // grey: hue 0, saturation 0
  out.s = out.l <= 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
  double h;
  if (r == mx)
    h = (g - b) / (6.0 * d);
  else if (g == mx)
    h = 1.0 / 3.0 + (b - r) / (6.0 * d);
  else
    h = 2.0 / 3.0 + (r - g) / (6.0 * d);
  out.h = wrap(h);
  return out;
}

Rgb from_hls(const Hls& hls) {
  double r, g, b;
  if (hls.s == 0) {
    r = g = b = hls.l;
  } else {
    const double q = hls.l <= 0.5 ? hls.l * (1.0 + hls.s) : hls.l + hls.s - hls.l * hls.s;
    const double p = 2.0 * hls.l - q;
    r = channel(p, q, hls.h + 1.0 / 3.0);
    g = channel(p, q, hls.h);
    b = channel(p, q, hls.h - 1.0 / 3.0);
  }
  auto to8 = [](double v) { return static_cast<int>(std::nearbyint(v * 255.0)); };
  return Rgb::clamped(to8(r), to8(g), to8(b));
}

double hue_of(Rgb color) {
  return to_hls(color).h;
}

Rgb rotate_hue(Rgb color, double shift) {
  Hls hls = to_hls(color);
  hls.h = wrap(hls.h + shift);
  return from_hls(hls);
}

void recolor_theme(Rgb accent) {
  const double shift = hue_of(accent) - hue_of(DEFAULT_ACCENT);
  static constexpr Rgb Palette::*kRotating[] = {
      &Palette::bg,          &Palette::bg_mid,        &Palette::blob_gold, &Palette::card_fill,
      &Palette::border,      &Palette::border_strong, &Palette::subtle,    &Palette::tint_top,
      &Palette::tint_bottom, &Palette::entry_fill};
  const Palette& ref = reference_palette();
  Palette& p = palette();
  for (auto role : kRotating) p.*role = rotate_hue(ref.*role, shift);
}

Rgb harmonize_accent(Rgb color) {
  Hls hls = to_hls(color);
  hls.s = std::clamp(hls.s, 0.2, 0.7);
  hls.l = std::clamp(hls.l, 0.35, 0.76);
  return from_hls(hls);
}

}  // namespace corvalt
