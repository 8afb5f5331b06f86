#pragma once

#include "theme/colors.h"

namespace corvalt {

// Hue, lightness and saturation in the double-hexcone HLS model; hue is a
// fraction of a full turn in [0, 1).
struct Hls {
  double h = 0;
  double l = 0;
  double s = 0;
};

Hls to_hls(Rgb color);
// Channels rounded half to even.
Rgb from_hls(const Hls& hls);

// The colour's hue, a fraction of a turn in [0, 1).
double hue_of(Rgb color);
// The colour with its hue turned by `shift` (a fraction of a turn, either
// sign); lightness and saturation stay.
Rgb rotate_hue(Rgb color, double shift);
// Recomputes the ten rotating palette roles: each is its reference value
// with the hue turned by the accent's hue minus the default accent's hue.
void recolor_theme(Rgb accent);
// Saturation limited to [0.2, 0.7], lightness to [0.35, 0.76]; hue kept.
Rgb harmonize_accent(Rgb color);

}  // namespace corvalt
