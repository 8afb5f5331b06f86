#include "theme/colors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvalt {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Rgb parse_or_black(std::string_view text) {
  return parse_color(text).value_or(Rgb{});
}

}  // namespace

std::optional<Rgb> parse_color(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  int v[6];
  for (int i = 0; i < 6; ++i) {
    v[i] = hex_digit(text[i]);
    if (v[i] < 0) return std::nullopt;
  }
  return Rgb{v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]};
}

bool is_color_string(std::string_view text) {
  return !text.empty() && text.front() == '#' && parse_color(text).has_value();
}

std::string format_color(const Rgb& c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", std::clamp(c.r, 0, 255), std::clamp(c.g, 0, 255),
                std::clamp(c.b, 0, 255));
  return buf;
}

std::string blend(std::string_view base, std::string_view tint, double amount) {
  Rgb a = parse_or_black(base), b = parse_or_black(tint);
  // nearbyint rounds half to even in the default rounding mode.
  auto mix = [&](int x, int y) { return static_cast<int>(std::nearbyint(x + (y - x) * amount)); };
  return format_color({mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)});
}

std::string darken(std::string_view color, double factor) {
  Rgb c = parse_or_black(color);
  auto d = [&](int x) { return std::max(0, static_cast<int>(x * factor)); };
  return format_color({d(c.r), d(c.g), d(c.b)});
}

std::pair<std::string, std::string> glass_colors(std::string_view accent) {
  const std::string& fill = palette().card_fill;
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
