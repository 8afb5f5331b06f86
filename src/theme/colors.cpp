#include "theme/colors.h"

#include <cmath>

namespace corvalt {

Rgb blend(Rgb base, Rgb tint, double amount) {
  // nearbyint rounds half to even in the default rounding mode.
  auto mix = [&](int x, int y) { return static_cast<int>(std::nearbyint(x + (y - x) * amount)); };
  return Rgb::clamped(mix(base.r, tint.r), mix(base.g, tint.g), mix(base.b, tint.b));
}

Rgb darken(Rgb color, double factor) {
  auto d = [&](int x) { return static_cast<int>(x * factor); };
  return Rgb::clamped(d(color.r), d(color.g), d(color.b));
}

std::pair<Rgb, Rgb> glass_colors(Rgb accent) {
  const Rgb fill = palette().card_fill;
  return {blend(fill, accent, 0.5), blend(fill, accent, 0.8)};
}

Palette& palette() {
  static Palette p;
  return p;
}

const Palette& reference_palette() {
  static const Palette p;
  return p;
}

}  // namespace corvalt
