#pragma once

#include <string>
#include <string_view>

namespace corvalt {

// Hue, lightness and saturation in the double-hexcone HLS model; hue is a
// fraction of a full turn in [0, 1).
struct Hls {
  double h = 0;
  double l = 0;
  double s = 0;
};

Hls to_hls(std::string_view color);
// Channels rounded half to even, written with lower-case digits.
std::string from_hls(const Hls& hls);

// The colour's hue, a fraction of a turn in [0, 1).
double hue_of(std::string_view color);
// The colour with its hue turned by `shift` (a fraction of a turn, either
// sign); lightness and saturation stay.
std::string rotate_hue(std::string_view color, double shift);
// Recomputes the ten rotating palette roles: each is its reference value
// with the hue turned by the accent's hue minus the default accent's hue.
void recolor_theme(std::string_view accent);
// Saturation limited to [0.2, 0.7], lightness to [0.35, 0.76]; hue kept.
std::string harmonize_accent(std::string_view color);

}  // namespace corvalt
