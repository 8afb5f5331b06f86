#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

namespace corvalt {

// A colour as the program computes with it. Text ("#rrggbb") is for the
// files and for what the window shows as text only (theme/color_text.h).
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  // 0xRRGGBB, the way colours are written in the source.
  static constexpr Rgb hex(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
  }
  // Computed channels, each clamped into [0, 255].
  static constexpr Rgb clamped(int r, int g, int b) {
    auto c = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    return {c(r), c(g), c(b)};
  }

  bool operator==(const Rgb&) const = default;
};

// base + (tint - base) * amount per channel, rounded half to even.
Rgb blend(Rgb base, Rgb tint, double amount);
// Each channel times the factor, truncated, never below 0.
Rgb darken(Rgb color, double factor = 0.78);
// (fill, hover) of the accent, from the current card_fill.
std::pair<Rgb, Rgb> glass_colors(Rgb accent);

inline constexpr Rgb DEFAULT_ACCENT = Rgb::hex(0xe0ae5f);

// The palette roles. The rotating roles are process-wide current values that
// only an accent change writes (UI thread only); they start at their
// reference values for the default accent.
struct Palette {
  Rgb bg = Rgb::hex(0x232D17);
  Rgb bg_mid = Rgb::hex(0x3A4A29);
  Rgb blob_gold = Rgb::hex(0xC79A4B);
  Rgb card_fill = Rgb::hex(0x515F40);
  Rgb border = Rgb::hex(0x747E63);
  Rgb border_strong = Rgb::hex(0x96A184);
  Rgb subtle = Rgb::hex(0x8B927A);
  Rgb tint_top = Rgb::hex(0x8FA671);
  Rgb tint_bottom = Rgb::hex(0xD9C6A0);
  Rgb entry_fill = Rgb::hex(0x343D28);
};
Palette& palette();
const Palette& reference_palette();

inline constexpr Rgb CREAM = Rgb::hex(0xFBF6EA);
inline constexpr Rgb RED = Rgb::hex(0xd63b3b);
inline constexpr Rgb RED_HOVER = Rgb::hex(0xc03030);

}  // namespace corvalt
